#pragma once
// The functions of libcanberra that the sounds call, loaded on first use (see LateLibrary.h).
#include <canberra.h>

#include "platform/linux/LateLibrary.h"

#define BRISKLET_CANBERRA_FUNCTIONS(F) \
    F(ca_context_cancel)               \
    F(ca_context_change_props)         \
    F(ca_context_create)               \
    F(ca_context_destroy)              \
    F(ca_context_play_full)            \
    F(ca_proplist_create)              \
    F(ca_proplist_destroy)             \
    F(ca_proplist_sets)

namespace platform::linux_desktop {

struct CanberraFunctions {
    BRISKLET_CANBERRA_FUNCTIONS(BRISKLET_LATE_SLOT)
    // Every function was found; when not, no sound can be played.
    bool loaded = true;
};

// libcanberra's functions, loaded by the first call.
const CanberraFunctions& canberra();

}  // namespace platform::linux_desktop
