#pragma once
// Lists of applications stored as one text of bundle identifiers: separated by commas or
// white space in any mix, compared without regard to case with the first spelling kept, and
// written back joined by ", ".
#include <string>
#include <string_view>
#include <vector>

namespace settings::BundleList {

std::vector<std::string> parse(std::string_view text);
std::string join(const std::vector<std::string>& ids);
// The list with `id` appended unless present; an empty id leaves the text as it is.
std::string adding(std::string_view id, std::string_view text);
std::string removing(std::string_view id, std::string_view text);

}  // namespace settings::BundleList
