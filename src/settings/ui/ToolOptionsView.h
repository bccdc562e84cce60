#pragma once
// The "Tool options" form: the global shortcuts of the screen utilities and enabled desktop
// tools, the colour picker's format, clipboard privacy, the file shelf's clean-up and the
// tray divider's re-hide delay. Redrawn when the enabled tools change.
#include <QWidget>
#include <memory>

#include "settings/ExclusionPicker.h"
#include "settings/Preferences.h"
#include "settings/ShortcutRecorderCoordinator.h"
#include "settings/ToolOptions.h"
#include "settings/Toolbox.h"

class QVBoxLayout;
class QLabel;
class QPushButton;

namespace settings::ui {

class ToolOptionsView final : public QWidget {
    Q_OBJECT
public:
    struct Context {
        Preferences& preferences;
        ShortcutRecorderCoordinator& recorder;
        const platform::Apps* apps;
        const platform::InstalledApps* installed;
        AppInfoCache& appInfo;
    };
    explicit ToolOptionsView(Context context, QWidget* parent = nullptr);
    ~ToolOptionsView() override;

    ToolOptionsModel& model() { return model_; }
    // The titles of the shortcut rows now shown.
    QStringList shortcutTitles() const;
    QPushButton* previewButton() const { return previewButton_; }
    QLabel* previewIcons() const { return previewIcons_; }

private:
    // One section of the form each, added to `form` in this order.
    void addShortcutsSection(QVBoxLayout* form, QWidget* body);
    void addScreenSection(QVBoxLayout* form, QWidget* body);
    void addClipboardSection(QVBoxLayout* form, QWidget* body);
    void addShelfSection(QVBoxLayout* form, QWidget* body);
    void addDividerSection(QVBoxLayout* form, QWidget* body);
    void rebuildShortcuts();
    void refreshPreview();

    Context context_;
    ToolOptionsModel model_;
    QVBoxLayout* shortcuts_ = nullptr;
    QPushButton* previewButton_ = nullptr;
    QLabel* previewIcons_ = nullptr;
    Toolbox::ObserverId toolsObserver_ = 0;
};

}  // namespace settings::ui
