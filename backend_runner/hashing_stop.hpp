#pragma once
// The request to stop hashing media early. Hashing clears it when it starts
// and looks at it as it goes; the cancel actions raise it. One flag for the
// whole process, so one cancel reaches whichever step of an export is running.
#include <atomic>

namespace zarvo::backend_runner {

extern std::atomic<bool> media_hashing_stop_request;

}  // namespace zarvo::backend_runner
