#pragma once
// LIKE patterns for texts looked for literally.
#include <string>
#include <string_view>

namespace zarvo::analysis {

// The pattern, for use with ESCAPE '\', that matches every text containing
// `term` as written: backslashes, then "%" and "_", are escaped, and the
// whole is put between two "%".
std::string like_contains_pattern(std::string_view term);

}  // namespace zarvo::analysis
