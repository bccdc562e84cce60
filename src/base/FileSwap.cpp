/*
 * Wraps renameat2's exchange flag; relative paths start from the working directory, and failure
 * returns errno in the generic category.
 */
#include "base/FileSwap.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

namespace base {

std::error_code exchangePaths(const std::string& a, const std::string& b) {
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0)
        return {errno, std::generic_category()};
    return {};
}

}  // namespace base
