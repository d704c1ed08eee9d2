#pragma once
// The OpenPGP library writes log lines of its own to standard error, such as
// "[encrypted_src_read_cfb() src/librepgp/stream-parse.cpp:693] mdc hash
// check failed" for a damaged file, whatever log output its handle is given.
// There they stand beside the program's own words for the same failure, which
// say all the user needs; the library's belong in the error log.
#include <string_view>

namespace zarvo::providers {

// Whether a whole line (without its line end) is one of the library's: "[",
// a function name, "() ", its source file and line, "] ", then the text.
bool is_openpgp_log_line(std::string_view line);

// Makes standard error a stream that passes everything written to it on to
// the same file unchanged, except the library's lines, which become error-log
// records. Call once at start, before any other thread runs; later calls do
// nothing.
void route_openpgp_log_lines();

}  // namespace zarvo::providers
