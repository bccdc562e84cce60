#pragma once
// The model of the settings section that edits a list of applications: the stored list text,
// running applications to add, application files chosen in a dialog, and a manual editor of
// the identifiers. The section writes only the list text.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Apps.h"
#include "platform/InstalledApps.h"

namespace settings {

// Names and icons of applications by identifier, looked up once per process: rows are redrawn
// often, the installed applications rarely change.
class AppInfoCache {
public:
    struct Info {
        std::string name;
        std::string icon;  // empty: none
    };
    explicit AppInfoCache(const platform::InstalledApps* installed) : installed_(installed) {}
    // An identifier with no installed application is named by itself and has no icon.
    const Info& lookup(const std::string& bundleId);

private:
    const platform::InstalledApps* installed_;
    std::map<std::string, Info> cache_;
};

class ExclusionPickerModel {
public:
    struct Texts {
        std::string title;
        std::string emptyNote;
        std::string panelPrompt;
    };
    struct RunningEntry {
        std::string name;
        std::string bundleId;
        friend bool operator==(const RunningEntry&, const RunningEntry&) = default;
    };

    ExclusionPickerModel(Texts texts, std::function<std::string()> get, std::function<void(const std::string&)> set,
                         const platform::Apps* apps, const platform::InstalledApps* installed, AppInfoCache& cache);

    const Texts& texts() const { return texts_; }
    std::string listText() const { return get_(); }
    std::vector<std::string> ids() const;
    // Regular running applications not listed yet, other than this program, sorted by name.
    std::vector<RunningEntry> runningApps() const;
    AppInfoCache::Info info(const std::string& bundleId) { return cache_.lookup(bundleId); }
    std::string applicationsFolder() const;

    void add(const std::string& bundleId);
    void remove(const std::string& bundleId);
    // Files confirmed in the chooser, in its order; files that are not applications are skipped.
    void addChosenFiles(const std::vector<std::string>& paths);

    // The manual editor.
    bool showManual() const { return showManual_; }
    const std::string& manualDraft() const { return manualDraft_; }
    bool manualFocused() const { return manualFocused_; }
    void setShowManual(bool on);
    void setManualFocused(bool focused);
    void setManualDraft(std::string text) { manualDraft_ = std::move(text); }
    void commitManualDraft();
    // "Apply" shows only while the draft differs from the stored text.
    bool applyVisible() const { return manualDraft_ != get_(); }
    // The list text changed (here or elsewhere): an unfocused draft follows it.
    void listChanged();
    // The section goes away: a pending manual edit is kept.
    void disappear();

private:
    void write(const std::string& text);

    Texts texts_;
    std::function<std::string()> get_;
    std::function<void(const std::string&)> set_;
    const platform::Apps* apps_;
    const platform::InstalledApps* installed_;
    AppInfoCache& cache_;
    bool showManual_ = false;
    std::string manualDraft_;
    bool manualFocused_ = false;
};

}  // namespace settings
