#pragma once
// The check of a folder before an Apple download: does it exist, can the
// program write in it, how much room is on its volume, will its path make
// the return's deepest names too long for Windows (the returns go on to
// investigators on Windows), and does a cloud service sync it.
#include <string_view>

#include "shell/dispatch/event_sink.hpp"

namespace zarvo::providers {

// The reply {free_bytes, free_text, drive, problem, warnings}, in that order.
// Never fails: what is wrong with the folder is the record's `problem`.
shell::WrittenJson check_apple_download_destination(std::string_view destination);

}  // namespace zarvo::providers
