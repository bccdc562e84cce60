#pragma once
// The link review block as a widget: it draws the review's rows and forwards button presses,
// redrawing whenever the pending request changes while it is shown. It closes its window
// once nothing is pending, since the window holds nothing else.
#include <QWidget>
#include <optional>

#include "app/LinkReview.h"

class QVBoxLayout;

namespace app::ui {

class LinkReviewView : public QWidget {
public:
    LinkReviewView(PendingLinkRequest& pending, const LinkReview& review, QWidget* parent = nullptr);
    ~LinkReviewView() override;

    // Draws the rows as they read now.
    void redraw();
    // Set inside a window that shows more than the review: once nothing is pending the review
    // only hides.
    void keepWindow() { keepWindow_ = true; }

protected:
    // It follows the request only while shown: a closed window's view may be deleted late.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void stopObserving();

    PendingLinkRequest& pending_;
    const LinkReview& review_;
    std::optional<PendingLinkRequest::ObserverId> observer_;
    QVBoxLayout* rows_;
    bool keepWindow_ = false;
};

}  // namespace app::ui
