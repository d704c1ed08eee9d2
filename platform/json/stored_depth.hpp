#pragma once
// How deep the JSON texts read back from storage may nest before they count
// as not JSON: deeper ones would run the recursive writer out of stack when
// they are written again.
#include <cstddef>

namespace zarvo {

inline constexpr std::size_t kStoredJsonDepth = 512;

}  // namespace zarvo
