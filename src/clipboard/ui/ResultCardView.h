#pragma once
// The result card's window: a frameless window above everything, on every desktop
// (override-redirect), that never takes focus, in the bottom-right corner of the screen under
// the pointer. It draws the card's state and forwards clicks and the pointer's coming and going.
#include <QPointer>
#include <QWidget>

#include <memory>

#include "clipboard/ResultCard.h"

namespace clipboard::ui {

class ResultCardView final : public ResultCardWindow {
public:
    static constexpr QSize kTextSize{344, 156};
    static constexpr QSize kColorSize{344, 146};

    explicit ResultCardView(ResultCard& card);
    ~ResultCardView() override;
    void present() override;
    void refresh() override;
    void hide() override;

    QWidget* window() const { return window_; }

private:
    void build();

    ResultCard& card_;
    QPointer<QWidget> window_;
};

}  // namespace clipboard::ui
