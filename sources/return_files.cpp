/*
 * Works out where a lost return lies now from the files it is known to have held, and tells which
 * of several roots could hold given files. For the first, the files are cut down to path tails,
 * one walk indexes the entries on disk and in zips that bear the wanted names, and the tails are
 * matched with them. Each match proposes a root, the roots are put to a vote, and files are then
 * preferably taken from the winner. Paths are compared as keys, in lower case and with
 * backslashes, while results keep the spelling found.
 */
#include "sources/return_files.hpp"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <utility>

#include "platform/desktop/file_checks.hpp"
#include "platform/text/path_text.hpp"
#include "platform/text/utf8.hpp"
#include "platform/zip/reader.hpp"

namespace zarvo::sources {

namespace {

using desktop::VisitedFolders;

std::string_view trimmed(std::string_view text) { return text::trim_unicode_whitespace(text); }

std::string child_text(std::string_view parent, std::string_view name) {
  std::string out(parent);
  if (out.empty() || !text::is_path_separator(out.back())) out += '/';
  out += name;
  return out;
}

// A listed entry's path on disk.
std::string on_disk_child(std::string_view folder, std::string_view name) {
  // Only "/" ends a folder here: on disk a trailing backslash can be part of the name, whereas
  // child_text takes it for a separator.
  std::string out(folder);
  if (!out.ends_with('/')) out += '/';
  out += name;
  return out;
}

// Splits at the last separator of either kind: (parent, name); no parent
// without a separator.
std::pair<std::optional<std::string_view>, std::string_view> split_last(std::string_view text) {
  const auto at = text.find_last_of("/\\");
  if (at == std::string_view::npos) return {std::nullopt, text};
  return {text.substr(0, at), text.substr(at + 1)};
}

// Drops the last extension only: "a.b.zip" gives "a.b". A name that merely starts with a dot, such
// as ".zip", stays whole.
std::string_view stem_of(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

// Something the walk met. For a loose file `member` is empty and `archive` unset; for a zip member
// `path` is the zip's text, "!" and the member with backslashes.
struct ReturnFileEntry {
  std::string path;
  std::string member;
  std::optional<std::string> archive;
};

// The end of a path, in key form, by which a file may be recognized. With whole_return the file is
// the lost return itself, so its name is compared and its own path becomes the root.
struct ReturnFileTail {
  std::string tail;
  bool whole_return = false;
};

// A file found, with the folder or zip it would make the return's new place.
struct ReturnFileMatch {
  std::string path;
  std::string root;
};

// The entries of a walk under their lower-case names. Every entry met counts
// against the limit, but only those under a name looked for are kept.
class ReturnFileIndex {
 public:
  // The check and the wanted names are held by reference and must outlive the index; the limits
  // are copied.
  ReturnFileIndex(const OnlineOnlyCheck& online_only, const ReturnSearchLimits& limits,
                  const std::set<std::string, std::less<>>& wanted)
      : online_only_(online_only), limits_(limits), wanted_(wanted) {}

  bool full() const { return offered_ >= limits_.entries; }
  std::size_t unopened() const { return unopened_; }

  // Null when nothing was kept under `name`, which has to be in lower case.
  const std::vector<ReturnFileEntry>* under(const std::string& name) const {
    const auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : &it->second;
  }

  // `folder` is the path the disk is read by and `folder_text` the spelling that is reported; both
  // grow by the same name on the way down. A folder met before is not listed again.
  void index_folder(const std::string& folder, const std::string& folder_text) {
    if (!visited_.first_visit(folder)) return;
    desktop::for_each_typed_entry(folder, [&](std::string_view name, bool is_folder) {
      if (full()) return false;
      if (is_folder) {
        index_folder(on_disk_child(folder, name), child_text(folder_text, name));
      } else {
        index_file(name, [&] { return child_text(folder_text, name); }, [&] { return on_disk_child(folder, name); });
      }
      return !full();
    });
  }

  // The file `name`, its text and its path on disk made only when needed.
  template <class FileText, class OnDisk>
  void index_file(std::string_view name, FileText file_text, OnDisk on_disk) {
    // A name that is not valid UTF-8 is left out altogether and does not count against the limit.
    if (!text::is_valid_utf8(name)) return;
    const std::string lower = text::ascii_lower(name);
    // A zip is offered under its own name before its members are, so it can be found even when it
    // cannot be opened.
    offer(lower, [&] { return ReturnFileEntry{file_text(), "", std::nullopt}; });
    if (!lower.ends_with(".zip") || full()) return;
    const fs::path file(on_disk());
    // Only a regular file is read: a FIFO or device that happens to be named
    // ".zip" would block the search or read without end.
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return;
    if (online_only_(file)) {
      // Its members stay unknown; the count lets the caller see how many zips were passed over for
      // this reason.
      ++unopened_;
      return;
    }
    auto archive = zip::Archive::open_file(file);
    if (!archive) return;
    const std::string zip_text = file_text();
    for (const zip::Entry& member : archive->entries()) {
      if (member.is_directory()) continue;
      if (full()) return;
      std::string_view stored = member.name;
      while (!stored.empty() && stored.front() == '/') stored.remove_prefix(1);
      while (!stored.empty() && stored.back() == '/') stored.remove_suffix(1);
      std::string member_path(stored);
      // Members take the separator of the keys: "Photos/a.jpg" in x.zip is reported as
      // "x.zip!Photos\a.jpg".
      std::replace(member_path.begin(), member_path.end(), '/', '\\');
      const std::string key_name = text::ascii_lower(last_key_component(member_path));
      offer(key_name, [&] { return ReturnFileEntry{zip_text + "!" + member_path, member_path, zip_text}; });
    }
  }

 private:
  template <class MakeEntry>
  void offer(const std::string& name, MakeEntry make_entry) {
    // Counted before the name is checked, so the limit bounds the work of the walk and not just
    // what is kept.
    ++offered_;
    if (!wanted_.contains(name)) return;
    auto& list = by_name_[name];
    // Beyond per_name, further entries of the same name are dropped. The entry's texts are built
    // only for one that is kept.
    if (list.size() < limits_.per_name) list.push_back(make_entry());
  }

  const OnlineOnlyCheck& online_only_;
  ReturnSearchLimits limits_;
  const std::set<std::string, std::less<>>& wanted_;
  std::unordered_map<std::string, std::vector<ReturnFileEntry>> by_name_;
  std::size_t offered_ = 0;
  std::size_t unopened_ = 0;
  VisitedFolders visited_;
};

// Lists the path endings `file` may have now, given the key of the lost root. With the root
// "d:\ret", the file "D:\Ret\sub\x.zip!in/a.txt" gives "sub\x.zip" for the zip, then
// "sub\x\in\a.txt" and "sub\in\a.txt" for the member unpacked into a folder named after the zip or
// right beside it.
std::vector<ReturnFileTail> return_file_tails(std::string_view file, const std::string& lost_key) {
  const auto bang = file.find('!');
  const std::string outer = return_path_key(file.substr(0, bang));
  std::optional<std::string> member;
  if (bang != std::string_view::npos) {
    std::string_view rest = file.substr(bang + 1);
    // Only the first member of a chain is used: "a.zip!b.zip!c.txt" is looked for as b.zip in
    // a.zip.
    rest = rest.substr(0, rest.find('!'));
    std::string key = return_path_key(rest);
    if (!key.empty()) member = std::move(key);
  }
  if (outer.empty()) return {};
  std::vector<ReturnFileTail> tails;
  // The lost return was this very file: look for it by name, or for its member directly under some
  // root.
  if (outer == lost_key) {
    tails.push_back({std::string(last_key_component(outer)), true});
    if (member) tails.push_back({*member, false});
    return tails;
  }
  std::string first;
  // Asking for a separator after the lost key keeps "d:\ret10\a.txt" from counting as a file of
  // "d:\ret1". A file outside the lost root, or one recorded with a relative path, is reduced to
  // its name.
  if (is_absolute_key(outer) && !lost_key.empty() && outer.size() > lost_key.size() + 1 &&
      outer.starts_with(lost_key) && outer[lost_key.size()] == '\\') {
    first = outer.substr(lost_key.size() + 1);
  } else {
    first = std::string(last_key_component(outer));
  }
  tails.push_back({first, false});
  if (member) {
    const auto at = first.rfind('\\');
    const std::string_view name =
        at == std::string::npos ? std::string_view(first) : std::string_view(first).substr(at + 1);
    const std::string stem(stem_of(name));
    // Without a parent folder the two unpacked forms begin with the stem and with the member
    // itself.
    if (at == std::string::npos) {
      tails.push_back({stem + "\\" + *member, false});
      tails.push_back({*member, false});
    } else {
      const std::string parent = first.substr(0, at);
      tails.push_back({parent + "\\" + stem + "\\" + *member, false});
      tails.push_back({parent + "\\" + *member, false});
    }
  }
  return tails;
}

// The root under which `path` holds `tail`, in the path's own spelling.
std::optional<std::string> strip_return_tail(std::string_view path, std::string_view tail) {
  std::string_view text = trimmed(path);
  while (!text.empty() && text::is_path_separator(text.back())) text.remove_suffix(1);
  const std::string key = return_path_key(text);
  // The tail must follow a separator, so "a.txt" is not found at the end of "xa.txt". The size
  // test comes first because the index is computed from the difference.
  if (key.size() <= tail.size() || !key.ends_with(tail) || key[key.size() - tail.size() - 1] != '\\')
    return std::nullopt;
  if (text.size() < tail.size() + 1) return std::nullopt;
  // The key has the same length as the text, since making it swaps separators and ASCII letters
  // one for one; the cut can therefore be made in the original spelling. "/n/Sub/A.txt" with the
  // tail "sub\a.txt" gives "/n".
  return std::string(text.substr(0, text.size() - tail.size() - 1));
}

std::optional<ReturnFileMatch> match_return_file(const ReturnFileTail& tail, const ReturnFileEntry& entry) {
  if (!entry.archive) {
    if (tail.whole_return) {
      if (last_key_component(return_path_key(entry.path)) == tail.tail) return ReturnFileMatch{entry.path, entry.path};
      return std::nullopt;
    }
    if (auto root = strip_return_tail(entry.path, tail.tail)) return ReturnFileMatch{entry.path, std::move(*root)};
    return std::nullopt;
  }
  // A whole return is matched as a file on disk, not as a member of some zip.
  if (tail.whole_return) return std::nullopt;
  const auto [parent, name] = split_last(*entry.archive);
  const std::string parent_text(parent.value_or(""));
  const std::string stem(stem_of(name));
  // Treats the member as if its zip had been unpacked: into a folder named after the zip, or
  // straight into the zip's folder.
  const std::string forms[] = {parent ? child_text(parent_text, stem) : stem, parent_text};
  const std::string parent_key = return_path_key(parent_text);
  for (const std::string& form : forms) {
    const std::string imagined = form.empty() ? entry.member : form + "/" + entry.member;
    if (auto root = strip_return_tail(imagined, tail.tail)) {
      // A root longer than the zip's own folder lies inside the zip, so the zip stands for it. For
      // Photos\a.jpg in /n/Ret.zip, the tail "photos\a.jpg" leaves "/n/Ret", and the root becomes
      // /n/Ret.zip. The tail "ret\photos\a.jpg" leaves "/n", which stays as it is.
      if (return_path_key(*root).size() > parent_key.size()) return ReturnFileMatch{entry.path, *entry.archive};
      return ReturnFileMatch{entry.path, std::move(*root)};
    }
  }
  return std::nullopt;
}

// Any existing path that is not a folder; one that cannot be looked at counts as absent.
bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec) && !fs::is_directory(path, ec);
}

}  // namespace

// The form in which paths are compared: " D:/Ret/ " becomes "d:\ret", and a path of separators
// alone becomes empty. Only A-Z are folded.
std::string return_path_key(std::string_view path) {
  std::string key(trimmed(path));
  std::replace(key.begin(), key.end(), '/', '\\');
  while (!key.empty() && key.back() == '\\') key.pop_back();
  return text::ascii_lower(key);
}

std::string_view last_key_component(std::string_view key) {
  const auto at = key.rfind('\\');
  return at == std::string_view::npos ? key : key.substr(at + 1);
}

// Takes a key as made by return_path_key: a leading backslash or a drive letter's colon marks it
// as absolute.
bool is_absolute_key(std::string_view key) { return key.size() >= 2 && (key.front() == '\\' || key[1] == ':'); }

ReturnFilesFound find_return_files(std::string_view folder, std::string_view lost,
                                   const std::vector<std::string>& files, const OnlineOnlyCheck& online_only,
                                   const ReturnSearchLimits& limits) {
  const std::string lost_key = return_path_key(lost);
  const std::string folder_text(trimmed(folder));
  const fs::path folder_path(folder_text);
  // Element i belongs to files[i], as it does in `matches` and in the result. A file without tails
  // keeps its empty place so that the positions agree.
  std::vector<std::vector<ReturnFileTail>> tails;
  std::set<std::string, std::less<>> wanted;
  for (const std::string& file : files) {
    tails.push_back(return_file_tails(file, lost_key));
    for (const ReturnFileTail& tail : tails.back()) wanted.emplace(last_key_component(tail.tail));
  }
  ReturnFileIndex index(online_only, limits, wanted);
  // The place to search may itself be a file, such as a zip; it is then indexed alone and its text
  // serves both as name shown and as path.
  if (is_file(folder_path)) {
    const auto whole = [&] { return folder_text; };
    index.index_file(folder_path.filename().string(), whole, whole);
  } else if (!folder_text.empty()) {
    index.index_folder(folder_text, folder_text);
  }

  std::vector<std::vector<ReturnFileMatch>> matches(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    for (const ReturnFileTail& tail : tails[i]) {
      // Entries are filed under their last component, so that part of the tail finds the
      // candidates and match_return_file compares the rest.
      const auto* entries = index.under(std::string(last_key_component(tail.tail)));
      if (!entries) continue;
      for (const ReturnFileEntry& entry : *entries)
        if (auto m = match_return_file(tail, entry)) matches[i].push_back(std::move(*m));
    }
  }

  // Each file votes once for each distinct root it could lie under.
  struct Vote {
    std::size_t count = 0;
    std::string text;
    std::size_t first_met = 0;
  };
  std::unordered_map<std::string, Vote> votes;
  for (const auto& file_matches : matches) {
    std::set<std::string_view> roots;
    for (const ReturnFileMatch& m : file_matches) {
      if (!roots.insert(m.root).second) continue;
      // Counted by key, so files that spell a root differently add to the same vote.
      auto [it, fresh] = votes.try_emplace(return_path_key(m.root));
      if (fresh) {
        it->second.text = m.root;
        // The map's size after the insertion numbers the roots 1, 2, 3 in the order they were met.
        it->second.first_met = votes.size();
      }
      ++it->second.count;
    }
  }
  const std::pair<const std::string, Vote>* chosen = nullptr;
  for (const auto& candidate : votes) {
    if (!chosen) {
      chosen = &candidate;
      continue;
    }
    const Vote& a = candidate.second;
    const Vote& b = chosen->second;
    // More files win, then the shorter path, then the root met first. That last number differs for
    // each root, so the result does not depend on the map's order of iteration.
    if (a.count != b.count               ? a.count > b.count
        : a.text.size() != b.text.size() ? a.text.size() < b.text.size()
                                         : a.first_met < b.first_met)
      chosen = &candidate;
  }

  ReturnFilesFound out;
  out.unopened = index.unopened();
  if (chosen) out.root = chosen->second.text;
  for (const auto& file_matches : matches) {
    std::optional<std::string> found;
    if (chosen) {
      for (const ReturnFileMatch& m : file_matches)
        if (return_path_key(m.root) == chosen->first) {
          found = m.path;
          break;
        }
    }
    // A file with no match under the chosen root still gets its first match, so a path found may
    // lie outside out.root.
    if (!found && !file_matches.empty()) found = file_matches.front().path;
    out.found.push_back(std::move(found));
  }
  return out;
}

namespace {

// What is known of one root: its key for absolute paths, and the lower-case names of the files
// below it for relative ones.
struct ReturnRootNames {
  std::string key;
  std::optional<std::set<std::string>> names;  // nothing: too many to know
};

// False when the walk was cut short at the name limit.
bool collect_return_names(const std::string& folder, std::set<std::string>& names, std::size_t limit,
                          VisitedFolders& visited) {
  // A folder seen before has already given its names, so the collection is not incomplete because
  // of it.
  if (!visited.first_visit(folder)) return true;
  bool complete = true;
  desktop::for_each_typed_entry(folder, [&](std::string_view name, bool is_folder) {
    if (is_folder) {
      // Returning the result ends the listing at each level above as soon as one folder hits the
      // limit.
      complete = collect_return_names(on_disk_child(folder, name), names, limit, visited);
      return complete;
    }
    if (!text::is_valid_utf8(name)) return true;
    // Exactly `limit` names still count as complete; it is one more file after that which cuts the
    // walk short.
    if (names.size() >= limit) {
      complete = false;
      return false;
    }
    names.insert(text::ascii_lower(name));
    return true;
  });
  return complete;
}

bool root_holds_file(const ReturnRootNames& root, std::string_view file) {
  // For a member, the zip before the first "!" is what has to be there.
  const std::string key = return_path_key(file.substr(0, file.find('!')));
  if (key.empty()) return false;
  // An absolute path is judged by its text alone: it must be the root or lie below it, with a
  // separator after the root's key.
  if (is_absolute_key(key))
    return key == root.key ||
           (key.size() > root.key.size() && key.starts_with(root.key) && key[root.key.size()] == '\\');
  // With too many names to know, a relative file cannot be ruled out, so the root is taken to hold
  // it.
  if (!root.names) return true;
  // Just the file name is compared; the folders of a relative path play no part.
  return root.names->contains(std::string(last_key_component(key)));
}

}  // namespace

// The result has a row for each profile and in it a value for each root, true when at least one of
// the profile's files could lie there. A profile without files gets a row of false.
std::vector<std::vector<bool>> returns_holding_files(const std::vector<std::string>& roots,
                                                     const std::vector<std::vector<std::string>>& profiles,
                                                     std::size_t name_limit) {
  std::vector<ReturnRootNames> known;
  for (const std::string& root : roots) {
    // Starts as an empty set, which is what a root missing from the disk keeps: it holds no
    // relative file, though absolute paths below it still match.
    ReturnRootNames names{return_path_key(root), std::set<std::string>{}};
    const fs::path on_disk{std::string(trimmed(root))};
    if (desktop::is_folder(on_disk)) {
      VisitedFolders visited;
      // The partial set is discarded, because a name absent from it would prove nothing.
      if (!collect_return_names(on_disk.string(), *names.names, name_limit, visited)) names.names.reset();
    } else if (is_file(on_disk)) {
      names.names->insert(std::string(last_key_component(names.key)));
    }
    known.push_back(std::move(names));
  }
  std::vector<std::vector<bool>> out;
  for (const auto& files : profiles) {
    std::vector<bool> row;
    for (const ReturnRootNames& root : known)
      row.push_back(
          std::any_of(files.begin(), files.end(), [&](const std::string& f) { return root_holds_file(root, f); }));
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace zarvo::sources
