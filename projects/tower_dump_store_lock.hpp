#pragma once
// The lock between the tower-dump actions the back end runs and the saves
// that copy tower-dump stores into a project. An action holds it shared for
// its whole run; a save only ever tries it exclusively, without waiting, and
// leaves a store uncopied while any action holds it, so a copy never catches
// the back end half way through writing a store.
#include <shared_mutex>

namespace zarvo::projects {

inline std::shared_mutex tower_dump_store_lock;

}  // namespace zarvo::projects
