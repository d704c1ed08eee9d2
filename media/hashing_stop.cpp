#include "media/hashing_stop.hpp"

namespace zarvo::media {

std::atomic<bool> media_hashing_stop_request{false};

}  // namespace zarvo::media
