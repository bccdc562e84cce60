#pragma once
// A user setting declared once: the key it is stored under, its type, the value it reads as
// when missing or unusable, and (where only some values are offered) which stored values count.
// Read and written through base::Defaults, so every site agrees on all four.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace base {

template <typename T>
concept SettingValue = std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t> || std::is_same_v<T, double> ||
                       std::is_same_v<T, std::string>;

template <SettingValue T>
struct Setting {
    // Text settings keep their default as a view, so that a declaration can be constexpr.
    using Fallback = std::conditional_t<std::is_same_v<T, std::string>, std::string_view, T>;

    const char* key;
    Fallback fallback;
    // Empty: any value of the type counts. Otherwise a stored value it refuses reads as the fallback.
    bool (*accepts)(const T&) = nullptr;
};

}  // namespace base
