/*
 * Finds the folder that holds this user's persistent state, or an empty string when no absolute
 * base is known.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/unfinished_update_folder.h"

namespace veltro::platform {

std::string UserStateFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // A relative or empty XDG_STATE_HOME is ignored, as if unset.
    if (state != nullptr && state[0] == '/') return std::string(state) + "/veltro";
    const char* home = std::getenv("HOME");
    // A missing or relative HOME falls back to the password entry of the effective user.
    if (home == nullptr || home[0] != '/') {
        const passwd* user = ::getpwuid(::geteuid());
        home = user != nullptr ? user->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/') return {};
    return std::string(home) + "/.local/state/veltro";
}

}  // namespace veltro::platform
