/*
 * Logs an unhandled step once; the caller's flag remembers it.
 */
#include "app/Step.h"

#include "base/Log.h"

namespace app {

void reportNotInBuild(std::string_view owner, bool& reported) {
    if (reported) return;
    reported = true;
    base::log("{} is not in this build", owner);
}

}  // namespace app
