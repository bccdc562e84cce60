#pragma once
// The card that shows what a screen tool copied: the text with Paste Now and Copy Again, or
// the colour with a chip per format. It stays 5.5 s, as long as the pointer rests on it, and
// 2.8 s after the pointer leaves. Every write from the card is adopted by the history as the
// program's own, so the watcher never records it again under the application in front.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/Scheduler.h"
#include "clipboard/ScreenTools.h"
#include "platform/Apps.h"
#include "platform/Pasteboard.h"
#include "platform/Trust.h"

namespace clipboard {

class ClipboardHistory;
class ClipboardPaster;

// The window that draws the card (the Qt view); it reads the card when told.
class ResultCardWindow {
public:
    virtual ~ResultCardWindow() = default;
    virtual void present() = 0;  // a new card: placed and shown
    virtual void refresh() = 0;  // the shown card changed
    virtual void hide() = 0;
};

struct ResultCardNeeds {
    base::Scheduler& scheduler;
    platform::Pasteboard& pasteboard;
    platform::Apps& apps;
    const platform::Trust* trust = nullptr;
    std::function<ClipboardHistory*()> history;
    std::function<ClipboardPaster*()> paster;
};

class ResultCard {
public:
    static constexpr base::Duration kShownFor = std::chrono::milliseconds(5500);
    static constexpr base::Duration kAfterHover = std::chrono::milliseconds(2800);
    static constexpr base::Duration kPasteDelay = std::chrono::milliseconds(80);

    explicit ResultCard(ResultCardNeeds needs);
    ~ResultCard();
    void setWindow(std::unique_ptr<ResultCardWindow> window) { window_ = std::move(window); }

    void show(const ScreenResult& result);
    void dismiss();
    void hover(bool inside);
    void pasteNow();
    void copyAgain();
    void chooseFormat(ColorFormat format);

    // What the window draws.
    bool shown() const { return shown_; }
    const ScreenResult& result() const { return result_; }
    bool canPasteDirectly() const;
    bool copiedAgain() const { return copiedAgain_; }
    ColorFormat activeFormat() const { return active_; }
    std::string activeValue() const;
    // "3 words, 20 chars".
    std::string countLine() const;

private:
    void write(const std::string& text, bool record);
    void scheduleDismiss(base::Duration after);

    ResultCardNeeds needs_;
    std::unique_ptr<ResultCardWindow> window_;
    ScreenResult result_;
    bool shown_ = false;
    bool hovered_ = false;
    bool copiedAgain_ = false;
    ColorFormat active_ = ColorFormat::Hex;
    std::optional<base::TaskId> dismissTask_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace clipboard
