/*
 * Reads the stored document once, at construction, and serves later reads and merges from that
 * copy in memory.
 */
#include "settings/SharedDocument.h"

#include "settings/PreferenceDocuments.h"

namespace settings {

SharedDocument::SharedDocument(base::Defaults& defaults, std::string key)
    : defaults_(defaults),
      key_(std::move(key)),
      document_(std::make_unique<nlohmann::json>(Preferences::read(defaults, key_, nlohmann::json::object()))) {
    // A stored array or number decodes too but cannot take named keys, so an empty object replaces
    // it, in memory only until a write.
    if (!document_->is_object()) *document_ = nlohmann::json::object();
}

SharedDocument::~SharedDocument() = default;

const nlohmann::json& SharedDocument::part(std::string_view name) const {
    static const nlohmann::json none;
    auto it = document_->find(name);
    return it == document_->end() ? none : *it;
}

void SharedDocument::adopt(const nlohmann::json& parts) {
    // A named key's value is replaced whole; nested objects are not merged.
    for (const auto& [name, value] : parts.items()) (*document_)[name] = value;
}

void SharedDocument::write(const nlohmann::json& parts) {
    adopt(parts);
    defaults_.setDocument(key_, *document_);
}

}  // namespace settings
