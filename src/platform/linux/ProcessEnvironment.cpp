/*
 * Wraps the C library's environment: a copy of it all as a map, or one variable read, set or
 * removed by name.
 */
#include "platform/linux/ProcessEnvironment.h"

#include <cstdlib>

extern char** environ;

namespace platform {

std::map<std::string, std::string> processEnvironment() {
    std::map<std::string, std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        auto eq = entry.find('=');
        // Splits at the first '=', so A=b=c gives A the value b=c; an entry without one is left
        // out.
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    return env;
}

std::optional<std::string> environmentValue(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

void setEnvironmentValue(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

void removeEnvironmentValue(const std::string& name) { ::unsetenv(name.c_str()); }

}  // namespace platform
