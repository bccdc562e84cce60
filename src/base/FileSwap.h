#pragma once
// Swaps two paths in one step (both must exist): nobody ever sees neither of them.
#include <string>
#include <system_error>

namespace base {

std::error_code exchangePaths(const std::string& a, const std::string& b);

}  // namespace base
