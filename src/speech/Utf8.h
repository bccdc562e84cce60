#pragma once
// Worker replies are bytes: anything that is not well-formed UTF-8 becomes U+FFFD.
#include <string>

namespace speech {

std::string replacingInvalidUtf8(const std::string& bytes);

}  // namespace speech
