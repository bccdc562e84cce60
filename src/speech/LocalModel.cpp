/*
 * Works out which kind of speech model a folder holds, and stores, restores and resolves the
 * user's choice of such a folder. A choice is read as JSON from the environment or the defaults.
 * Its folder, or the default path when empty, goes to a cached inspection that scans the directory
 * again once the entry is too old or the folder's identity has changed. The questions about a
 * model and the sentence explaining why it is unusable rest on that inspection. One mutex guards
 * the cache table and is not held during a scan.
 */
#include "speech/LocalModel.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>
#include <nlohmann/json.hpp>

#include "base/Base64.h"
#include "base/Defaults.h"
#include "base/FileIdentity.h"
#include "base/JsonReading.h"
#include "base/Paths.h"
#include "base/Text.h"
#include "speech/Catalog.h"
#include "speech/OnnxMetadata.h"

namespace speech {

namespace fs = std::filesystem;

std::string trimmed(std::string_view text) { return std::string(base::trimmedSpace(text)); }

namespace {
// Read in both directions, by rawValue() and localModelKind(). A new kind needs a row here, or
// rawValue() turns it into "unknown".
constexpr std::pair<LocalModelKind, std::string_view> kKindNames[] = {
    {LocalModelKind::nemoTransducer, "nemoTransducer"}, {LocalModelKind::transducer, "transducer"},
    {LocalModelKind::whisper, "whisper"},               {LocalModelKind::senseVoice, "senseVoice"},
    {LocalModelKind::paraformer, "paraformer"},         {LocalModelKind::unknown, "unknown"},
};

std::string lower(std::string s) {
    // The cast to unsigned char matters: std::tolower is undefined for the negative values a plain
    // char can hold.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}
bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// A regular file of at least one byte, following links.
bool usable(const fs::path& p) {
    std::error_code ec;
    // file_size() returns the largest possible number on failure, which would pass the "> 0" test,
    // so `ec` is checked last.
    return fs::is_regular_file(p, ec) && fs::file_size(p, ec) > 0 && !ec;
}

// Takes the first ".int8.onnx" name, else the first name: from "a.onnx" and "b.int8.onnx" it picks
// the latter. The result is repeatable because scan() passes sorted names.
std::optional<std::string> preferInt8(const std::vector<std::string>& names) {
    if (names.empty()) return std::nullopt;
    for (auto& n : names)
        if (endsWith(n, ".int8.onnx")) return n;
    return names.front();
}

// `inspectedAt` uses the steady clock, so changes to the system time do not stretch or shorten an
// entry's life.
struct CacheEntry {
    base::FileIdentity identity;
    std::chrono::steady_clock::time_point inspectedAt;
    ModelInspection value;
};
std::mutex cacheMutex;
// Callers must hold `cacheMutex` for as long as they use the reference or an iterator from it.
std::map<std::string, CacheEntry>& cacheTable() {
    static std::map<std::string, CacheEntry> table;
    return table;
}

ModelInspection scan(const std::string& path) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code forms keep an unreadable folder from throwing; the names gathered so far are
    // used, and none at all ends as `unknown`.
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) names.push_back(it->path().filename().string());
    // Directory order is unspecified, so sorting makes the choices below the same on each scan.
    std::sort(names.begin(), names.end());
    fs::path folder(path);
    ModelInspection out;
    for (auto& n : names)
        if (endsWith(n, "tokens.txt") && usable(folder / n)) {
            out.tokens = n;
            break;
        }
    // Finds the file for one part of a multi-file model. Names containing "streaming" are left
    // out, so such a file cannot fill a role.
    auto role = [&](std::string_view word) {
        std::vector<std::string> found;
        for (auto& n : names)
            if (contains(n, word) && endsWith(n, ".onnx") && !contains(n, "streaming") && usable(folder / n))
                found.push_back(n);
        return preferInt8(found);
    };
    out.encoder = role("encoder");
    out.decoder = role("decoder");
    out.joiner = role("joiner");
    std::vector<std::string> singles, modelNamed;
    for (auto& n : names) {
        auto l = lower(n);
        if (!endsWith(l, ".onnx")) continue;
        // What remains is a candidate for a model held in one file; the parts of multi-file models
        // must not be mistaken for it.
        if (contains(l, "streaming") || contains(l, "encoder") || contains(l, "decoder") || contains(l, "joiner") ||
            contains(l, "vad"))
            continue;
        if (!usable(folder / n)) continue;
        singles.push_back(n);
        if (l.rfind("model", 0) == 0) modelNamed.push_back(n);
    }
    // Names starting with "model" win over the others: with "extra.int8.onnx" and "model.onnx" the
    // result is "model.onnx", although the other is int8.
    out.singleModel = preferInt8(modelNamed.empty() ? singles : modelNamed);
    std::string folderName = lower(folder.filename().string());
    // A path with a trailing slash has an empty filename: for "/m/parakeet/" the parent is
    // "/m/parakeet", which yields "parakeet".
    if (folderName.empty()) folderName = lower(folder.parent_path().filename().string());
    // The order decides. Three-part models also have an encoder and a decoder, so they must be
    // tested before whisper. A streaming one leaves `kind` at `unknown` and sets only the flag,
    // which modelProblem() reads. File names cannot separate the remaining pairs, so the folder
    // name does: one with "nemo" gives nemoTransducer, and a single model without "paraformer" in
    // its folder name counts as senseVoice.
    if (!out.tokens)
        out.kind = LocalModelKind::unknown;
    else if (out.encoder && out.decoder && out.joiner && streamingEncoder((folder / *out.encoder).string()))
        out.streaming = true;
    else if (out.encoder && out.decoder && out.joiner)
        out.kind = contains(folderName, "parakeet") || contains(folderName, "nemo") ? LocalModelKind::nemoTransducer
                                                                                     : LocalModelKind::transducer;
    else if (out.encoder && out.decoder)
        out.kind = LocalModelKind::whisper;
    else if (out.singleModel)
        out.kind = contains(folderName, "paraformer") ? LocalModelKind::paraformer : LocalModelKind::senseVoice;
    else
        out.kind = LocalModelKind::unknown;
    return out;
}
}  // namespace

std::string_view rawValue(LocalModelKind kind) {
    for (auto& [k, name] : kKindNames)
        if (k == kind) return name;
    return "unknown";
}

std::optional<LocalModelKind> localModelKind(std::string_view raw) {
    for (auto& [k, name] : kKindNames)
        if (name == raw) return k;
    return std::nullopt;
}

namespace LocalModelCache {
ModelInspection inspect(const std::string& path) {
    auto identity = base::fileIdentity(path);
    if (!identity || !identity->isDirectory) {
        // Called before the lock is taken, since remove() locks the same non-recursive mutex.
        remove(path);
        return {};
    }
    auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(cacheMutex);
        auto it = cacheTable().find(path);
        if (it != cacheTable().end() && it->second.identity == *identity) {
            // An unknown folder is looked at again after 50 ms, so a model being unpacked is
            // noticed soon; a recognised one is kept for 1000 ms. At an age of 600 ms a whisper
            // result is returned, while an unknown one is scanned again.
            auto limit = it->second.value.kind == LocalModelKind::unknown ? std::chrono::milliseconds(50)
                                                                          : std::chrono::milliseconds(1000);
            if (now - it->second.inspectedAt < limit) return it->second.value;
        }
    }
    // Runs unlocked so that slow disk access does not block other folders. Two threads may scan
    // the same path at once, and the later store wins.
    ModelInspection value = scan(path);
    std::lock_guard lock(cacheMutex);
    cacheTable()[path] = CacheEntry{*identity, now, value};
    return value;
}
void remove(const std::string& path) {
    std::lock_guard lock(cacheMutex);
    cacheTable().erase(path);
}
void clear() {
    std::lock_guard lock(cacheMutex);
    cacheTable().clear();
}
// Tells whether an entry exists, whatever its age; inspect() may still scan again.
bool contains(const std::string& path) {
    std::lock_guard lock(cacheMutex);
    return cacheTable().count(path) > 0;
}
}  // namespace LocalModelCache

std::string modelsFolder() { return (base::applicationSupport("Brisklet") / "Models").string(); }

std::string defaultModelPath() {
    if (const char* env = std::getenv(kModelPathEnvironment)) {
        std::string t = trimmed(env);
        // A value of nothing but white space counts as unset and falls through to the default
        // folder.
        if (!t.empty()) {
            if (t[0] == '~') {
                const char* home = std::getenv("HOME");
                t = std::string(home ? home : "") + t.substr(1);
            }
            return t;
        }
    }
    return (fs::path(modelsFolder()) / kDefaultModelFolder).string();
}

nlohmann::json LocalModel::toJson() const {
    return nlohmann::json{{"folder", folder}, {"language", language}, {"translate", translate}};
}

std::optional<LocalModel> LocalModel::fromJson(const nlohmann::json& j) {
    if (!j.is_object()) return std::nullopt;
    auto f = j.find("folder"), l = j.find("language"), t = j.find("translate");
    if (f == j.end() || l == j.end() || t == j.end()) return std::nullopt;
    // The types are checked first because get() throws on a mismatch. Additional keys are ignored.
    if (!f->is_string() || !l->is_string() || !t->is_boolean()) return std::nullopt;
    return LocalModel{f->get<std::string>(), l->get<std::string>(), t->get<bool>()};
}

std::optional<LocalModel> LocalModel::fromJsonBytes(std::string_view bytes) {
    auto j = base::parseJson(bytes);
    if (!j) return std::nullopt;
    return fromJson(*j);
}

// `folder` and `language` must be valid UTF-8, as dump() throws otherwise.
std::string LocalModel::jsonBytes() const { return toJson().dump(); }

std::string LocalModel::base64() const {
    auto bytes = jsonBytes();
    return base::encodeBase64(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

LocalModel LocalModel::saved(const base::Defaults* defaults) {
    if (const char* env = std::getenv(kModelEnvironment)) {
        std::string_view text(env);
        // Strict: any character outside the alphabet, white space included, is not base64.
        bool strict = text.find_first_of(" \t\r\n\f\v") == std::string_view::npos;
        if (strict) {
            if (auto bytes = base::decodeBase64(text)) {
                auto model = fromJsonBytes(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
                // Once the text decodes as base64 the environment has decided: bad JSON inside
                // gives the empty model, not the stored choice. Text that is not base64 falls
                // through to the defaults.
                return model.value_or(LocalModel{});
            }
        }
    }
    if (defaults) {
        if (auto data = defaults->data(kLocalModelKey)) {
            auto model = fromJsonBytes(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
            return model.value_or(LocalModel{});
        }
    }
    return {};
}

std::string LocalModel::resolvedFolder() const { return folder.empty() ? defaultModelPath() : folder; }
std::optional<std::string> modelProblem(const LocalModel& model) {
    auto folder = model.resolvedFolder();
    auto found = LocalModelCache::inspect(folder);
    if (found.kind != LocalModelKind::unknown) return std::nullopt;
    // Reached only for an unknown kind, which is how scan() leaves a streaming model.
    if (found.streaming)
        return folder + " holds a streaming model, which only live dictation uses; choose an offline model";
    return "model not found: " + folder + " (download an offline model such as " + ModelSpec::parakeetV2().downloadURL +
           ", unpack it, and put its files in that folder or name its folder in " + kModelPathEnvironment + ")";
}

// These questions inspect the folder anew, through the cache, so two calls in a row can differ if
// its files change in between.
bool LocalModel::ready() const { return LocalModelCache::inspect(resolvedFolder()).kind != LocalModelKind::unknown; }
bool LocalModel::whisper() const { return LocalModelCache::inspect(resolvedFolder()).kind == LocalModelKind::whisper; }
bool LocalModel::senseVoice() const {
    return LocalModelCache::inspect(resolvedFolder()).kind == LocalModelKind::senseVoice;
}
bool LocalModel::supportsLanguageHint() const {
    auto k = LocalModelCache::inspect(resolvedFolder()).kind;
    return k == LocalModelKind::whisper || k == LocalModelKind::senseVoice;
}
// " EN " gives "en", while "en-US", "fr" and an empty language give "auto", since the whole
// trimmed text must equal a code.
std::string LocalModel::senseVoiceLanguage() const {
    std::string l = lower(trimmed(language));
    for (const char* code : {"zh", "en", "yue", "ja", "ko"})
        if (l == code) return l;
    return "auto";
}

}  // namespace speech
