#pragma once
// The "Window layouts" page: dragging and pointer gestures, custom layouts with their drop
// areas and the shared folder, and the shortcuts of the layout commands. Every control writes
// the layouts record at once; the page keeps only its tab and its filter.
#include <QWidget>
#include <functional>
#include <vector>

#include "platform/Apps.h"
#include "platform/InstalledApps.h"
#include "settings/ExclusionPicker.h"
#include "settings/Preferences.h"
#include "settings/ShortcutRecorderCoordinator.h"
#include "snapping/LayoutSettings.h"
#include "snapping/LayoutStore.h"
#include "snapping/SharedLayouts.h"

class QComboBox;
class QLineEdit;
class QScrollArea;
class QTabBar;

namespace settings::ui {
class Details;
}

namespace snapping::ui {

struct LayoutSettingsContext {
    settings::Preferences& preferences;
    LayoutStore& layouts;
    settings::ShortcutRecorderCoordinator& recorder;
    SharedLayouts* sync = nullptr;  // none: custom layouts are not shared
    const platform::Apps* apps = nullptr;
    const platform::InstalledApps* installedApps = nullptr;
    settings::AppInfoCache& appInfo;
};

class LayoutSettingsPage final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "Window layouts";
    enum Tab { dragging = 0, custom = 1, shortcuts = 2 };

    explicit LayoutSettingsPage(LayoutSettingsContext context, QWidget* parent = nullptr);
    ~LayoutSettingsPage() override;

    QTabBar* tabs() const { return tabs_; }
    void select(Tab tab);
    // The form of the shown tab (it is made anew on every tab switch).
    QWidget* form() const;

private:
    void build();
    // The dragging tab, a function a section; a titled pick list edits one text field of the record.
    void buildDragging(QWidget* body);
    void buildPlacement(QWidget* body);
    void buildEdges(QWidget* body);
    void buildPointer(QWidget* body);
    QComboBox* addChoice(QWidget* into, const char* title, const char* name, const std::vector<Choice>& choices,
                   std::string Layouts::*field);
    // The custom tab: its top box, then a box for each layout; a region's steppers give their refresher.
    void buildCustom(QWidget* body);
    void buildZone(QWidget* body, const std::string& id);
    std::function<void()> addRegionEditor(QWidget* into, const std::string& id, Region Zone::*field, const char* name);
    void buildShortcuts(QWidget* body);
    void preferencesChanged();
    void refresh();
    // The shape of the shown form: when it changes, the form is made again.
    std::vector<std::string> shape() const;
    void edit(const std::function<void(Layouts&)>& change);
    void editZone(const std::string& id, const std::function<void(Zone&)>& change);

    LayoutSettingsContext context_;
    QTabBar* tabs_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QString query_;
    bool rebuildQueued_ = false;
    // The sync section stays open across the page's rebuilds.
    bool syncExpanded_ = false;
    std::vector<std::string> builtShape_;
    std::vector<std::function<void()>> refreshers_;
    settings::Preferences::ObserverId observer_ = 0;
};

// Shows a new page in the detail window "Window layouts".
QWidget* showWindowLayouts(settings::ui::Details& details, LayoutSettingsContext context);

}  // namespace snapping::ui
