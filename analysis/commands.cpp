#include "analysis/commands.hpp"

#include <algorithm>

#include "analysis/content_search.hpp"
#include "analysis/email_bodies.hpp"
#include "analysis/email_store.hpp"
#include "analysis/profile_search.hpp"
#include "analysis/report_exports.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::analysis {

namespace {

using shell::BlockingWork;
using shell::CommandArgs;
using shell::CommandContext;
using shell::CommandResult;
using Texts = std::vector<std::string>;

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
          return shell::to_result(read_email_store_page(messages::message_store_prep_lock(), request));
        };
      },
      kEmailReaderFailure);

  table.add_async(
      "read_email_store_analysis",
      [](const CommandArgs& args, CommandContext&) -> BlockingWork {
        auto path = args.required_path("path");
        return [path = std::move(path), filter = email_text_filter(args)]() -> CommandResult {
          return shell::to_result(read_email_store_analysis(messages::message_store_prep_lock(), path, filter));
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
      [](const CommandArgs& args, CommandContext&) -> BlockingWork {
        auto query = args.required<std::string>("query");
        auto whole_word = args.optional_or<bool>("wholeWord", false);
        auto sources = args.required_path<std::vector<SearchSource>>("sources");
        return [query = std::move(query), whole_word, sources = std::move(sources)]() -> CommandResult {
          return shell::Reply(written_reply(search_case_sources(query, whole_word, sources)));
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

  register_email_commands(table);
  register_report_export_commands(table);
}

}  // namespace zarvo::analysis
