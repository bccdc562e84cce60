#pragma once
// The "Energy use" page: what keeps the computer awake now, a 60-second measurement of
// this program's own process, and the energy options of the session policy.
#include <QWidget>
#include <optional>

#include "awake/ProcessUsage.h"
#include "awake/ui/AwakePageContext.h"
#include "base/Scheduler.h"

class QFormLayout;
class QLabel;
class QPushButton;

namespace awake::ui {

class EnergySettingsPage final : public QWidget {
    Q_OBJECT
public:
    EnergySettingsPage(AwakePageContext context, base::Scheduler& scheduler, QWidget* parent = nullptr);
    ~EnergySettingsPage() override;

    void start();
    void cancel();
    void refresh();
    bool measuring() const { return measuring_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    // The page's three sections, top to bottom.
    QWidget* makeSleepSection();
    QWidget* makeMeasureSection();
    QWidget* makeConserveSection();
    void finish();

    AwakePageContext context_;
    base::Scheduler& scheduler_;
    std::optional<UsageDelta> result_;
    bool measuring_ = false;
    std::optional<base::WallTime> startedAt_;
    bool failure_ = false;
    std::optional<std::string> sleepWarning_;
    std::optional<base::WallTime> taken_;
    std::optional<UsageSample> first_;
    base::ScheduledTask job_;

    QLabel* summary_;
    QPushButton* endSession_;
    std::vector<std::pair<std::string, QLabel*>> assertionRows_;
    QPushButton* measure_;
    QLabel* time_;
    QLabel* progress_;
    QLabel* failureText_;
    QLabel* warningText_;
    QWidget* resultBox_;
    QFormLayout* resultRows_;
    std::vector<std::function<void()>> refreshers_;
};

}  // namespace awake::ui
