#pragma once
// The row builders every settings window page uses, whichever subsystem the page belongs to.
// Controls are named after their row label, so focus can follow a rebuild.
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

class QWidget;
class QVBoxLayout;
class QHBoxLayout;
class QPushButton;

namespace settings {
struct SettingsRuntime;
}

namespace settings::ui {

class PageBuilder {
public:
    // `rebuildSoon` builds the page again after the current event; it must stay callable as
    // long as the page's controls live.
    PageBuilder(QWidget* content, std::function<void()> rebuildSoon);

    void heading(const QString& title, const std::vector<std::string>& keys = {});
    // A button on the heading's line, opening the page's detail window.
    QPushButton* details(const QString& title, std::function<void()> press);
    QWidget* switchRow(const QString& label, bool on, std::function<void(bool)> change);
    QWidget* pickerRow(const QString& label, const QStringList& titles, int index, std::function<void(int)> change);
    QPushButton* buttonRow(const QString& label, const QString& title, const QString& id, std::function<void()> press);
    // A row with any control on the right (several, in `controls`, left to right).
    void row(const QString& label, const std::vector<QWidget*>& controls);
    void note(const QString& text, bool warning = false);
    void detail(const QString& label, const QString& value);
    void separator();
    QPushButton* button(const QString& title, const QString& id, std::function<void()> press);
    static QWidget* keycaps(const std::vector<std::string>& keys, double opacity = 1.0);
    QWidget* add(QWidget* widget);

    // Builds the page again after the current event (the control that asked may be deleted).
    void rebuild();
    // The same, for a control's handler to keep.
    const std::function<void()>& rebuilder() const { return rebuildSoon_; }
    QWidget* content() const { return content_; }

private:
    std::function<void()> rebuildSoon_;
    QWidget* content_;
    QVBoxLayout* layout_;
    QHBoxLayout* headingLine_ = nullptr;
};

// The key names of the shortcut stored for `actionId` when it is bound to that action; empty otherwise.
std::vector<std::string> boundKeyNames(const SettingsRuntime& settings, const std::string& actionId);

}  // namespace settings::ui
