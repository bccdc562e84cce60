/*
 * Opens a shared library at run time and looks up its functions by name, logging what is missing.
 */
#include "platform/linux/LateLibrary.h"

#include <dlfcn.h>

#include "base/Log.h"

namespace platform::linux_desktop {

// RTLD_NOW makes unresolved symbols fail here rather than at a later call. The name is kept as a
// pointer, so its text must outlive the object.
LateLibrary::LateLibrary(const char* soname) : soname_(soname), handle_(::dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {
    if (!handle_) base::log("cannot load {}: {}", soname, ::dlerror());
}

void* LateLibrary::symbol(const char* name) const {
    if (!handle_) return nullptr;
    void* address = ::dlsym(handle_, name);
    if (!address) base::log("{} has no {}", soname_, name);
    return address;
}

}  // namespace platform::linux_desktop
