/*
 * Builds the plain Qt pieces of the Keep Awake pages and ties a page's redraw to the rules engine.
 */
#include "awake/ui/AwakeWidgets.h"

#include <QPointer>

namespace awake::ui {

// Callers fetch the layout back with layout() and cast it to QVBoxLayout, so its type must stay.
QGroupBox* section(const QString& title, QWidget* parent) {
    auto* box = new QGroupBox(title, parent);
    new QVBoxLayout(box);
    return box;
}

QLabel* note(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

QLabel* warning(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color: #d9822b;"));
    return l;
}

// `rules` must outlive `owner`: the destroyed handler still calls unobserve through the captured
// reference.
void followRules(QObject* owner, AwakeRules& rules, std::function<void()> redraw) {
    auto id = rules.observe([guard = QPointer<QObject>(owner), redraw] {
        if (guard) redraw();
    });
    QObject::connect(owner, &QObject::destroyed, [&rules, id] { rules.unobserve(id); });
}

}  // namespace awake::ui
