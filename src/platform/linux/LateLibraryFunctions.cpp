#include "platform/linux/CanberraFunctions.h"
#include "platform/linux/PulseFunctions.h"
#include "platform/linux/SecretFunctions.h"

namespace platform::linux_desktop {

const PulseFunctions& pulse() {
    static const PulseFunctions functions = [] {
        LateLibrary library("libpulse.so.0");
        PulseFunctions table;
        BRISKLET_PULSE_FUNCTIONS(BRISKLET_LATE_LOAD)
        return table;
    }();
    return functions;
}

const CanberraFunctions& canberra() {
    static const CanberraFunctions functions = [] {
        LateLibrary library("libcanberra.so.0");
        CanberraFunctions table;
        BRISKLET_CANBERRA_FUNCTIONS(BRISKLET_LATE_LOAD)
        return table;
    }();
    return functions;
}

const SecretFunctions& secrets() {
    static const SecretFunctions functions = [] {
        LateLibrary library("libsecret-1.so.0");
        SecretFunctions table;
        BRISKLET_SECRET_FUNCTIONS(BRISKLET_LATE_LOAD)
        return table;
    }();
    return functions;
}

}  // namespace platform::linux_desktop
