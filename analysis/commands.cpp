#include "analysis/commands.hpp"

#include <algorithm>

#include "analysis/contact_extraction.hpp"
#include "analysis/contact_recognition.hpp"
#include "analysis/content_search.hpp"
#include "analysis/email_bodies.hpp"
#include "analysis/email_store.hpp"
#include "analysis/ip_attribution.hpp"
#include "analysis/ip_log_page.hpp"
#include "analysis/profile_search.hpp"
#include "analysis/report_exports.hpp"
#include "analysis/shared_ips.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::analysis {

namespace {

using shell::BlockingWork;
using shell::CommandArgs;
using shell::CommandContext;
using shell::CommandResult;
using Texts = std::vector<std::string>;

// The report as the reply, or the error; the job has ended by then, so its
// id has left the cancelled set before the caller hears the answer.
CommandResult contact_reply(std::expected<ContactReport, std::string> report) {
  if (!report) return std::unexpected(std::move(report.error()));
  return shell::Reply(shell::WrittenJson{contact_report_text(std::move(*report))});
}

constexpr const char* kContactWorkerFailure = "Contact extraction failed: {}";

bool shorter_than_three_chars(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size() && count < 3; ++count) text::next_code_point(text, pos);
  return count < 3;
}

EmailTextFilter email_text_filter(const CommandArgs& args) {
  return EmailTextFilter{args.optional_or<std::string>("search", ""), args.optional_or<std::string>("fromDate", ""),
                         args.optional_or<std::string>("toDate", "")};
}

// The e-mail readers wait for the message store lock, which a text index
// being built can hold for minutes: they wait on the blocking pool, never on
// the thread that delivers calls.
void register_email_commands(shell::CommandTable& table) {
  constexpr const char* kEmailReaderFailure = "Email store reader failed: {}";
  table.add_async(
      "read_email_store_page",
      [](const CommandArgs& args, CommandContext&) -> BlockingWork {
        EmailPageRequest request;
        request.path = args.required_path("path");
        request.offset = args.required<std::uint64_t>("offset");
        request.limit = args.required<std::uint64_t>("limit");
        request.reverse = args.optional_or<bool>("reverse", true);
        request.text = email_text_filter(args);
        request.exclude = args.optional_or<Texts>("exclude", {});
        request.direction = args.optional_or<std::string>("direction", "");
        request.owners = args.optional_or<Texts>("owners", {});
        request.ids = args.optional<Texts>("ids");
        return [request = std::move(request)]() -> CommandResult {
          return shell::to_result(read_email_store_page(messages::message_store_prep_lock(request.path), request));
        };
      },
      kEmailReaderFailure);

  table.add_async(
      "read_email_store_analysis",
      [](const CommandArgs& args, CommandContext&) -> BlockingWork {
        auto path = args.required_path("path");
        return [path = std::move(path), filter = email_text_filter(args)]() -> CommandResult {
          return shell::to_result(read_email_store_analysis(messages::message_store_prep_lock(path), path, filter));
        };
      },
      kEmailReaderFailure);

  table.add_async(
      "email_store_keeps_bodies",
      [](const CommandArgs& args, CommandContext&) -> BlockingWork {
        return [path = args.required_path("path")]() -> CommandResult {
          return shell::to_result(email_store_keeps_bodies(path));
        };
      },
      "Email store check failed: {}");

  table.add_async(
      "read_email_body",
      [](const CommandArgs& args, CommandContext&) -> BlockingWork {
        auto path = args.required_path("path");
        auto email_id = args.required<std::string>("emailId");
        return [path = std::move(path), email_id = std::move(email_id)]() -> CommandResult {
          auto body = read_email_body(path, email_id);
          if (!body) return std::unexpected(std::move(body.error()));
          return shell::Reply(*body ? json(std::move(**body)) : json(nullptr));
        };
      },
      "Email body read failed: {}");
}

}  // namespace

void register_analysis_commands(shell::CommandTable& table) {
  table.add_async(
      "search_case_content",
      [](const CommandArgs& args, CommandContext& context) -> BlockingWork {
        auto query = args.required<std::string>("query");
        auto whole_word = args.optional_or<bool>("wholeWord", false);
        auto sources = args.required_path<std::vector<SearchSource>>("sources");
        // With a job, each source's hits are sent as soon as its list is
        // full, before the rest of its rows are counted.
        auto job = args.optional_or<std::string>("job", "");
        return [query = std::move(query), whole_word, sources = std::move(sources), job = std::move(job),
                events = context.events]() -> CommandResult {
          HitsListed listed;
          if (!job.empty() && events)
            listed = [&](std::span<const ContentHit> hits) {
              events->emit_written(kContentSearchHitsEvent, written_listed_hits(job, hits));
            };
          return shell::Reply(written_reply(search_case_sources(query, whole_word, sources, listed)));
        };
      },
      "Failed to search case content: {}");

  table.add_async(
      "read_content_hit_context",
      [](const CommandArgs& args, CommandContext&) -> BlockingWork {
        auto kind = args.required<std::string>("kind");
        auto path = args.required_path("path");
        auto row_id = args.required<std::int64_t>("rowId");
        auto around = std::min(args.optional_or<std::uint64_t>("around", kDefaultAround), kMostAround);
        return [kind = std::move(kind), path = std::move(path), row_id, around]() -> CommandResult {
          auto context = read_hit_context(kind, path, row_id, around);
          if (!context) return std::unexpected(std::move(context.error()));
          return shell::Reply(written_context(*context));
        };
      },
      "Failed to read search context: {}");

  table.add_async(
      "search_profile_message_store",
      [](const CommandArgs& args, CommandContext&) -> BlockingWork {
        auto path = args.required_path("path");
        auto query = args.required<std::string>("query");
        auto phone = args.required<std::string>("phone");
        // A text this short is never looked for: the answer needs no file.
        if (phone.empty() && shorter_than_three_chars(query)) return [] { return CommandResult(json(false)); };
        return [path = std::move(path), query = std::move(query), phone = std::move(phone)]() -> CommandResult {
          return shell::to_result(profile_store_matches(path, query, phone));
        };
      },
      "{}");

  table.add_async(
      "extract_text_contacts",
      [](const CommandArgs& args, CommandContext& context) -> BlockingWork {
        auto items = args.required<std::vector<TextItem>>("items");
        auto job = args.optional_or<std::string>("job", "");
        return [items = std::move(items), job = std::move(job), events = context.events]() -> CommandResult {
          auto report = [&] {
            ContactJob contact_job(job, events);
            return extract_contacts(items, contact_job);
          }();
          return contact_reply(std::move(report));
        };
      },
      kContactWorkerFailure);

  table.add_async(
      "extract_email_store_contacts",
      [](const CommandArgs& args, CommandContext& context) -> BlockingWork {
        auto path = args.required_path("path");
        auto job = args.optional_or<std::string>("job", "");
        return [path = std::move(path), job = std::move(job), events = context.events]() -> CommandResult {
          auto report = [&]() -> std::expected<ContactReport, std::string> {
            ContactJob contact_job(job, events);
            return extract_email_store_contacts(path, contact_job);
          }();
          return contact_reply(std::move(report));
        };
      },
      kContactWorkerFailure);

  table.add_async(
      "extract_message_store_contacts",
      [](const CommandArgs& args, CommandContext& context) -> BlockingWork {
        auto path = args.required_path("path");
        auto job = args.optional_or<std::string>("job", "");
        auto filter = args.optional<messages::MessageListFilter>("filter");
        return [path = std::move(path), job = std::move(job), filter = std::move(filter),
                events = context.events]() -> CommandResult {
          auto report = [&]() -> std::expected<ContactReport, std::string> {
            ContactJob contact_job(job, events);
            return extract_message_store_contacts(path, filter, contact_job);
          }();
          return contact_reply(std::move(report));
        };
      },
      kContactWorkerFailure);

  table.add_sync("cancel_contact_analysis", [](const CommandArgs& args, CommandContext&) -> CommandResult {
    cancelled_contact_jobs().add(args.required<std::string>("job"));
    return shell::Reply{};
  });

  table.add_sync("read_ip_log_store_page", [](const CommandArgs& args, CommandContext&) -> CommandResult {
    IpLogPageRequest request;
    request.path = args.required_path("path");
    request.offset = args.required<std::uint64_t>("offset");
    request.limit = args.required<std::uint64_t>("limit");
    request.search = args.optional<std::string>("search");
    request.from_date = args.optional<std::string>("fromDate");
    request.to_date = args.optional<std::string>("toDate");
    request.sort_direction = args.optional<std::string>("sortDirection");
    return shell::to_result(read_ip_log_store_page(request));
  });

  table.add_async(
      "find_shared_ip_addresses",
      [](const CommandArgs& args, CommandContext&) -> BlockingWork {
        auto profiles = args.required_path<std::vector<IpProfileInput>>("profiles");
        return [profiles = std::move(profiles)]() -> CommandResult {
          return shell::Reply(written_report(find_shared_ips(profiles)));
        };
      },
      "Failed to compare IP addresses: {}");

  table.add_sync("attribute_ip_addresses", [](const CommandArgs& args, CommandContext&) -> CommandResult {
    auto addresses = args.required<std::vector<std::string>>("addresses");
    return shell::Reply(json(written_summary(attribute_ips(addresses, program_ip_attribution_data()))));
  });

  register_email_commands(table);
  register_report_export_commands(table);
}

}  // namespace zarvo::analysis
