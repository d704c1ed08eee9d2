#pragma once
// How stored entry names become text. A name flagged as UTF-8 (general
// purpose bit 11) is read as UTF-8; any other name is read as code page 437,
// the encoding of the format's origins, as the parsing back end reads it too,
// so the names it records match ours byte for byte.
#include <string>
#include <string_view>

namespace zarvo::zip {

// Code page 437 to UTF-8; bytes below 0x80 stand for themselves.
std::string cp437_to_utf8(std::string_view bytes);

// A flagged name as UTF-8 with every ill-formed sequence replaced by U+FFFD.
std::string decode_entry_name(std::string_view raw, bool utf8_flag);

}  // namespace zarvo::zip
