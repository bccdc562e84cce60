#pragma once
// Views the program makes the first time they are used rather than at its start: the
// switcher's panel and capsule and the palette's window and notice are built behind these,
// so a start builds none of their windows. Each forwards to the view its factory makes.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "palette/Controller.h"
#include "palette/Notice.h"
#include "switcher/QuitGuard.h"
#include "switcher/SwitcherPanel.h"

namespace app {

template <typename View>
class LazyView {
public:
    explicit LazyView(std::function<std::unique_ptr<View>()> make) : make_(std::move(make)) {}
    bool made() const { return view_ != nullptr; }

protected:
    View& view() {
        if (!view_) view_ = make_();
        return *view_;
    }
    // Nothing to undo on a view never made.
    View* madeView() const { return view_.get(); }

private:
    std::function<std::unique_ptr<View>()> make_;
    std::unique_ptr<View> view_;
};

// The switcher's panel view registers itself with its model when made, so later calls reach
// it directly; the first goes through here.
class LazySwitcherPanelView final : public switcher::PanelView, public LazyView<switcher::PanelView> {
public:
    using LazyView::LazyView;
    void present(const switcher::PanelContent& content, bool fadeIn) override { view().present(content, fadeIn); }
    void showSelection(int selected, std::optional<int> hovered, const std::string& counter) override {
        view().showSelection(selected, hovered, counter);
    }
    void showThumbnail(int index, const std::shared_ptr<const switcher::Image>& image) override {
        view().showThumbnail(index, image);
    }
    void orderOut() override {
        if (auto* v = madeView()) v->orderOut();
    }
};

class LazyCapsuleView final : public switcher::CapsuleView, public LazyView<switcher::CapsuleView> {
public:
    using LazyView::LazyView;
    base::Size fittingSize(const std::string& message, const std::string& symbol) override {
        return view().fittingSize(message, symbol);
    }
    void present(const std::string& message, const std::string& symbol, const base::Rect& frame) override {
        view().present(message, symbol, frame);
    }
    void dismiss() override {
        if (auto* v = madeView()) v->dismiss();
    }
};

class LazyPalettePanelView final : public palette::PanelView, public LazyView<palette::PanelView> {
public:
    using LazyView::LazyView;
    void show(const base::Rect& frame) override { view().show(frame); }
    void refresh() override {
        if (auto* v = madeView()) v->refresh();
    }
    void hide() override {
        if (auto* v = madeView()) v->hide();
    }
    void raise() override {
        if (auto* v = madeView()) v->raise();
    }
};

class LazyNoticeView final : public palette::NoticeView, public LazyView<palette::NoticeView> {
public:
    using LazyView::LazyView;
    base::Size fittingSize(const std::string& message) override { return view().fittingSize(message); }
    void present(const std::string& message, const base::Rect& frame) override { view().present(message, frame); }
    void dismiss() override {
        if (auto* v = madeView()) v->dismiss();
    }
};

}  // namespace app
