#pragma once
// The user defaults: one JSON object file of typed values under string keys.
//
// Values keep their types: Boolean, number, text, data (stored as {"$base64": "..."}) and
// structured settings, which are JSON documents stored under their one key. Every change
// is written atomically at once. A file that cannot be read is kept aside untouched, so a
// failed read never costs the user what was stored.
//
// The JSON library stays out of this header: code that reads or writes whole values or
// documents includes base/DefaultsJson.h.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/Observers.h"
#include "base/Setting.h"

namespace base {

class Defaults {
public:
    using Json = nlohmann::json;
    using ObserverId = std::uint64_t;

    // A store that lives only in memory (tests, and the fallback when no file can be written).
    Defaults();
    // A store backed by `file`; a missing file is an empty store.
    explicit Defaults(std::filesystem::path file);
    ~Defaults();

    // The process's store at configDirectory()/defaults.json, made on first use.
    static Defaults& standard();

    bool contains(const std::string& key) const;
    std::optional<Json> value(const std::string& key) const;

    // Each reader answers only when the stored value converts to its type:
    // a number converts to a Boolean (non-zero is true) and a Boolean to a number.
    std::optional<bool> boolean(const std::string& key) const;
    std::optional<std::int64_t> integer(const std::string& key) const;
    std::optional<double> number(const std::string& key) const;
    std::optional<std::string> string(const std::string& key) const;
    std::optional<std::vector<std::uint8_t>> data(const std::string& key) const;

    // A structured setting. base::decodeOr (base/DefaultsJson.h) decodes it with a fallback.
    std::optional<Json> document(const std::string& key) const;

    void set(const std::string& key, Json value);
    void setBoolean(const std::string& key, bool v);
    void setInteger(const std::string& key, std::int64_t v);
    void setNumber(const std::string& key, double v);
    void setString(const std::string& key, const std::string& v);
    void setData(const std::string& key, const std::vector<std::uint8_t>& bytes);
    void setDocument(const std::string& key, Json doc);
    void remove(const std::string& key);

    // A declared setting: the stored value when it converts to the setting's type and the
    // setting accepts it, else the setting's default.
    template <SettingValue T>
    T get(const Setting<T>& s) const {
        std::optional<T> v;
        if constexpr (std::is_same_v<T, bool>) v = boolean(s.key);
        else if constexpr (std::is_same_v<T, std::int64_t>) v = integer(s.key);
        else if constexpr (std::is_same_v<T, double>) v = number(s.key);
        else v = string(s.key);
        if (v && (!s.accepts || s.accepts(*v))) return *std::move(v);
        return T(s.fallback);
    }
    template <SettingValue T>
    void set(const Setting<T>& s, const std::type_identity_t<T>& v) {
        if constexpr (std::is_same_v<T, bool>) setBoolean(s.key, v);
        else if constexpr (std::is_same_v<T, std::int64_t>) setInteger(s.key, v);
        else if constexpr (std::is_same_v<T, double>) setNumber(s.key, v);
        else setString(s.key, v);
    }
    // Whether anything is stored under the setting's key, usable or not.
    template <SettingValue T>
    bool contains(const Setting<T>& s) const { return contains(std::string(s.key)); }
    template <SettingValue T>
    void remove(const Setting<T>& s) { remove(std::string(s.key)); }

    // Called on the writing thread after each change, with the changed key.
    ObserverId observe(std::function<void(const std::string& key)> observer);
    // Called on the writing thread after each change of this setting.
    template <SettingValue T>
    ObserverId observe(const Setting<T>& s, std::function<void()> observer) {
        return observe([key = std::string(s.key), observer = std::move(observer)](const std::string& changed) {
            if (changed == key) observer();
        });
    }
    void unobserve(ObserverId id);

    // Why the last write failed, if it did (a ready-to-show sentence).
    std::optional<std::string> lastWriteError() const;
    const std::optional<std::filesystem::path>& file() const { return file_; }

private:
    void load();
    void save();  // with mutex_ held
    void notify(const std::string& key);

    std::optional<std::filesystem::path> file_;
    mutable std::mutex mutex_;
    std::unique_ptr<Json> values_;  // always an object
    std::optional<std::string> writeError_;
    std::mutex observersMutex_;
    Observers<const std::string&> observers_;
};

}  // namespace base
