#pragma once
// One JSON document under a user-defaults key whose top-level keys have several owners: each
// reads and writes its own keys, and every write saves the whole document with the other
// owners' keys as they are. Nothing is saved until the first write.
#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>
#include <string_view>

#include "base/Defaults.h"

namespace settings {

class SharedDocument {
public:
    SharedDocument(base::Defaults& defaults, std::string key);
    ~SharedDocument();
    SharedDocument(const SharedDocument&) = delete;
    SharedDocument& operator=(const SharedDocument&) = delete;

    // The value under a top-level key; null when it is missing or the stored document is no
    // object.
    const nlohmann::json& part(std::string_view name) const;
    // The whole document, an object.
    const nlohmann::json& whole() const { return *document_; }
    // Sets the top-level keys of `parts` and keeps them for the next write without saving.
    void adopt(const nlohmann::json& parts);
    // Sets the top-level keys of `parts` and saves the whole document.
    void write(const nlohmann::json& parts);

private:
    base::Defaults& defaults_;
    std::string key_;
    std::unique_ptr<nlohmann::json> document_;
};

}  // namespace settings
