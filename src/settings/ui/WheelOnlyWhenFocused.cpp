#include "settings/ui/WheelOnlyWhenFocused.h"

#include <QEvent>
#include <QObject>
#include <QWidget>

namespace settings::ui {
namespace {

class UnfocusedWheelPasser final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return false;
        auto* control = static_cast<QWidget*>(watched);
        if (control->hasFocus()) return false;
        // Ignored, the event climbs to the control's parents: the scroll area takes it.
        event->ignore();
        return true;
    }
};

}  // namespace

void takeWheelOnlyWhenFocused(QWidget* control) {
    static UnfocusedWheelPasser passer;
    // Not WheelFocus: the wheel must not give the focus it then acts on.
    control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(&passer);
}

}  // namespace settings::ui
