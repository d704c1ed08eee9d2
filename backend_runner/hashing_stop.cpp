#include "backend_runner/hashing_stop.hpp"

namespace zarvo::backend_runner {

std::atomic<bool> media_hashing_stop_request{false};

}  // namespace zarvo::backend_runner
