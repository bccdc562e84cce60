#pragma once
// The process's environment variables, read and changed before the main loop starts.
#include <map>
#include <optional>
#include <string>

namespace platform {

std::map<std::string, std::string> processEnvironment();
// Absent when the variable is not set; an empty value counts as set.
std::optional<std::string> environmentValue(const std::string& name);
void setEnvironmentValue(const std::string& name, const std::string& value);
void removeEnvironmentValue(const std::string& name);

}  // namespace platform
