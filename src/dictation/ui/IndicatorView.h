#pragma once
// The dictation indicator: a small capsule that never takes focus, lets the pointer through
// and, left to itself by the window manager, shows on every desktop. Listening shows a dot, a
// nine-bar level meter, the time and "Esc"; transcribing "Transcribing…"; a flash its message
// alone for 1.8 s.
#include <memory>
#include <optional>
#include <string>

#include "base/Defaults.h"
#include "base/Scheduler.h"
#include "dictation/Dictation.h"

class QWidget;

namespace dictation::ui {

class IndicatorView final : public Indicator {
public:
    IndicatorView(base::Scheduler& scheduler, base::Defaults& defaults);
    ~IndicatorView() override;

    void showListening(double elapsed) override;
    void updateListening(double elapsed, std::optional<float> level) override;
    void showTranscribing() override;
    void flash(const std::string& message) override;
    void hide() override;
    void setHint(const std::string& text) override;

    // For tests: the window, and what it says.
    QWidget* window() const;
    std::string text() const;
    bool visible() const;

private:
    struct Widgets;
    void place();
    Widgets& widgets() const;
    base::Scheduler& scheduler_;
    base::Defaults& defaults_;
    mutable std::unique_ptr<Widgets> w_;
    base::ScheduledTask hideTask_;
};

}  // namespace dictation::ui
