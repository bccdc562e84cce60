/*
 * Gives access to three libraries through function tables, each loaded and filled on the first
 * call of its accessor. A missing library or function clears the table's `loaded`, so callers test
 * that before they use a pointer. Later calls return the same table without another attempt.
 */
#include "platform/linux/CanberraFunctions.h"
#include "platform/linux/PulseFunctions.h"
#include "platform/linux/SecretFunctions.h"

namespace platform::linux_desktop {

const PulseFunctions& pulse() {
    return lateTable<PulseFunctions>("libpulse.so.0", [](PulseFunctions& table, const LateLibrary& library) {
        BRISKLET_PULSE_FUNCTIONS(BRISKLET_LATE_LOAD)
    });
}

const CanberraFunctions& canberra() {
    return lateTable<CanberraFunctions>("libcanberra.so.0", [](CanberraFunctions& table, const LateLibrary& library) {
        BRISKLET_CANBERRA_FUNCTIONS(BRISKLET_LATE_LOAD)
    });
}

const SecretFunctions& secrets() {
    return lateTable<SecretFunctions>("libsecret-1.so.0", [](SecretFunctions& table, const LateLibrary& library) {
        BRISKLET_SECRET_FUNCTIONS(BRISKLET_LATE_LOAD)
    });
}

}  // namespace platform::linux_desktop
