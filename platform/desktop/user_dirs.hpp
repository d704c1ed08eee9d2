#pragma once
// Per-user folders, as the Linux desktop defines them.
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace zarvo::desktop {

namespace fs = std::filesystem;

// The program's identifier; the shell's per-user folders are named after it.
inline constexpr const char* kAppIdentifier = "com.vemo.zarvodesk";

// $XDG_DATA_HOME (when absolute), else ~/.local/share.
std::expected<fs::path, std::string> xdg_data_home();
// $XDG_CACHE_HOME (when absolute), else ~/.cache.
std::expected<fs::path, std::string> xdg_cache_home();
// The shell's per-user application-data folder: the data home joined with
// the identifier.
std::expected<fs::path, std::string> shell_app_data_dir();
// Where the web view keeps the page's local storage (the front end's
// settings): "main-software-video" in the shell's folder. The name is part of
// the stored-settings contract, so it never changes.
std::expected<fs::path, std::string> web_view_data_dir();
// The XDG DOCUMENTS user folder, else ~/Documents.
std::expected<fs::path, std::string> documents_dir();

// The program's private temporary folder: a folder of mode 0700 owned by the
// user inside the system temporary folder (which honours TMPDIR). Everything
// with a fixed or predictable name lives here, never directly in /tmp.
fs::path temp_dir();

// "<strerror> (os error N)".
std::string os_error_text(const std::error_code& ec);
std::string os_error_text(int errno_value);

}  // namespace zarvo::desktop
