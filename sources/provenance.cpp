/*
 * Finds which of the case's inputs holds a recorded source file and hands its path to the caller's
 * opener. open_provenance_source tries the inputs in order through one Search, which treats each
 * as the file itself, a folder to look in or an archive. Members of archives are first copied into
 * the media cache by write_provenance_cache, and a checksum mismatch found there travels on as a
 * warning. The first input to give an answer, be it an opened file or an error, ends the search.
 */
#include "sources/provenance.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/desktop/file_checks.hpp"
#include "platform/desktop/staged_file.hpp"
#include "platform/text/path_text.hpp"
#include "platform/text/utf8.hpp"
#include "sources/archive_sources.hpp"
#include "sources/file_search.hpp"
#include "sources/media_cache.hpp"
#include "sources/member_extraction.hpp"
#include "sources/member_paths.hpp"

namespace zarvo::sources {

namespace fs = std::filesystem;

namespace {

// Limits only the search by bare name, the last step of try_folder. A path joined from the name's
// own folders is not bound by it.
constexpr std::size_t kFolderSearchDepth = 12;

using Opened = std::expected<OpenedSource, std::string>;

// The comparison form of a recorded path: "/" separators, A-Z folded.
std::string normalised(std::string_view path) { return text::ascii_lower(text::with_forward_slashes(path)); }

// Whether `inner` lies in `folder`, component by component.
bool lies_within(const fs::path& inner, const fs::path& folder) {
  // Works on the text of the paths alone, so callers must pass canonical or normalised ones. Seen
  // from /case, /case2/a becomes ../case2/a and is refused, which a plain prefix test would let
  // through. An empty result means that the two cannot be related.
  const fs::path relative = inner.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

std::string_view valid_final_component(std::string_view path) {
  const std::string_view name = text::final_path_component(path);
  return text::is_valid_utf8(name) ? name : std::string_view();
}

// Tries ever looser matches: the whole path, then the recorded path as the tail of the input, then
// the file name alone, whatever the folders.
bool input_file_matches(const std::string& input, const std::string& name) {
  const std::string input_form = normalised(input);
  const std::string name_form = normalised(name);
  if (input_form == name_form) return true;
  std::string_view relative = name_form;
  while (relative.starts_with('/')) relative.remove_prefix(1);
  // The added slash makes the tail start at a component: "media/a.jpg" matches
  // "d:/case/media/a.jpg", while "a.jpg" does not match "data.jpg".
  if (input_form.ends_with("/" + std::string(relative))) return true;
  const std::string_view input_name = valid_final_component(input);
  const std::string_view wanted = valid_final_component(name_form);
  return !input_name.empty() && !wanted.empty() && text::ascii_equal_ignoring_case(input_name, wanted);
}

std::string chain_text(std::string archive, std::span<const std::string> middle) {
  for (const std::string& piece : middle) archive += "!" + piece;
  return archive;
}

// Keeps a reference to the opener, which must outlive the object. In the results, nullopt means
// that this input has no answer and the next may be tried, while an error inside the optional is
// final.
class Search {
 public:
  Search(std::string name, const SystemOpener& open) : name_(std::move(name)), open_(open) {
    pieces_ = split_archive_chain(name_);
    const std::string_view last = text::final_path_component(pieces_.back());
    // Falls back to the whole name when the last piece ends in a separator or is not valid UTF-8,
    // so the search by name never runs with an empty one.
    base_name_ = !last.empty() && text::is_valid_utf8(last) ? std::string(last) : name_;
  }

  // An answer ends the command; nothing goes on with the next input.
  std::optional<Opened> try_input(const std::string& input) {
    if (desktop::is_file(input) && input_file_matches(input, name_)) return open_path(input);
    if (desktop::is_folder(input)) return try_folder(input);
    const std::string folded = text::ascii_lower(input);
    // The second test accepts an input that is itself a chain, such as case.zip!inner.zip, or one
    // that ends in a member without the .zip ending.
    if (folded.ends_with(".zip") || folded.find(".zip!") != std::string::npos) return try_archive_input(input);
    return std::nullopt;
  }

 private:
  Opened open_path(const std::string& path, MemberIntegrity integrity = MemberIntegrity::sound) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    const std::string target = ec ? path : absolute.string();
    if (auto opened = open_(target); !opened) return std::unexpected(opened.error());
    OpenedSource source{target, std::nullopt};
    if (integrity == MemberIntegrity::checksum_mismatch) source.warning = std::string(kDamagedMemberWarning);
    return source;
  }

  std::optional<Opened> try_archive_input(const std::string& input) {
    std::string archive = input;
    std::string member = name_;
    if (pieces_.size() > 1) {
      // A recorded chain may or may not begin with the input archive itself. For the input
      // /in/case.zip, the name case.zip!b.zip!c.jpg skips its first piece and b.zip!c.jpg skips
      // none; both give the archive /in/case.zip!b.zip and the member c.jpg.
      const std::string_view own = text::final_path_component(std::string_view(input).substr(0, input.find('!')));
      std::string_view first = text::final_path_component(pieces_.front());
      if (first.empty()) first = pieces_.front();
      const std::size_t skip = text::ascii_equal_ignoring_case(own, first) ? 1 : 0;
      archive = chain_text(input, std::span(pieces_).subspan(skip, pieces_.size() - 1 - skip));
      member = pieces_.back();
    }
    auto cache = write_provenance_cache(archive, member);
    // The reason is dropped and the next input is tried, unlike in try_folder, where the archive
    // has been found on disk and its error is final.
    if (!cache) return std::nullopt;
    return open_path(cache->path, cache->integrity);
  }

  std::optional<Opened> try_folder(const fs::path& folder) {
    if (pieces_.size() > 1) {
      const fs::path first(text::with_forward_slashes(pieces_.front()));
      const fs::path archive = first.is_absolute() ? first : folder / first;
      std::error_code archive_ec, folder_ec;
      // Both paths are resolved through links and "..", so an archive reached by a link that leads
      // out of the folder is not used.
      const fs::path canonical_archive = fs::canonical(archive, archive_ec);
      const fs::path canonical_folder = fs::canonical(folder, folder_ec);
      if (desktop::is_file(archive) && !archive_ec && !folder_ec && lies_within(canonical_archive, canonical_folder)) {
        const std::string text =
            chain_text(text::utf8_lossy(archive.native()), std::span(pieces_).subspan(1, pieces_.size() - 2));
        auto cache = write_provenance_cache(text, pieces_.back());
        if (!cache) return std::unexpected(cache.error());
        return open_path(cache->path, cache->integrity);
      }
    }

    const fs::path named(text::with_forward_slashes(name_));
    if (named.is_absolute()) {
      if (desktop::is_file(named)) return open_path(named.string());
    } else {
      // Read as the name's own folders say, whatever lies on disk; a name
      // that climbs out of the input folder names nothing in it.
      const fs::path joined = (folder / named).lexically_normal();
      if (lies_within(joined, folder.lexically_normal()) && desktop::is_file(joined)) return open_path(joined.string());
    }

    std::vector<fs::path> found;
    find_files_named(folder, base_name_, kFolderSearchDepth, found);
    // Two files of the same name cannot be told apart here, so this is an error and not a guess,
    // and it also keeps later inputs from being tried.
    if (found.size() >= 2) {
      return std::unexpected(
          fmt::format("Multiple files named '{}' were found; a more specific source path is required", base_name_));
    }
    if (found.size() == 1) return open_path(found.front().string());
    return std::nullopt;
  }

  std::string name_;
  const SystemOpener& open_;
  std::vector<std::string> pieces_;
  std::string base_name_;
};

}  // namespace

std::expected<CachedMember, std::string> write_provenance_cache(std::string_view archive, std::string_view member) {
  const fs::path cache = media_cache_file_path(archive, member);
  std::error_code ec;
  // Looks at the entry itself without following a link. A copy already in place is returned
  // without opening the archive, and its damage is known only from the mark.
  if (fs::exists(fs::symlink_status(cache, ec))) {
    return CachedMember{cache.string(),
                        cache_file_marked_damaged(cache) ? MemberIntegrity::checksum_mismatch : MemberIntegrity::sound};
  }

  const auto failed_writing = [&](const std::string& error) {
    return std::unexpected(fmt::format("Failed writing provenance cache {}: {}", cache.string(), error));
  };
  // Made on the first bytes, so a member that cannot be read leaves nothing.
  std::optional<desktop::StagedFile> out;
  // Kept apart because a failed write also comes back through stream_media_member as an ordinary
  // error; this is what tells the two apart afterwards.
  std::optional<std::string> write_error;
  const auto ensure_out = [&]() -> bool {
    if (out) return true;
    auto created = desktop::StagedFile::create(cache);
    if (!created) {
      write_error = created.error();
      return false;
    }
    out.emplace(std::move(*created));
    return true;
  };
  std::optional<ExtractionRoom> room;
  // `bytes` uses the room that `declared` reserves, so `declared` has to be called first. Running
  // out of room is not recorded in `write_error` and is returned without the cache path.
  const MemberSink sink{
      .declared = [&](std::uint64_t declared) -> std::expected<void, std::string> {
        auto reserved = ExtractionRoom::reserve(member, declared, cache);
        if (!reserved) return std::unexpected(reserved.error());
        room.emplace(*reserved);
        return {};
      },
      .bytes = [&](std::span<const std::uint8_t> bytes) -> std::expected<void, std::string> {
        if (auto taken = room->take(bytes.size()); !taken) return taken;
        if (!ensure_out()) return std::unexpected(*write_error);
        auto written = out->write_all(bytes);
        if (!written) write_error = written.error();
        return written;
      },
  };
  auto read = stream_media_member(archive, member, sink);
  if (write_error) return failed_writing(*write_error);
  if (!read) return std::unexpected(read.error());
  // An empty member delivers no bytes, so its file is created here; otherwise there would be
  // nothing to commit.
  if (!ensure_out()) return failed_writing(*write_error);
  // The mark goes first: a copy must never be reused without it.
  if (*read == MemberIntegrity::checksum_mismatch) {
    if (auto marked = mark_cache_file_damaged(cache); !marked) return failed_writing(marked.error());
  } else {
    // A mark left by an earlier damaged copy at this path would otherwise make the sound one be
    // reported as damaged when it is reused.
    clear_cache_file_damage_mark(cache);
  }
  if (auto committed = out->commit(); !committed) return failed_writing(committed.error());
  return CachedMember{cache.string(), *read};
}

std::expected<OpenedSource, std::string> open_provenance_source(std::string_view file_name,
                                                                std::span<const std::string> source_paths,
                                                                const SystemOpener& open) {
  const std::string name(text::trim_unicode_whitespace(file_name));
  if (name.empty()) return std::unexpected(std::string("Source filename is empty"));
  Search search(name, open);
  for (const std::string& path : source_paths) {
    const std::string input(text::trim_unicode_whitespace(path));
    if (input.empty()) continue;
    // True for an error as well, since the optional then holds one; only an empty optional moves
    // on to the next input.
    if (auto answer = search.try_input(input)) return std::move(*answer);
  }
  return std::unexpected(fmt::format("Unable to locate source file '{}' in the current case inputs", name));
}

}  // namespace zarvo::sources
