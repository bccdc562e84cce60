/*
 * Shows the layout entries as a modal Qt menu at the pointer and returns the id of the chosen one,
 * which travels through the menu as the action's data.
 */
#include "settings/ui/LayoutMenuPresenter.h"
#include "settings/ui/PlainText.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>

namespace settings::ui {

std::optional<std::string> QtLayoutMenuPresenter::popUp(const std::vector<LayoutMenuEntry>& entries) {
    // A QMenu is a widget and needs a QApplication; under any other application object nothing is
    // shown.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return std::nullopt;
    QMenu menu;
    for (const auto& entry : entries) {
        if (entry.separator) {
            menu.addSeparator();
            continue;
        }
        auto* action = menu.addAction(literalTitle(entry.title));
        action->setData(QString::fromStdString(entry.id));
    }
    // Blocks while the menu is open; the chosen item is applied before popup() returns.
    auto* chosen = menu.exec(QCursor::pos());
    // exec() gives null when the menu is dismissed without a choice.
    if (!chosen || !chosen->data().canConvert<QString>()) return std::nullopt;
    return chosen->data().toString().toStdString();
}

}  // namespace settings::ui
