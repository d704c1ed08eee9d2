#include "projects/project_files.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <array>
#include <fstream>
#include <span>

#include "platform/desktop/file_checks.hpp"
#include "platform/desktop/staged_file.hpp"
#include "platform/desktop/user_dirs.hpp"
#include "platform/desktop/whole_files.hpp"
#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"
#include "shell/folders/saved_projects_dir.hpp"

namespace zarvo::projects {

namespace {

constexpr std::size_t kMaxIdChars = 200;
constexpr std::size_t kReadBuffer = 8192;

bool forbidden_in_id(char32_t c) {
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  return std::u32string_view(U"\"*/:<>?\\|").find(c) != std::u32string_view::npos;
}

// Names the old device namespace keeps for itself, whatever extension follows.
bool reserved_device_name(std::string_view id) {
  const std::string base = text::ascii_lower(id.substr(0, id.find('.')));
  if (base == "con" || base == "prn" || base == "aux" || base == "nul") return true;
  return base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) && base[3] >= '1' && base[3] <= '9';
}

// The extension "json" of a project file's path replaced.
fs::path with_extension(const fs::path& project_file, std::string_view extension) {
  fs::path path = project_file;
  return path.replace_extension(extension);
}

// What a value in the place being read must be.
// Snapshot, CaseDetails and NullableText may also be null.
enum class Slot { Skip, Text, NullableText, Count, Paths, Envelope, Metadata, Snapshot, CaseDetails };

// One record being read: which members it has seen, and where the value
// that comes next goes.
enum class Kind { Envelope, Snapshot, CaseDetails, Metadata, Paths };

struct Member {
  std::string_view key;
  Slot slot;
  bool required;
};

constexpr std::array<Member, 10> kMetadataMembers{{
    {"id", Slot::Text, true},
    {"name", Slot::Text, true},
    {"createdAt", Slot::Text, true},
    {"updatedAt", Slot::Text, true},
    {"sourcePaths", Slot::Paths, true},
    {"providerCount", Slot::Count, true},
    {"profileCount", Slot::Count, true},
    {"caseNumber", Slot::NullableText, false},
    {"sizeBytes", Slot::Count, false},
    {"jsonBytes", Slot::Count, false},
}};
constexpr std::array<Member, 2> kEnvelopeMembers{{
    {"metadata", Slot::Metadata, true},
    {"snapshot", Slot::Snapshot, false},
}};
constexpr std::array<Member, 1> kSnapshotMembers{{{"caseDetails", Slot::CaseDetails, false}}};
constexpr std::array<Member, 1> kCaseDetailsMembers{{{"caseNumber", Slot::NullableText, false}}};

std::span<const Member> members_of(Kind kind) {
  switch (kind) {
    case Kind::Envelope: return kEnvelopeMembers;
    case Kind::Snapshot: return kSnapshotMembers;
    case Kind::CaseDetails: return kCaseDetailsMembers;
    case Kind::Metadata: return kMetadataMembers;
    case Kind::Paths: break;
  }
  return {};
}

// Reads the four project records from SAX events: the members they name are
// kept, everything else (the whole case under "snapshot") is passed over
// without being built. Answering false ends the parse: the record is
// unreadable.
class RecordReader : public json::json_sax_t {
 public:
  explicit RecordReader(Kind root) : root_(root) {}

  SavedProjectEnvelope envelope;

  bool null() override {
    if (skipping()) return true;
    const Slot slot = next_slot();
    if (slot == Slot::NullableText || slot == Slot::Snapshot || slot == Slot::CaseDetails) {
      target_text() = std::nullopt;  // null reads as none
      return true;
    }
    return slot == Slot::Skip;
  }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool number_unsigned(number_unsigned_t value) override {
    if (skipping()) return true;
    const Slot slot = next_slot();
    if (slot == Slot::Skip) return true;
    if (slot != Slot::Count) return false;
    SavedProjectMetadata& m = envelope.metadata;
    const std::string_view key = current_key();
    (key == "providerCount"  ? m.provider_count
     : key == "profileCount" ? m.profile_count
     : key == "sizeBytes"    ? m.size_bytes
                             : m.json_bytes) = value;
    return true;
  }
  bool string(string_t& value) override {
    if (skipping()) return true;
    const Slot slot = next_slot();
    if (slot == Slot::Skip) return true;
    if (slot == Slot::Paths) return false;
    if (!stack_.empty() && stack_.back().kind == Kind::Paths) {
      envelope.metadata.source_paths.push_back(std::move(value));
      return true;
    }
    if (slot == Slot::NullableText) {
      target_text() = std::move(value);
      return true;
    }
    if (slot != Slot::Text) return false;
    SavedProjectMetadata& m = envelope.metadata;
    const std::string_view key = current_key();
    (key == "id" ? m.id : key == "name" ? m.name : key == "createdAt" ? m.created_at : m.updated_at) = std::move(value);
    return true;
  }

  bool start_object(std::size_t) override {
    if (skipping()) return ++skip_depth_, true;
    const Slot slot = next_slot();
    switch (slot) {
      case Slot::Skip: return ++skip_depth_, true;
      case Slot::Envelope: return push(Kind::Envelope);
      case Slot::Metadata: return push(Kind::Metadata);
      case Slot::Snapshot: return push(Kind::Snapshot);
      case Slot::CaseDetails: return push(Kind::CaseDetails);
      default: return false;
    }
  }
  bool start_array(std::size_t) override {
    if (skipping()) return ++skip_depth_, true;
    const Slot slot = next_slot();
    if (slot == Slot::Skip) return ++skip_depth_, true;
    if (slot != Slot::Paths) return false;
    return push(Kind::Paths);
  }
  bool key(string_t& key) override {
    if (skipping()) return true;
    Frame& frame = stack_.back();
    const auto members = members_of(frame.kind);
    frame.member = -1;
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (members[i].key != key) continue;
      const unsigned bit = 1u << i;
      if (frame.seen & bit) return false;  // given twice
      frame.seen |= bit;
      frame.member = static_cast<int>(i);
    }
    return true;
  }
  bool end_object() override {
    if (skipping()) return --skip_depth_, true;
    const Frame& frame = stack_.back();
    const auto members = members_of(frame.kind);
    for (std::size_t i = 0; i < members.size(); ++i)
      if (members[i].required && !(frame.seen & (1u << i))) return false;
    return pop();
  }
  bool end_array() override {
    if (skipping()) return --skip_depth_, true;
    return pop();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  struct Frame {
    Kind kind;
    unsigned seen = 0;
    int member = -1;
  };

  bool skipping() const { return skip_depth_ > 0; }

  // Scalars are only ever welcome where nothing is read.
  bool scalar() { return skipping() || next_slot() == Slot::Skip; }

  Slot next_slot() const {
    if (stack_.empty()) {
      if (done_) return Slot::Skip;
      return root_ == Kind::Envelope ? Slot::Envelope : Slot::Metadata;
    }
    const Frame& frame = stack_.back();
    if (frame.kind == Kind::Paths) return Slot::Text;
    if (frame.member < 0) return Slot::Skip;
    return members_of(frame.kind)[static_cast<std::size_t>(frame.member)].slot;
  }

  std::string_view current_key() const {
    const Frame& frame = stack_.back();
    return members_of(frame.kind)[static_cast<std::size_t>(frame.member)].key;
  }

  // The optional text (or the optional record that holds it) being read.
  std::optional<std::string>& target_text() {
    return stack_.back().kind == Kind::Metadata ? envelope.metadata.case_number : envelope.snapshot_case_number;
  }

  bool push(Kind kind) {
    stack_.push_back({kind});
    return true;
  }
  bool pop() {
    stack_.pop_back();
    if (stack_.empty()) done_ = true;
    return true;
  }

  Kind root_;
  std::vector<Frame> stack_;
  std::size_t skip_depth_ = 0;
  bool done_ = false;
};

}  // namespace

std::expected<std::string, std::string> validate_project_id(std::string_view text) {
  const std::string_view id = text::trim_unicode_whitespace(text);
  if (id.empty()) return std::unexpected(std::string("Missing project id"));
  std::size_t chars = 0;
  bool forbidden = false;
  for (std::size_t pos = 0; pos < id.size(); ++chars) forbidden |= forbidden_in_id(text::next_code_point(id, pos));
  if (forbidden || reserved_device_name(id) || text::ascii_lower(id).ends_with(".meta") || id.ends_with('.') ||
      chars > kMaxIdChars)
    return std::unexpected(std::string("Invalid project id"));
  return std::string(id);
}

fs::path project_file_in(const fs::path& folder, std::string_view id) { return folder / fmt::format("{}.json", id); }
fs::path project_pending_file(const fs::path& project_file) { return with_extension(project_file, "pending"); }
fs::path metadata_sidecar_file(const fs::path& project_file) { return with_extension(project_file, "meta.json"); }
fs::path metadata_sidecar_pending_file(const fs::path& project_file) {
  return with_extension(project_file, "meta.pending");
}
fs::path project_data_dir_in(const fs::path& folder, std::string_view id) {
  return folder / fmt::format("{}.data", id);
}

namespace {
template <class Name>
std::expected<fs::path, std::string> in_saved_projects(std::string_view id, Name name) {
  auto valid = validate_project_id(id);
  if (!valid) return std::unexpected(std::move(valid.error()));
  auto folder = shell::saved_projects_dir();
  if (!folder) return std::unexpected(std::move(folder.error()));
  return name(*folder, *valid);
}
}  // namespace

std::expected<fs::path, std::string> saved_project_file(std::string_view id) {
  return in_saved_projects(id, project_file_in);
}

std::expected<fs::path, std::string> saved_project_data_dir(std::string_view id) {
  return in_saved_projects(id, project_data_dir_in);
}

std::expected<fs::path, std::string> ensure_saved_project_data_dir(std::string_view id) {
  auto folder = saved_project_data_dir(id);
  if (!folder) return folder;
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) return std::unexpected("Failed to create saved project data directory: " + desktop::os_error_text(ec));
  return folder;
}

ordered_json metadata_record(const SavedProjectMetadata& m) {
  ordered_json record = ordered_json::object();
  record["id"] = m.id;
  record["name"] = m.name;
  record["createdAt"] = m.created_at;
  record["updatedAt"] = m.updated_at;
  record["sourcePaths"] = m.source_paths;
  record["providerCount"] = m.provider_count;
  record["profileCount"] = m.profile_count;
  if (m.case_number) record["caseNumber"] = *m.case_number;
  record["sizeBytes"] = m.size_bytes;
  record["jsonBytes"] = m.json_bytes;
  return record;
}

std::optional<SavedProjectMetadata> parse_metadata_record(std::string_view text) {
  RecordReader reader(Kind::Metadata);
  if (!json::sax_parse(text, &reader)) return std::nullopt;
  return std::move(reader.envelope.metadata);
}

std::optional<SavedProjectEnvelope> read_project_envelope(const fs::path& project_file) {
  // Anything but a file (a pipe above all) could hold the reader forever.
  if (!desktop::is_file(project_file)) return std::nullopt;
  std::array<char, kReadBuffer> buffer;
  std::ifstream in;
  in.rdbuf()->pubsetbuf(buffer.data(), buffer.size());
  in.open(project_file, std::ios::binary);
  if (!in) return std::nullopt;
  RecordReader reader(Kind::Envelope);
  if (!json::sax_parse(in, &reader)) return std::nullopt;
  return std::move(reader.envelope);
}

std::optional<SavedProjectMetadata> read_metadata_sidecar(const fs::path& project_file) {
  const fs::path sidecar = metadata_sidecar_file(project_file);
  struct stat sidecar_info{}, project_info{};
  if (::stat(sidecar.c_str(), &sidecar_info) != 0 || ::stat(project_file.c_str(), &project_info) != 0)
    return std::nullopt;
  if (!S_ISREG(sidecar_info.st_mode)) return std::nullopt;
  const auto written = [](const struct stat& st) { return std::pair(st.st_mtim.tv_sec, st.st_mtim.tv_nsec); };
  if (written(sidecar_info) < written(project_info)) return std::nullopt;
  auto text = desktop::read_whole_file(sidecar);
  if (!text) return std::nullopt;
  return parse_metadata_record(*text);
}

namespace {
void write_sidecar_text(const fs::path& project_file, std::string_view text) {
  (void)desktop::replace_file_via(metadata_sidecar_file(project_file), metadata_sidecar_pending_file(project_file),
                                  text);
}
}  // namespace

void write_metadata_sidecar(const fs::path& project_file, const json& project) {
  if (!project.is_object()) return;
  const auto metadata = project.find("metadata");
  if (metadata != project.end()) write_sidecar_text(project_file, json_text(*metadata));
}

void write_metadata_sidecar(const fs::path& project_file, const SavedProjectMetadata& metadata) {
  write_sidecar_text(project_file, json_text(metadata_record(metadata)));
}

std::optional<std::string> find_saved_project_named(std::string_view name, std::string_view excluded_id) {
  const std::string target = text::unicode_lower(text::trim_unicode_whitespace(name));
  if (target.empty()) return std::nullopt;
  auto folder = shell::saved_projects_dir();
  if (!folder) return std::nullopt;
  std::optional<std::string> found;
  desktop::for_each_entry(*folder, [&](const fs::directory_entry& entry) {
    const std::string file_name = entry.path().filename().string();
    if (!text::is_valid_utf8(file_name)) return false;
    if (!file_name.ends_with(".json") || file_name.ends_with(".meta.json")) return true;
    auto metadata = read_metadata_sidecar(entry.path());
    if (!metadata) {
      auto envelope = read_project_envelope(entry.path());
      if (!envelope) return false;
      metadata = std::move(envelope->metadata);
    }
    if (metadata->id == excluded_id || metadata->id == kUnsavedWorkspaceId) return true;
    if (text::unicode_lower(text::trim_unicode_whitespace(metadata->name)) != target) return true;
    found = std::move(metadata->id);
    return false;
  });
  return found;
}

std::string duplicate_name_message(std::string_view name) {
  return fmt::format("A saved project is already named \"{}\". Choose a different name so the two can be told apart.",
                     text::trim_unicode_whitespace(name));
}

}  // namespace zarvo::projects
