#pragma once
// Work that a command starts and that outlives its reply, such as a job on a
// thread of its own that reports through events. A headless call waits for
// it before the process ends, so that every event it sends is seen.
#include <memory>

namespace zarvo::shell {

// The work counts as running while any copy of its hold lives.
using BackgroundHold = std::shared_ptr<void>;
BackgroundHold hold_background_work();

// Waits until no hold is left.
void wait_for_background_work();

}  // namespace zarvo::shell
