/*
 * Asks os-release and uname() for two short descriptions, with a fixed word standing in when a
 * source gives nothing.
 */
#include "base/SystemDescription.h"

#include <sys/utsname.h>

#include <fstream>

namespace base {

namespace {
std::string prettyNameIn(const char* file) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("PRETTY_NAME=")) continue;
        // 12 is the length of "PRETTY_NAME="; quotes around the value are still there and go next.
        std::string value = line.substr(12);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    // A file that cannot be opened also ends here.
    return {};
}
}  // namespace

std::string systemDescription() {
    std::string name = prettyNameIn("/etc/os-release");
    if (name.empty()) name = prettyNameIn("/usr/lib/os-release");
    if (name.empty()) name = "Linux";
    utsname u{};
    if (::uname(&u) == 0) name += std::string(" ") + u.release;
    return name;
}

std::string machineArchitecture() {
    utsname u{};
    return ::uname(&u) == 0 ? std::string(u.machine) : std::string("unknown");
}

}  // namespace base
