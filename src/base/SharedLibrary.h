#pragma once
// A shared library loaded when first needed, for code that uses a large one rarely (model
// downloads): a start that never gets there does not load it or what it depends on. Once
// loaded, a library stays for the life of the process.
#include <memory>
#include <string>

namespace base {

class SharedLibrary {
public:
    // Nothing when it cannot be loaded; `error` then says why.
    static std::unique_ptr<SharedLibrary> open(const std::string& soname, std::string* error);

    // The address of `name`; null when the library has no such symbol (`error` says so).
    void* symbol(const char* name, std::string* error) const;

private:
    explicit SharedLibrary(void* handle) : handle_(handle) {}
    void* handle_;
};

}  // namespace base
