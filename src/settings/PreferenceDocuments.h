#pragma once
// Any JSON-encodable value kept as a document under a user-defaults key. Apart from
// settings/Preferences.h so that only code storing such values compiles the JSON library.
#include <nlohmann/json.hpp>

#include <exception>
#include <string>

#include "settings/Preferences.h"

namespace settings {

template <typename T>
void Preferences::save(base::Defaults& defaults, const T& value, const std::string& key) {
    nlohmann::json doc;
    try {
        doc = value;
    } catch (const std::exception&) {
        return;
    }
    defaults.setDocument(key, std::move(doc));
}

template <typename T>
T Preferences::read(const base::Defaults& defaults, const std::string& key, T fallback) {
    auto doc = storedDocument(defaults, key);
    if (!doc) return fallback;
    try {
        return doc->template get<T>();
    } catch (const std::exception&) {
        return fallback;
    }
}

}  // namespace settings
