#pragma once
// The "Timers and rules" page: start a session for a duration, until a time or while work
// runs; edit the automatic rules; set the Keep Awake options. It stores nothing itself:
// every control writes into the rules engine's options or the session policy.
#include <QToolButton>
#include <QWidget>

#include "awake/ui/AwakePageContext.h"

class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QButtonGroup;
class QCheckBox;

namespace awake::ui {

class AwakeSettingsPage final : public QWidget {
    Q_OBJECT
public:
    explicit AwakeSettingsPage(AwakePageContext context, QWidget* parent = nullptr);
    ~AwakeSettingsPage() override;
    void refresh();
    void selectTab(int index);

    QLineEdit* minutesField() const { return minutes_; }

private:
    QWidget* startTab();
    QWidget* durationSection(QWidget* parent);
    QWidget* untilSection(QWidget* parent);
    QWidget* workSection(QWidget* parent);
    QWidget* optionsTab();
    QWidget* powerSection(QWidget* parent);
    QWidget* traySection(QWidget* parent);
    QWidget* shortcutsSection(QWidget* parent);
    // The options tab's writes: the rules' options, and the session policy (refreshed after).
    void editOptions(const std::function<void(AwakeOptions&)>& change);
    void editPolicy(const std::function<void(SessionPolicy&)>& change);
    // A check box the tab's refresh sets from `get`.
    QCheckBox* toggle(QWidget* parent, const char* title, std::function<bool()> get, std::function<void(bool)> set);
    void typedStart();
    // The engine's wall clock: the deadline field and the session's end read the same time.
    base::WallTime now() const;

    AwakePageContext context_;
    QLabel* summary_;
    QPushButton* endSession_;
    QButtonGroup* tabs_;
    QStackedWidget* stack_;
    QLineEdit* minutes_ = nullptr;
    QPushButton* typedStartButton_ = nullptr;
    QLabel* minutesCaption_ = nullptr;
    QDateTimeEdit* deadline_ = nullptr;
    QPushButton* deadlineStart_ = nullptr;
    QLabel* problem_ = nullptr;
    std::vector<std::function<void()>> optionRefreshers_;
    std::uint64_t policyObserver_ = 0;
};

// The pull-down "Until an app quits": lists the running applications each time it opens.
class AppWatchMenu final : public QToolButton {
    Q_OBJECT
public:
    AppWatchMenu(platform::Apps* apps, std::function<void(platform::Pid)> onSelect, QWidget* parent = nullptr);
    // Rebuilds the items as the menu opens.
    void rebuild();

private:
    platform::Apps* apps_;
    std::function<void(platform::Pid)> onSelect_;
};

}  // namespace awake::ui
