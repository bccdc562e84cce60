#pragma once
// The Cmd-Q guard: holds a Cmd-Q back until it has been held for 0.6 s (hold mode) or
// swallows it (block mode), with a message capsule near the bottom of the screen.
// Applications on the exclusion list get their Cmd-Q untouched.
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "base/Defaults.h"
#include "base/Scheduler.h"
#include "platform/Apps.h"
#include "platform/KeyboardTap.h"
#include "platform/PointerWatch.h"
#include "platform/Screens.h"

namespace switcher {

using platform::KeyCode;
using platform::ModifierFlags;
using platform::Pid;

// What the capsule's view draws.
class CapsuleView {
public:
    virtual ~CapsuleView() = default;
    // The size the message needs on one line, before the minimums.
    virtual base::Size fittingSize(const std::string& message, const std::string& symbol) = 0;
    virtual void present(const std::string& message, const std::string& symbol, const base::Rect& frame) = 0;
    virtual void dismiss() = 0;
};

class QuitGuardHUD {
public:
    // The capsule goes on the screen under the pointer; without `pointer`, on the first screen.
    QuitGuardHUD(base::Scheduler& scheduler, platform::Screens& screens, platform::PointerWatch* pointer)
        : scheduler_(scheduler), screens_(screens), pointer_(pointer) {}
    void setView(CapsuleView* view) { view_ = view; }

    void show(const std::string& message, const std::string& symbol, std::optional<double> autoHideAfter);
    void hide();
    void scheduleHide(double seconds);

    bool visible() const { return visible_; }
    const std::string& message() const { return message_; }
    base::Rect frame() const { return frame_; }
    bool hidePending() const { return hideTask_.pending(); }

    // Where a capsule of `size` goes on a screen with this visible frame (top-left).
    static base::Rect placement(base::Size size, const base::Rect& visibleFrame);

private:
    base::Scheduler& scheduler_;
    platform::Screens& screens_;
    platform::PointerWatch* pointer_;
    CapsuleView* view_ = nullptr;
    bool visible_ = false;
    std::string message_;
    base::Rect frame_;
    base::ScheduledTask hideTask_;
};

class QuitGuard {
public:
    enum class Mode { hold, block };
    struct Idle {
        friend bool operator==(const Idle&, const Idle&) = default;
    };
    struct Blocking {
        KeyCode code;
        friend bool operator==(const Blocking&, const Blocking&) = default;
    };
    struct Holding {
        KeyCode code;
        std::optional<Pid> pid;
        double startedAt;
        friend bool operator==(const Holding&, const Holding&) = default;
    };
    struct Completed {
        KeyCode code;
        friend bool operator==(const Completed&, const Completed&) = default;
    };
    using State = std::variant<Blocking, Holding, Completed, Idle>;

    // The platform interfaces the guard uses.
    struct Needs {
        platform::Apps& apps;
        platform::Screens& screens;
        // Absent: Command cannot be seen still held, so a hold ends without quitting.
        platform::KeyboardTap* keyboardTap = nullptr;
        // Absent: the capsule shows on the first screen.
        platform::PointerWatch* pointer = nullptr;
    };

    // `terminateApp` asks a process to quit; by default another application is asked
    // through `apps` and this program through `quitProgram`.
    QuitGuard(base::Scheduler& scheduler, base::Defaults& defaults, Needs needs,
              std::function<void(Pid)> terminateApp = {});

    bool isEnabled() const;
    Mode mode() const;
    void setMode(Mode mode);
    void reset();
    bool isExcluded(const std::optional<std::string>& bundleId) const;

    // True to swallow the key. `event` carries the typed characters and the repeat flag.
    bool keyDown(KeyCode code, ModifierFlags flags, const platform::KeyEvent* event);
    bool keyUp(KeyCode code);

    const State& state() const { return state_; }
    QuitGuardHUD& hud() { return hud_; }
    std::string excludedText() const;
    void setExcludedText(const std::string& text);

    // Quits this program (its own Cmd-Q after a hold).
    std::function<void()> quitProgram;
    // Called after the mode or the exclusions changed.
    std::function<void()> onChange;

private:
    void completeHold(KeyCode code, std::optional<Pid> target);
    void scheduleHoldCompletion(KeyCode code, std::optional<Pid> target);
    double now() const;

    base::Scheduler& scheduler_;
    base::Defaults& defaults_;
    Needs needs_;
    std::function<void(Pid)> terminateApp_;
    State state_ = Idle{};
    base::ScheduledTask holdTimer_;
    QuitGuardHUD hud_;
};

// An exclusion list: bundle identifiers separated by commas or white space; empty items
// dropped; the first spelling of a repeated identifier (ignoring case) kept.
std::vector<std::string> parseExclusionList(const std::string& text);

}  // namespace switcher
