#pragma once
// Opening a link or a local file with the program the desktop associates
// with it (xdg-open, else gio open), started with an argv array and never
// waited for.
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::shell {

// Maps a local path from the case to the path to open: a relocated or
// extracted copy when the recorded one is gone. It trims the text and always
// answers a path text, possibly empty. Until the return-sources subsystem
// provides its resolver, the trimmed path is used as it is.
using PathResolver = std::function<std::string(std::string_view)>;
std::string path_as_given(std::string_view path);

// Starts the opener with `argv` and returns once it runs, or the system's text.
using OpenerLauncher = std::function<std::expected<void, std::string>(const std::vector<std::string>& argv)>;
std::expected<void, std::string> launch_detached(const std::vector<std::string>& argv);

// The opener's argv for a local path, the path one element of it; a path
// beginning with "-" made absolute so the opener never reads it as an option.
std::vector<std::string> path_opener_argv(const std::string& path);

// "http://", "https://", "file://" or "mailto:" at the start, letters in any case.
bool is_system_link(std::string_view text);

// A local file the desktop's opener would run rather than show: one with an
// exec bit, an ELF or "#!" header, or a ".desktop", ".sh" or ".AppImage" name.
bool would_run_when_opened(const std::string& path);

// What opening a target did: opened it, or showed a file that would run in
// its folder instead.
enum class OpenOutcome { opened, revealed };

// Opens `target` (a link, else a path passed through `resolve`): the texts
// "Target path/URL is empty", "File does not exist: {}" and "Failed to launch
// system opener: {}" are its only failures. A path beginning with "-" is made
// absolute so the opener never reads it as an option. A file that would run
// is revealed in the file manager instead of opened.
std::expected<OpenOutcome, std::string> open_target_with_system(std::string_view target,
                                                                const PathResolver& resolve = path_as_given,
                                                                const OpenerLauncher& launch = launch_detached);

// Shows a file or folder in the file manager by opening the folder that holds it.
std::expected<void, std::string> reveal_path_with_system(std::string_view path,
                                                         const OpenerLauncher& launch = launch_detached);

}  // namespace zarvo::shell
