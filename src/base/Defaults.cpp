#include "base/Defaults.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <limits>

#include "base/AtomicFile.h"
#include "base/Base64.h"
#include "base/JsonReading.h"
#include "base/Log.h"
#include "base/Paths.h"

namespace base {

namespace {
constexpr const char* kDataTag = "$base64";

std::shared_ptr<Defaults>& standardSlot() {
    static std::shared_ptr<Defaults> slot;
    return slot;
}
std::mutex standardMutex;
// Renames `file` to "<file>.unreadable-<seconds>" (then "-2", "-3", ...) without ever
// replacing a file kept aside before.
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& file) {
    auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch()).count();
    auto base = file.string() + ".unreadable-" + std::to_string(stamp);
    for (int n = 1; n < 1000; ++n) {
        auto aside = n == 1 ? base : base + "-" + std::to_string(n);
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
        // Some file systems lack the flag; a hard link refuses to replace just the same.
        if (errno == EINVAL && ::link(file.c_str(), aside.c_str()) == 0) {
            ::unlink(file.c_str());
            return aside;
        }
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}
}  // namespace

Defaults::Defaults() : values_(std::make_unique<Json>(Json::object())) {}

Defaults::Defaults(std::filesystem::path file) : file_(std::move(file)), values_(std::make_unique<Json>(Json::object())) {
    load();
}

Defaults::~Defaults() = default;

Defaults& Defaults::standard() {
    std::lock_guard lock(standardMutex);
    auto& slot = standardSlot();
    if (!slot) slot = std::make_shared<Defaults>(configDirectory() / "defaults.json");
    return *slot;
}

void Defaults::load() {
    // Copies left by a write the process was killed in: the file itself is whole.
    if (int stale = removeStaleTemporaries(*file_)) log("removed {} unfinished copies of the settings file", stale);
    // A missing file (or a link to one that does not exist yet) is an empty store.
    std::error_code ec;
    if (!std::filesystem::exists(*file_, ec) && !ec) return;
    FileError error;
    auto text = readFile(*file_, &error);
    if (!text) {
        // It exists but cannot be read: keep everything in memory and never write over a
        // file we could not read.
        log("cannot read the settings ({}); changes stay in memory", error.message);
        file_.reset();
        return;
    }
    std::string why;
    auto parsed = parseJson(*text, &why);
    if (parsed && parsed->is_object()) {
        *values_ = std::move(*parsed);
        return;
    }
    if (parsed) why = "not a JSON object";
    // Keep the damaged file for the user instead of writing over it.
    auto aside = moveAside(*file_);
    if (!aside) {
        log("the settings file {} cannot be read ({}) nor moved aside; changes stay in memory", file_->string(), why);
        file_.reset();
    } else {
        log("the settings file could not be read ({}); kept it as {} and started with defaults", why, aside->string());
    }
}

bool Defaults::contains(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return values_->contains(key);
}

std::optional<Defaults::Json> Defaults::value(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_->find(key);
    if (it == values_->end()) return std::nullopt;
    return *it;
}

std::optional<bool> Defaults::boolean(const std::string& key) const {
    auto v = value(key);
    if (!v) return std::nullopt;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number()) return v->get<double>() != 0;
    return std::nullopt;
}

std::optional<std::int64_t> Defaults::integer(const std::string& key) const {
    auto v = value(key);
    if (!v) return std::nullopt;
    if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
    if (v->is_number_unsigned()) {
        auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v->is_number_integer()) return v->get<std::int64_t>();
    if (v->is_number_float()) {
        // Only whole numbers inside the range convert; the conversion of others is undefined.
        double d = v->get<double>();
        if (!(d >= -0x1p63 && d < 0x1p63) || d != std::trunc(d)) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::optional<double> Defaults::number(const std::string& key) const {
    auto v = value(key);
    if (!v) return std::nullopt;
    if (v->is_boolean()) return v->get<bool>() ? 1.0 : 0.0;
    if (v->is_number()) return v->get<double>();
    return std::nullopt;
}

std::optional<std::string> Defaults::string(const std::string& key) const {
    auto v = value(key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<std::vector<std::uint8_t>> Defaults::data(const std::string& key) const {
    auto v = value(key);
    if (!v || !v->is_object() || !v->contains(kDataTag) || !(*v)[kDataTag].is_string()) return std::nullopt;
    return decodeBase64((*v)[kDataTag].get<std::string>());
}

void Defaults::set(const std::string& key, Json v) {
    {
        std::lock_guard lock(mutex_);
        (*values_)[key] = std::move(v);
        save();
    }
    notify(key);
}

std::optional<Defaults::Json> Defaults::document(const std::string& key) const { return value(key); }

void Defaults::setBoolean(const std::string& key, bool v) { set(key, Json(v)); }
void Defaults::setInteger(const std::string& key, std::int64_t v) { set(key, Json(v)); }
void Defaults::setNumber(const std::string& key, double v) { set(key, Json(v)); }
void Defaults::setString(const std::string& key, const std::string& v) { set(key, Json(v)); }
void Defaults::setDocument(const std::string& key, Json doc) { set(key, std::move(doc)); }

void Defaults::setData(const std::string& key, const std::vector<std::uint8_t>& bytes) {
    set(key, Json{{kDataTag, encodeBase64(bytes)}});
}

void Defaults::remove(const std::string& key) {
    {
        std::lock_guard lock(mutex_);
        if (values_->erase(key) == 0) return;
        save();
    }
    notify(key);
}

void Defaults::save() {
    if (!file_) return;
    auto fail = [&](const std::string& message) {
        // The same failure on every change is said once.
        if (writeError_ != message) log("{}", message);
        writeError_ = message;
    };
    if (auto err = ensureDirectory(file_->parent_path(), 0700)) return fail(err->message);
    // Compact: indenting would make the file grow with the square of a document's depth.
    // Text that is not UTF-8 is saved with replacement characters rather than not at all.
    auto text = values_->dump(-1, ' ', false, Json::error_handler_t::replace);
    if (auto err = writeFileAtomically(*file_, text, 0600)) return fail(err->message);
    writeError_.reset();
}

std::optional<std::string> Defaults::lastWriteError() const {
    std::lock_guard lock(mutex_);
    return writeError_;
}

Defaults::ObserverId Defaults::observe(std::function<void(const std::string&)> observer) {
    std::lock_guard lock(observersMutex_);
    return observers_.add(std::move(observer));
}

void Defaults::unobserve(ObserverId id) {
    std::lock_guard lock(observersMutex_);
    observers_.remove(id);
}

void Defaults::notify(const std::string& key) {
    // Told outside the lock, so an observer may add or remove observers.
    Observers<const std::string&> copy;
    {
        std::lock_guard lock(observersMutex_);
        copy = observers_;
    }
    copy.notify(key);
}

}  // namespace base
