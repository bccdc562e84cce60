#pragma once
// The updates view and the feedback form in their detail windows, behind a header without Qt.
#include <functional>
#include <memory>
#include <string>

namespace settings::ui {
class Details;
}

namespace updates {
class UpdateChecker;
class FeedbackForm;
}  // namespace updates

namespace updates::ui {

struct UpdatesViewsNeeds {
    UpdateChecker& checker;
    settings::ui::Details& details;
    // A fresh feedback form with all its defaults, one for each opening.
    std::function<std::unique_ptr<FeedbackForm>()> makeFeedbackForm;
    std::function<std::string()> diagnostics;
    // Puts text on the clipboard; false when it could not.
    std::function<bool(const std::string&)> copyText;
    // Opens a web or mail address with the desktop's handler; empty: the desktop's default.
    std::function<void(const std::string&)> openAddress = {};
};

class UpdatesViews {
public:
    explicit UpdatesViews(UpdatesViewsNeeds needs);
    ~UpdatesViews();
    UpdatesViews(const UpdatesViews&) = delete;
    UpdatesViews& operator=(const UpdatesViews&) = delete;

    // Each opening builds a new view in the one window of its title.
    void showUpdates();
    void showFeedback();

    // What the open views keep of this, so that they outlive it safely.
    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace updates::ui
