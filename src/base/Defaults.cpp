#include "base/Defaults.h"

#include <chrono>

#include "base/AtomicFile.h"
#include "base/Base64.h"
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
}  // namespace

Defaults::Defaults() = default;

Defaults::Defaults(std::filesystem::path file) : file_(std::move(file)) { load(); }

Defaults& Defaults::standard() {
    std::lock_guard lock(standardMutex);
    auto& slot = standardSlot();
    if (!slot) slot = std::make_shared<Defaults>(configDirectory() / "defaults.json");
    return *slot;
}

void Defaults::load() {
    FileError error;
    auto text = readFile(*file_, &error);
    if (!text) {
        std::error_code ec;
        if (std::filesystem::exists(*file_, ec)) {
            // It exists but cannot be read: keep everything in memory and never write
            // over a file we could not read.
            log("cannot read the settings ({}); changes stay in memory", error.message);
            file_.reset();
        }
        return;
    }
    auto parsed = Json::parse(*text, nullptr, false);
    if (parsed.is_object()) {
        values_ = std::move(parsed);
        return;
    }
    // Keep the damaged file for the user instead of writing over it.
    auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch()).count();
    auto aside = file_->string() + ".unreadable-" + std::to_string(stamp);
    std::error_code ec;
    std::filesystem::rename(*file_, aside, ec);
    if (ec) {
        log("the settings file {} is not a JSON object and cannot be moved aside; changes stay in memory",
            file_->string());
        file_.reset();
    } else {
        log("the settings file was not a JSON object; kept it as {} and started with defaults", aside);
    }
}

bool Defaults::contains(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return values_.contains(key);
}

std::optional<Defaults::Json> Defaults::value(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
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
    if (v->is_number_integer()) return v->get<std::int64_t>();
    if (v->is_number_float()) {
        double d = v->get<double>();
        if (d == static_cast<double>(static_cast<std::int64_t>(d))) return static_cast<std::int64_t>(d);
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
        values_[key] = std::move(v);
        save();
    }
    notify(key);
}

void Defaults::setData(const std::string& key, const std::vector<std::uint8_t>& bytes) {
    set(key, Json{{kDataTag, encodeBase64(bytes)}});
}

void Defaults::remove(const std::string& key) {
    {
        std::lock_guard lock(mutex_);
        if (values_.erase(key) == 0) return;
        save();
    }
    notify(key);
}

void Defaults::save() {
    if (!file_) return;
    if (auto err = ensureDirectory(file_->parent_path(), 0700)) {
        writeError_ = err->message;
        log("{}", err->message);
        return;
    }
    if (auto err = writeFileAtomically(*file_, values_.dump(2), 0600)) {
        writeError_ = err->message;
        log("{}", err->message);
        return;
    }
    writeError_.reset();
}

std::optional<std::string> Defaults::lastWriteError() const {
    std::lock_guard lock(mutex_);
    return writeError_;
}

Defaults::ObserverId Defaults::observe(std::function<void(const std::string&)> observer) {
    std::lock_guard lock(observersMutex_);
    auto id = nextObserver_++;
    observers_.emplace(id, std::move(observer));
    return id;
}

void Defaults::unobserve(ObserverId id) {
    std::lock_guard lock(observersMutex_);
    observers_.erase(id);
}

void Defaults::notify(const std::string& key) {
    std::vector<std::function<void(const std::string&)>> copy;
    {
        std::lock_guard lock(observersMutex_);
        for (auto& [id, fn] : observers_) copy.push_back(fn);
    }
    for (auto& fn : copy) fn(key);
}

}  // namespace base
