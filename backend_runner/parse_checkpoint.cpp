#include "backend_runner/parse_checkpoint.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "backend_runner/slim_parse_result.hpp"
#include "backend_runner/staged_json_output.hpp"
#include "platform/desktop/staged_file.hpp"
#include "platform/desktop/user_dirs.hpp"
#include "platform/desktop/whole_files.hpp"
#include "platform/json/json.hpp"
#include "platform/text/utf8.hpp"
#include "shell/folders/app_dirs.hpp"

namespace zarvo::backend_runner {

namespace {
using desktop::os_error_text;

constexpr std::uint64_t kBytesPerMb = 1'048'576;

bool member_is(const json& value, const char* key, bool wanted) {
  const auto member = value.find(key);
  return member != value.end() && member->is_boolean() && member->get<bool>() == wanted;
}

// A failed parse, or one that stopped to ask for a password, is nothing to
// bring back.
bool worth_keeping(const json& result) {
  if (!result.is_object()) return true;
  if (member_is(result, "ok", false) || member_is(result, "requires_password", true) ||
      member_is(result, "password_required", true))
    return false;
  const auto provider = result.find("password_required_provider");
  return provider == result.end() || !provider->is_string() ||
         text::trim_unicode_whitespace(provider->get_ref<const std::string&>()).empty();
}

std::expected<std::uint64_t, std::string> write_compact(desktop::StagedFile& file, const json& value) {
  auto output = std::make_shared<StagedJsonOutput>(file);
  nlohmann::detail::serializer<json>(output, ' ', json::error_handler_t::replace).dump(value, false, false, 0);
  return output->finish();
}

// One reading of the result without building it: whether it is worth
// keeping, and whether slimming may cut anything, which takes an object with
// a store member (one named "..._store" whose "path" is a text that is not
// blank) beside an array of more than kSampleSize items. Duplicate members
// can only make it answer "may cut" where slimming would not. For each such
// object (by its place among all objects in the text) it also names the
// members slimming cuts to their first items, the last of each name counting
// as the reader keeps it.
using CutMembers = std::unordered_map<std::uint64_t, std::vector<std::string>>;

class ResultSurvey final : public nlohmann::json_sax<json> {
 public:
  const json& top_members() const { return top_; }
  bool may_slim() const { return may_slim_; }
  const CutMembers& cut_members() const { return cuts_; }

  bool null() override { return scalar(json()); }
  bool boolean(bool value) override { return scalar(value); }
  bool number_integer(number_integer_t) override { return scalar(json()); }
  bool number_unsigned(number_unsigned_t) override { return scalar(json()); }
  bool number_float(number_float_t, const string_t&) override { return scalar(json()); }
  bool string(string_t& value) override {
    if (!open_.empty() && open_.back().is_store && open_.back().key == "path" &&
        !text::trim_unicode_whitespace(value).empty())
      open_.back().has_path = true;
    return scalar(watched() ? json(std::move(value)) : json());
  }
  bool binary(binary_t&) override { return false; }
  bool key(string_t& name) override {
    open_.back().key = std::move(name);
    if (open_.back().is_store && open_.back().key == "path") open_.back().has_path = false;
    return true;
  }
  bool start_object(std::size_t) override {
    if (open_.empty()) top_ = json::object();
    const bool is_store = !open_.empty() && open_.back().is_object && open_.back().key.size() > kStoreSuffix.size() &&
                          open_.back().key.ends_with(kStoreSuffix);
    scalar(json());
    Open& opened = open_.emplace_back();
    opened.is_object = true;
    opened.is_store = is_store;
    opened.ordinal = objects_++;
    return true;
  }
  bool end_object() override {
    const Open done = std::move(open_.back());
    open_.pop_back();
    if (done.has_store && done.has_long_array) {
      may_slim_ = true;
      note_cuts(done);
    }
    if (done.is_store && done.has_path && !open_.empty()) {
      open_.back().has_store = true;
      open_.back().stores[open_.back().key] = true;
    }
    return true;
  }
  bool start_array(std::size_t) override {
    scalar(json());
    open_.emplace_back();
    return true;
  }
  bool end_array() override {
    const std::size_t items = open_.back().items;
    open_.pop_back();
    if (items > kSampleSize && !open_.empty() && open_.back().is_object) open_.back().has_long_array = true;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  static constexpr std::string_view kStoreSuffix = "_store";

  struct Open {
    bool is_object = false;
    bool is_store = false;  // the value of a "..._store" member
    bool has_path = false;
    bool has_store = false;
    bool has_long_array = false;
    std::size_t items = 0;
    std::uint64_t ordinal = 0;
    std::string key;
    std::map<std::string, bool> stores;  // "..._store" members: available?
  };

  bool available(const Open& object, const std::string& store) const {
    const auto found = object.stores.find(store);
    return found != object.stores.end() && found->second;
  }

  // What slim_object cuts to its first items; the media samples, which keep
  // more than the first items, are left whole here.
  void note_cuts(const Open& object) {
    std::vector<std::string> cut;
    if (available(object, "meta_message_store") || available(object, "discord_message_store") ||
        available(object, "communication_message_store"))
      cut.insert(cut.end(), {"meta_communications", "discord_messages", "communication_messages"});
    if (available(object, "media_store")) cut.emplace_back("discord_media");
    if (available(object, "ip_log_store")) cut.emplace_back("ip_logs");
    for (const auto& [store, is_available] : object.stores) {
      if (!is_available) continue;
      std::string member = store.substr(0, store.size() - kStoreSuffix.size());
      if (member != "meta_media_index" && member != "media_index") cut.push_back(std::move(member));
    }
    if (!cut.empty()) cuts_[object.ordinal] = std::move(cut);
  }

  // A member of the outermost object that tells whether a result is kept.
  bool watched() const {
    if (open_.size() != 1 || !open_.back().is_object) return false;
    const std::string& key = open_.back().key;
    return key == "ok" || key == "requires_password" || key == "password_required" ||
           key == "password_required_provider";
  }

  // Every value, containers as null: the watched members keep their last.
  bool scalar(json value) {
    if (open_.empty()) return true;
    Open& open = open_.back();
    if (!open.is_object) {
      ++open.items;
      return true;
    }
    // Any value of a store member makes it unavailable until an object
    // with a path ends there.
    if (open.key.size() > kStoreSuffix.size() && open.key.ends_with(kStoreSuffix)) open.stores[open.key] = false;
    if (watched()) top_[open.key] = std::move(value);
    return true;
  }

  json top_;
  std::vector<Open> open_;
  bool may_slim_ = false;
  std::uint64_t objects_ = 0;
  CutMembers cuts_;
};

// The result built, with every item past the first kSampleSize of a member
// that slimming cuts to its first items read as null and never built: the
// list keeps its length for the omitted count.
class CutReader final : public nlohmann::json_sax<json> {
 public:
  CutReader(json& root, const CutMembers& cuts) : dom_(root, false), cuts_(cuts) {}

  bool null() override { return element() ? dom_.null() : true; }
  bool boolean(bool v) override { return element() ? dom_.boolean(v) : true; }
  bool number_integer(number_integer_t v) override { return element() ? dom_.number_integer(v) : true; }
  bool number_unsigned(number_unsigned_t v) override { return element() ? dom_.number_unsigned(v) : true; }
  bool number_float(number_float_t v, const string_t& raw) override {
    return element() ? dom_.number_float(v, raw) : true;
  }
  bool string(string_t& v) override { return element() ? dom_.string(v) : true; }
  bool binary(binary_t&) override { return false; }
  bool key(string_t& name) override {
    if (skipped_depth_ > 0) return true;
    open_.back().key = name;
    return dom_.key(name);
  }
  bool start_object(std::size_t size) override {
    const std::uint64_t ordinal = objects_++;
    if (!opening()) return true;
    Open& opened = open_.emplace_back();
    opened.is_object = true;
    if (const auto found = cuts_.find(ordinal); found != cuts_.end()) opened.cut = &found->second;
    return dom_.start_object(size);
  }
  bool end_object() override { return closing() ? dom_.end_object() : true; }
  bool start_array(std::size_t size) override {
    if (!opening()) return true;
    const Open* parent = open_.empty() ? nullptr : &open_.back();
    const bool cutting =
        parent && parent->cut && std::find(parent->cut->begin(), parent->cut->end(), parent->key) != parent->cut->end();
    open_.emplace_back().cutting = cutting;
    return dom_.start_array(size);
  }
  bool end_array() override { return closing() ? dom_.end_array() : true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  struct Open {
    bool is_object = false;
    bool cutting = false;
    std::size_t items = 0;
    const std::vector<std::string>* cut = nullptr;
    std::string key;
  };

  // Counts a value read; false when it is an item left out (written as
  // null in its place) or lies inside one.
  bool element() {
    if (skipped_depth_ > 0) return false;
    if (open_.empty() || open_.back().is_object) return true;
    Open& list = open_.back();
    if (list.cutting && list.items++ >= kSampleSize) {
      dom_.null();
      return false;
    }
    return true;
  }
  bool opening() {
    if (skipped_depth_ > 0 || !element()) {
      ++skipped_depth_;
      return false;
    }
    return true;
  }
  bool closing() {
    if (skipped_depth_ > 0) {
      --skipped_depth_;
      return false;
    }
    open_.pop_back();
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<json> dom_;
  const CutMembers& cuts_;
  std::vector<Open> open_;
  std::uint64_t objects_ = 0;
  std::size_t skipped_depth_ = 0;
};

json read_with_cuts(const std::string& result, const CutMembers& cuts) {
  json value;
  CutReader reader(value, cuts);
  if (!json::sax_parse(result, &reader)) return json(json::value_t::discarded);
  return value;
}

// The result's text written out compactly as it is read, members in the
// order written; values are written as json_text writes them.
class CompactCopy final : public nlohmann::json_sax<json> {
 public:
  explicit CompactCopy(std::shared_ptr<StagedJsonOutput> output)
      : output_(output), serializer_(std::move(output), ' ', json::error_handler_t::replace) {}

  bool null() override { return value(json()); }
  bool boolean(bool v) override { return value(v); }
  bool number_integer(number_integer_t v) override { return value(v); }
  bool number_unsigned(number_unsigned_t v) override { return value(v); }
  bool number_float(number_float_t v, const string_t&) override { return value(v); }
  bool string(string_t& v) override { return value(std::move(v)); }
  bool binary(binary_t&) override { return false; }
  bool key(string_t& name) override {
    if (!first_.back()) output_->write_character(',');
    first_.back() = false;
    serializer_.dump(json(std::move(name)), false, false, 0);
    output_->write_character(':');
    after_key_ = true;
    return true;
  }
  bool start_object(std::size_t) override { return open('{'); }
  bool end_object() override { return close('}'); }
  bool start_array(std::size_t) override { return open('['); }
  bool end_array() override { return close(']'); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  void separate() {
    if (after_key_) {
      after_key_ = false;
    } else if (!first_.empty()) {
      if (!first_.back()) output_->write_character(',');
      first_.back() = false;
    }
  }
  // Each answers false once a write failed, which ends the reading.
  bool value(json v) {
    separate();
    serializer_.dump(v, false, false, 0);
    return !output_->failed();
  }
  bool open(char c) {
    separate();
    output_->write_character(c);
    first_.push_back(true);
    return !output_->failed();
  }
  bool close(char c) {
    first_.pop_back();
    output_->write_character(c);
    return !output_->failed();
  }

  std::shared_ptr<StagedJsonOutput> output_;
  nlohmann::detail::serializer<json> serializer_;
  std::vector<bool> first_;  // per open container: nothing in it yet
  bool after_key_ = false;
};

std::expected<std::uint64_t, std::string> write_compact_copy(desktop::StagedFile& file, const std::string& result) {
  auto output = std::make_shared<StagedJsonOutput>(file);
  CompactCopy copy(output);
  const bool read = json::sax_parse(result, &copy);
  auto written = output->finish();
  if (written && !read) return std::unexpected(std::string("the result could not be read again"));
  return written;
}

std::expected<void, std::string> remove_if_present(const fs::path& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return std::unexpected(os_error_text(errno));
}

struct CheckpointPaths {
  fs::path result;
  fs::path metadata;
};

std::expected<CheckpointPaths, std::string> checkpoint_paths() {
  auto dir = parse_checkpoint_dir();
  if (!dir) return std::unexpected(std::move(dir.error()));
  return CheckpointPaths{*dir / kCheckpointResultFile, *dir / kCheckpointMetadataFile};
}
}  // namespace

std::expected<fs::path, std::string> parse_checkpoint_dir() {
  auto data = shell::app_data_dir();
  if (!data) return data;
  fs::path dir = *data / kCheckpointFolder;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected("Failed to create parse checkpoint directory: " + os_error_text(ec));
  return dir;
}

std::expected<void, std::string> write_parse_checkpoint(const std::string& source_path, const std::string& result,
                                                        std::uint64_t processing_seconds, WallClock clock) {
  if (result.size() < kCheckpointMinBytes) return {};
  ResultSurvey survey;
  if (!json::sax_parse(result, &survey) || !worth_keeping(survey.top_members())) return {};
  auto paths = checkpoint_paths();
  if (!paths) return std::unexpected(std::move(paths.error()));

  // Slimmed and compact when that is shorter, else as the back end wrote it.
  // The new result is complete on disk before anything of the old checkpoint
  // goes, so a full disk leaves the old one whole.
  std::optional<desktop::StagedFile> staged;
  const auto stage = [&]() -> std::expected<void, std::string> {
    staged.reset();
    auto created = desktop::StagedFile::create(paths->result);
    if (!created) return std::unexpected(std::move(created.error()));
    staged.emplace(std::move(*created));
    return {};
  };
  if (auto staging = stage(); !staging) return std::unexpected("Failed to write parse checkpoint: " + staging.error());
  // A result with nothing to cut is copied compactly as it is read, never
  // built whole in memory.
  std::expected<std::uint64_t, std::string> size;
  if (survey.may_slim()) {
    json value = read_with_cuts(result, survey.cut_members());
    slim_parse_result(value);
    size = write_compact(*staged, value);
  } else {
    size = write_compact_copy(*staged, result);
  }
  if (!size) return std::unexpected("Failed to write parse checkpoint: " + size.error());
  if (*size >= result.size()) {
    auto written = stage();
    if (written) written = staged->write_all({reinterpret_cast<const std::uint8_t*>(result.data()), result.size()});
    if (!written) return std::unexpected("Failed to write parse checkpoint: " + written.error());
    *size = result.size();
  }
  if (auto flushed = staged->flush(); !flushed)
    return std::unexpected("Failed to write parse checkpoint: " + flushed.error());
  // The old metadata goes before the old result: a crash in between leaves
  // a result without metadata, which reads as no checkpoint, never as the new
  // result under the old description.
  if (auto removed = remove_if_present(paths->metadata); !removed)
    return std::unexpected("Failed to remove parse checkpoint metadata: " + removed.error());
  if (auto committed = staged->commit(); !committed)
    return std::unexpected("Failed to write parse checkpoint: " + committed.error());

  const auto since_epoch = clock().time_since_epoch();
  if (since_epoch < std::chrono::system_clock::duration::zero()) {
    const auto behind = std::chrono::duration<double>(-since_epoch).count();
    return std::unexpected(
        fmt::format("System clock is before Unix epoch: the clock reads {}s before 1970-01-01", behind));
  }
  ordered_json metadata;
  metadata["sourcePath"] = source_path;
  metadata["createdAt"] =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
  metadata["sizeBytes"] = *size;
  metadata["processingTimeSeconds"] = processing_seconds;
  if (auto written = desktop::replace_file(paths->metadata, json_text(metadata)); !written)
    return std::unexpected("Failed to write parse checkpoint metadata: " + written.error());
  return {};
}

std::expected<shell::Bytes, std::string> read_parse_checkpoint() {
  auto paths = checkpoint_paths();
  if (!paths) return std::unexpected(std::move(paths.error()));
  struct stat st{};
  if (::stat(paths->result.c_str(), &st) != 0)
    return std::unexpected("Failed to inspect parse checkpoint: " + os_error_text(errno));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > kCheckpointReadLimit) {
    return std::unexpected(fmt::format(
        "The completed extraction recovery file is too large to restore safely ({} MB). Recovery has stopped to "
        "prevent another crash. Your recovery file and source evidence have been preserved at {}.",
        size / kBytesPerMb, paths->result.string()));
  }
  auto bytes = desktop::read_whole_file_bytes(paths->result);
  if (!bytes) return std::unexpected("Failed to read parse checkpoint: " + bytes.error());
  return bytes;
}

std::expected<std::string, std::string> read_parse_checkpoint_metadata() {
  auto paths = checkpoint_paths();
  if (!paths) return std::unexpected(std::move(paths.error()));
  struct stat st{};
  if (::stat(paths->result.c_str(), &st) != 0 || ::stat(paths->metadata.c_str(), &st) != 0)
    return std::unexpected(std::string("No parse recovery checkpoint is available."));
  auto text = desktop::read_utf8_file(paths->metadata);
  if (!text) return std::unexpected("Failed to read parse checkpoint metadata: " + text.error());
  return text;
}

std::expected<void, std::string> clear_parse_checkpoint() {
  auto paths = checkpoint_paths();
  if (!paths) return std::unexpected(std::move(paths.error()));
  if (auto removed = remove_if_present(paths->result); !removed)
    return std::unexpected("Failed to remove parse checkpoint: " + removed.error());
  if (auto removed = remove_if_present(paths->metadata); !removed)
    return std::unexpected("Failed to remove parse checkpoint metadata: " + removed.error());
  return {};
}

}  // namespace zarvo::backend_runner
