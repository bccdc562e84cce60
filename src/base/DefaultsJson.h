#pragma once
// The user defaults as JSON values: whole stored values, structured settings and their
// decoding. Only code that handles such values includes this; typed settings need only
// base/Defaults.h.
#include <nlohmann/json.hpp>

#include <exception>
#include <string>

#include "base/Defaults.h"

namespace base {

// The structured setting under `key` decoded as a T; `fallback` when it is missing or does
// not decode.
template <typename T>
T decodeOr(const Defaults& defaults, const std::string& key, T fallback) {
    auto doc = defaults.document(key);
    if (!doc) return fallback;
    try {
        return doc->get<T>();
    } catch (const std::exception&) {
        return fallback;
    }
}

}  // namespace base
