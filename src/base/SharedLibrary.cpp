/*
 * Wraps dlopen and dlsym: open() builds an object only around a loaded handle, so symbol() needs
 * no null check of its own.
 */
#include "base/SharedLibrary.h"

#include <dlfcn.h>

namespace base {

std::unique_ptr<SharedLibrary> SharedLibrary::open(const std::string& soname, std::string* error) {
    // RTLD_NOW makes unresolved functions fail here, not at a later call.
    void* handle = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (error) {
            const char* why = ::dlerror();
            *error = why ? why : "cannot load " + soname;
        }
        return nullptr;
    }
    return std::unique_ptr<SharedLibrary>(new SharedLibrary(handle));
}

void* SharedLibrary::symbol(const char* name, std::string* error) const {
    ::dlerror();
    void* address = ::dlsym(handle_, name);
    if (!address && error) *error = std::string("missing symbol ") + name;
    return address;
}

}  // namespace base
