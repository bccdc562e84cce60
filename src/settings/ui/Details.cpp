/*
 * Keeps a map from title to open window. show() reuses the window of its title or creates one;
 * closing a window takes it out of the map, and retire() then deletes it later, as it does a
 * replaced view. Both containers hold QPointers, which turn null when a widget is deleted
 * elsewhere.
 */
#include "settings/ui/Details.h"

#include <QCloseEvent>
#include <algorithm>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace settings::ui {

class DetailWindow final : public QWidget {
public:
    DetailWindow(Details& host, const QString& title) : host_(host), title_(title) {
        setWindowTitle(title);
        setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                       Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        resize(Details::kWidth, Details::kHeight);
        setMinimumSize(Details::kMinWidth, Details::kMinHeight);
    }
    void setContent(QWidget* view) {
        // Null on the first call, and also when the old view was already deleted by someone else.
        if (content_) {
            layout()->removeWidget(content_);
            content_->hide();
            content_->setParent(nullptr);
            host_.retire(content_);
        }
        content_ = view;
        layout()->addWidget(view);
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        if (event->isAccepted()) {
            // The title is released at once though the window lives a little longer, so a show()
            // in between makes a new window.
            host_.closed(title_, this);
            host_.retire(this);
        }
    }

private:
    Details& host_;
    QString title_;
    QPointer<QWidget> content_;
};

QWidget* Details::show(const QString& title, QWidget* view) {
    auto it = panels_.find(title);
    DetailWindow* window = it != panels_.end() ? static_cast<DetailWindow*>(it->second.data()) : nullptr;
    if (!window) {
        window = new DetailWindow(*this, title);
        window->setContent(view);
        if (auto* screen = QGuiApplication::primaryScreen()) {
            // Each window opened while others are open steps down and to the right of the
            // centre, so none hides another whole.
            auto area = screen->availableGeometry();
            // Counted before this window is entered in the map, so the first one gets step 0 and
            // sits in the centre.
            int open = static_cast<int>(openCount());
            // On a 1920 by 1040 area the smaller spare side is 450, giving 450 / 2 / 28 = 8 steps
            // before the cascade starts over. The floor of 4 keeps the divisor below positive on
            // small screens.
            int steps = std::max(4, std::min(area.width() - kWidth, area.height() - kHeight) / 2 / kCascade);
            int step = open % steps;
            window->move(area.center() - QPoint(kWidth / 2, kHeight / 2) + QPoint(step, step) * kCascade);
        }
        panels_[title] = window;
    } else {
        window->setContent(view);
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

QWidget* Details::window(const QString& title) const {
    auto it = panels_.find(title);
    return it == panels_.end() ? nullptr : it->second.data();
}

std::size_t Details::openCount() const {
    std::size_t n = 0;
    for (auto& [title, w] : panels_)
        if (w) ++n;
    return n;
}

void Details::closeAll() {
    // Works on a local copy, so the loop does not depend on panels_ while windows are destroyed.
    // Deleting a null pointer does nothing.
    auto windows = std::move(panels_);
    panels_.clear();
    for (auto& [title, w] : windows) delete w.data();
    auto retired = std::move(retired_);
    retired_.clear();
    for (auto& w : retired) delete w.data();
}

void Details::retire(QWidget* widget) {
    // Drops entries whose widgets are already gone, so the list does not grow with every replaced
    // view.
    std::erase_if(retired_, [](const QPointer<QWidget>& w) { return w.isNull(); });
    retired_.emplace_back(widget);
    widget->deleteLater();
}

void Details::closed(const QString& title, QWidget* window) {
    auto it = panels_.find(title);
    // The pointer is compared too, so a window that no longer holds its title cannot remove its
    // successor.
    if (it != panels_.end() && it->second == window) panels_.erase(it);
}

}  // namespace settings::ui
