/*
 * Shows the rows of the link review as labels and buttons, and rebuilds them all whenever the
 * pending request changes. It observes the request only while shown; a button runs its row's
 * action, and once no rows are left the view hides itself or closes its window.
 */
#include "app/ui/LinkReviewView.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace app::ui {

LinkReviewView::LinkReviewView(PendingLinkRequest& pending, const LinkReview& review, QWidget* parent)
    : QWidget(parent), pending_(pending), review_(review) {
    setObjectName(QStringLiteral("LinkReview"));
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QString::fromUtf8(LinkReview::kHeading), this);
    auto font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    layout->addWidget(heading);
    rows_ = new QVBoxLayout;
    layout->addLayout(rows_);
    layout->addStretch(1);
    redraw();
}

LinkReviewView::~LinkReviewView() { stopObserving(); }

void LinkReviewView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Registers only once however often the view is shown. The redraw after it catches changes
    // made while it was hidden.
    if (!observer_) observer_ = pending_.observe([this] { redraw(); });
    redraw();
}

void LinkReviewView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    stopObserving();
}

// Can be called repeatedly: the hide event and the destructor may both come here.
void LinkReviewView::stopObserving() {
    if (observer_) pending_.unobserve(*observer_);
    observer_.reset();
}

void LinkReviewView::redraw() {
    while (auto* item = rows_->takeAt(0)) {
        if (auto* w = item->widget()) {
            w->hide();
            // Deletion is deferred because a press can lead back here while the button's own click
            // is still being handled.
            w->deleteLater();
        }
        delete item;
    }
    auto rows = review_.rows();
    // In this case only the view goes away and the window around it stays.
    if (rows.empty() && isVisible() && keepWindow_) {
        hide();
        return;
    }
    if (rows.empty() && isVisible()) {
        // A button press cleared the request; the window closes after the press has returned.
        QTimer::singleShot(0, this, [this, self = QPointer<QWidget>(window())] {
            // A request that came in meanwhile keeps the window.
            if (self && !pending_.current()) self->close();
        });
        return;
    }
    for (auto& row : rows) {
        auto text = QString::fromStdString(row.text);
        if (!row.button) {
            auto* label = new QLabel(text, this);
            label->setWordWrap(true);
            rows_->addWidget(label);
            continue;
        }
        auto* button = new QPushButton(text, this);
        button->setObjectName(text);
        button->setEnabled(row.enabled);
        // The action is copied into the connection, since `rows` ends with this call.
        connect(button, &QPushButton::clicked, this, [press = row.press] {
            if (press) press();
        });
        rows_->addWidget(button, 0, Qt::AlignLeft);
    }
}

}  // namespace app::ui
