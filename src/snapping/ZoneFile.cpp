/*
 * Converts lists of layouts to and from the bytes of a shared JSON file, checks them, and merges
 * the file's list with the local one. Encoding and decoding do not call valid(), so a caller that
 * needs the rules kept has to ask for that itself. Merging matches layouts by id, and
 * withMergedZones then puts the merged list into a settings record. The sets and maps used on the
 * way hold views and pointers into the argument lists, which must stay unchanged until the merge
 * returns.
 */
#include "snapping/ZoneFile.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <nlohmann/json.hpp>

#include "base/JsonReading.h"

namespace snapping {

Sha256 sha256(std::string_view bytes) {
    Sha256 out{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, EVP_sha256(), nullptr);
    return out;
}

bool isUuidText(std::string_view id) {
    if (id.size() != 36) return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        // isxdigit needs a value in the range of unsigned char; a plain negative char would be
        // undefined behaviour. Upper and lower case digits both pass.
        if (hyphen ? id[i] != '-' : !std::isxdigit(static_cast<unsigned char>(id[i]))) return false;
    }
    return true;
}

namespace {
bool regionValid(const Region& r) {
    // The sums matter as well as the single ranges: x = 60 with width 50 reaches 110 and fails,
    // and x = 99 leaves room for width 1 only.
    return r.x >= 0 && r.x <= 99 && r.y >= 0 && r.y <= 99 && r.width >= 1 && r.width <= 100 && r.height >= 1 &&
           r.height <= 100 && r.x + r.width <= 100 && r.y + r.height <= 100;
}
}  // namespace

bool ZoneFile::valid(const std::vector<Zone>& zones) {
    std::set<std::string_view> ids;
    for (const Zone& z : zones) {
        // Ids are compared byte for byte, so two that differ only in letter case count as
        // different.
        if (!ids.insert(z.id).second) return false;
        if (!isUuidText(z.id)) return false;
        if (!regionValid(z.target) || !regionValid(z.trigger)) return false;
        if (z.display < 0 || z.display > 32) return false;
    }
    return true;
}

std::optional<std::string> ZoneFile::encode() const {
    nlohmann::json list = nlohmann::json::array();
    for (const Zone& z : zones) list.push_back(toJson(z));
    try {
        return nlohmann::json{{"zones", std::move(list)}}.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::optional<ZoneFile> ZoneFile::decode(std::string_view bytes) {
    auto parsed = base::parseJson(bytes);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    auto& json = *parsed;
    auto it = json.find("zones");
    if (it == json.end() || !it->is_array()) return std::nullopt;
    ZoneFile file;
    try {
        for (const auto& z : *it) file.zones.push_back(zoneFromJson(z));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return file;
}

std::optional<SharedFileContent> readSharedFile(const std::filesystem::path& file, base::FileError* error) {
    auto data = base::readFile(file, error);
    if (!data) return std::nullopt;
    // Hashed before the string is moved: inside the braces below, left-to-right evaluation would
    // hash it after the move.
    auto hash = sha256(*data);
    return SharedFileContent{std::move(*data), hash};
}

std::optional<base::FileError> writeSharedFile(std::string_view bytes, const std::filesystem::path& file,
                                               bool createOnly) {
    return createOnly ? base::createFileAtomically(file, bytes) : base::writeFileAtomically(file, bytes);
}

std::vector<Zone> mergeZones(const std::vector<Zone>& local, const std::vector<Zone>& remote, bool firstMerge) {
    if (!firstMerge) return remote;
    std::vector<Zone> merged = remote;
    std::set<std::string_view> remoteIds;
    for (const Zone& z : remote) remoteIds.insert(z.id);
    for (const Zone& z : local)
        if (!remoteIds.contains(z.id)) merged.push_back(z);
    return merged;
}

std::vector<Zone> mergeKeepingLocalEdits(const std::vector<Zone>& local, const std::vector<Zone>& remote,
                                         const std::optional<std::vector<Zone>>& base,
                                         const std::function<bool(const Zone& local)>& remoteIsLater) {
    std::map<std::string_view, const Zone*> before, mine;
    if (base)
        for (const Zone& z : *base) before.emplace(z.id, &z);
    for (const Zone& z : local) mine.emplace(z.id, &z);
    auto editedLocally = [&](const Zone& z) {
        auto it = before.find(z.id);
        // A layout that is absent from the base was added locally, which counts as an edit.
        return !base || it == before.end() || !(*it->second == z);
    };

    std::vector<Zone> merged;
    std::set<std::string_view> remoteIds;
    for (const Zone& r : remote) {
        remoteIds.insert(r.id);
        if (auto it = mine.find(r.id); it != mine.end()) {
            const Zone& l = *it->second;
            auto was = before.find(r.id);
            bool editedRemotely = base && (was == before.end() || !(*was->second == r));
            // If the base says A, this side B and the file C, B is kept unless remoteIsLater
            // returns true. With no callback B stays. If only the file changed, editedLocally is
            // false and the file's version is taken.
            bool keepLocal = editedLocally(l) && !(editedRemotely && !(l == r) && remoteIsLater && remoteIsLater(l));
            merged.push_back(keepLocal ? l : r);
        } else if (!before.contains(r.id))
            merged.push_back(r);  // new in the file; a layout removed here stays removed
    }
    // A local layout missing from the file is dropped if it still equals the base, and appended
    // after the file's layouts if it was edited or added here.
    for (const Zone& l : local)
        if (!remoteIds.contains(l.id) && editedLocally(l)) merged.push_back(l);  // else removed in the file
    return merged;
}

Layouts withMergedZones(Layouts current, std::vector<Zone> merged, const std::vector<Zone>& previous) {
    std::set<std::string_view> kept;
    for (const Zone& z : merged) kept.insert(z.id);
    // Shortcuts are keyed by layout id, so a dropped layout's entry can be erased by that id
    // alone.
    for (const Zone& z : previous)
        if (!kept.contains(z.id)) current.shortcuts.erase(z.id);
    current.zones = std::move(merged);
    return current;
}

}  // namespace snapping
