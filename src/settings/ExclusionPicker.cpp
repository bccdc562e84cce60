/*
 * Edits a list of application identifiers held as one text outside the model: get_ reads it afresh
 * for each query or edit, and set_ stores it. Edits pass through write, which stores first and
 * then calls listChanged, so that an unfocused manual draft reloads the new text. The draft is the
 * one local copy; it goes back to the store when the editor closes, loses focus or disappears.
 * Names and icons come from a cache shared by reference, which must outlive the model.
 */
#include "settings/ExclusionPicker.h"

#include <algorithm>
#include <set>

#include "settings/BundleList.h"
#include "settings/Shortcut.h"

namespace settings {

const AppInfoCache::Info& AppInfoCache::lookup(const std::string& bundleId) {
    // Spellings that differ only in ASCII case share one entry, so the first spelling asked for
    // becomes the name when nothing is installed. Misses are cached too.
    auto key = toLowerAscii(bundleId);
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    Info info{bundleId, {}};
    if (installed_) {
        if (auto app = installed_->find(bundleId)) info = {app->name.empty() ? bundleId : app->name, app->icon};
    }
    return cache_.emplace(key, std::move(info)).first->second;
}

ExclusionPickerModel::ExclusionPickerModel(Texts texts, std::function<std::string()> get,
                                           std::function<void(const std::string&)> set, const platform::Apps* apps,
                                           const platform::InstalledApps* installed, AppInfoCache& cache)
    : texts_(std::move(texts)),
      get_(std::move(get)),
      set_(std::move(set)),
      apps_(apps),
      installed_(installed),
      cache_(cache) {}

std::vector<std::string> ExclusionPickerModel::ids() const { return BundleList::parse(get_()); }

std::vector<ExclusionPickerModel::RunningEntry> ExclusionPickerModel::runningApps() const {
    std::vector<RunningEntry> out;
    if (!apps_) return out;
    // Seeding the set with the listed identifiers lets one insert reject both a listed application
    // and a second process of the same one.
    std::set<std::string> taken;
    for (const auto& id : ids()) taken.insert(toLowerAscii(id));
    auto self = apps_->currentProcess();
    for (const auto& app : apps_->running()) {
        if (app.policy != platform::ActivationPolicy::Regular || app.pid == self || app.bundleId.empty()) continue;
        if (!taken.insert(toLowerAscii(app.bundleId)).second) continue;
        out.push_back({app.name.empty() ? app.bundleId : app.name, app.bundleId});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const RunningEntry& a, const RunningEntry& b) { return toLowerAscii(a.name) < toLowerAscii(b.name); });
    return out;
}

std::string ExclusionPickerModel::applicationsFolder() const {
    return installed_ ? installed_->applicationsFolder() : std::string("/usr/share/applications");
}

void ExclusionPickerModel::write(const std::string& text) {
    set_(text);
    listChanged();
}

void ExclusionPickerModel::add(const std::string& bundleId) { write(BundleList::adding(bundleId, get_())); }

void ExclusionPickerModel::remove(const std::string& bundleId) { write(BundleList::removing(bundleId, get_())); }

void ExclusionPickerModel::addChosenFiles(const std::vector<std::string>& paths) {
    if (!installed_) return;
    for (const auto& path : paths) {
        auto app = installed_->fromFile(path);
        if (!app || app->bundleId.empty()) continue;
        // Each add reads the stored text again, so a later file builds on the earlier ones.
        add(app->bundleId);
    }
}

void ExclusionPickerModel::setShowManual(bool on) {
    // A repeated "on" must not reload the draft over what is being typed.
    if (on == showManual_) return;
    showManual_ = on;
    if (on)
        manualDraft_ = get_();
    else
        commitManualDraft();
}

void ExclusionPickerModel::setManualFocused(bool focused) {
    if (focused == manualFocused_) return;
    manualFocused_ = focused;
    if (!focused && showManual_) commitManualDraft();
}

void ExclusionPickerModel::commitManualDraft() {
    // Normalised before the comparison, so a draft that differs only in form from the stored text
    // causes no write.
    manualDraft_ = BundleList::join(BundleList::parse(manualDraft_));
    if (manualDraft_ != get_()) write(manualDraft_);
}

void ExclusionPickerModel::listChanged() {
    if (!manualFocused_) manualDraft_ = get_();
}

void ExclusionPickerModel::disappear() {
    if (showManual_) commitManualDraft();
}

}  // namespace settings
