#include "switcher/QuitGuard.h"
#include "settings/QuitGuardSettings.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace switcher {

namespace {
constexpr double kHoldSeconds = 0.6;
constexpr double kBlockMessageSeconds = 1.1;
constexpr double kEarlyReleaseHideSeconds = 0.55;
constexpr const char* kSymbol = "hand.raised.fill";

std::string lowerCased(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::optional<KeyCode> codeOf(const QuitGuard::State& s) {
    return std::visit(
        [](auto& v) -> std::optional<KeyCode> {
            if constexpr (requires { v.code; })
                return v.code;
            else
                return std::nullopt;
        },
        s);
}
}  // namespace

std::vector<std::string> parseExclusionList(const std::string& text) {
    std::vector<std::string> out;
    std::string item;
    auto flush = [&] {
        if (!item.empty()) {
            auto l = lowerCased(item);
            if (std::ranges::none_of(out, [&](const std::string& o) { return lowerCased(o) == l; })) out.push_back(item);
        }
        item.clear();
    };
    for (char c : text) {
        if (c == ',' || std::isspace(static_cast<unsigned char>(c)))
            flush();
        else
            item += c;
    }
    flush();
    return out;
}

base::Rect QuitGuardHUD::placement(base::Size size, const base::Rect& v) {
    double lift = std::max(v.height * 0.12, 56.0);
    return {v.x + (v.width - size.width) / 2, v.y + v.height - lift - size.height, size.width, size.height};
}

void QuitGuardHUD::show(const std::string& message, const std::string& symbol, std::optional<double> autoHideAfter) {
    hideTask_.cancel();
    base::Size fitting = view_ ? view_->fittingSize(message, symbol) : base::Size{0, 0};
    base::Size size{std::max(std::ceil(fitting.width), 180.0), std::max(std::ceil(fitting.height), 36.0)};
    auto screens = screens_.screens();
    auto pointer = pointer_ ? pointer_->location() : base::Point{0, 0};
    const platform::Screen* screen = nullptr;
    for (auto& s : screens)
        if (s.frame.x <= pointer.x && pointer.x < s.frame.x + s.frame.width && s.frame.y <= pointer.y &&
            pointer.y < s.frame.y + s.frame.height) {
            screen = &s;
            break;
        }
    if (!screen && !screens.empty()) screen = &screens.front();
    if (screen) frame_ = placement(size, screen->visibleFrame);
    visible_ = true;
    message_ = message;
    if (view_) view_->present(message, symbol, frame_);
    if (autoHideAfter) scheduleHide(*autoHideAfter);
}

void QuitGuardHUD::hide() {
    hideTask_.cancel();
    if (visible_ && view_) view_->dismiss();
    visible_ = false;
}

void QuitGuardHUD::scheduleHide(double seconds) {
    hideTask_.after(scheduler_, std::chrono::milliseconds(static_cast<long>(seconds * 1000)), [this] { hide(); });
}

QuitGuard::QuitGuard(base::Scheduler& scheduler, base::Defaults& defaults, Needs needs,
                     std::function<void(Pid)> terminateApp)
    : scheduler_(scheduler), defaults_(defaults), needs_(needs), terminateApp_(std::move(terminateApp)),
      hud_(scheduler, needs.screens, needs.pointer) {
    if (!terminateApp_)
        terminateApp_ = [this](Pid pid) {
            if (pid == needs_.apps.currentProcess()) {
                if (quitProgram) quitProgram();
            } else {
                needs_.apps.terminate(pid);
            }
        };
}

double QuitGuard::now() const { return base::seconds(scheduler_.now().time_since_epoch()); }

bool QuitGuard::isEnabled() const { return defaults_.get(settings::kBlockCmdQ); }

QuitGuard::Mode QuitGuard::mode() const {
    return defaults_.get(settings::kQuitGuardMode) == "block" ? Mode::block : Mode::hold;
}

void QuitGuard::setMode(Mode m) {
    defaults_.set(settings::kQuitGuardMode, m == Mode::block ? "block" : "hold");
    reset();
    if (onChange) onChange();
}

std::string QuitGuard::excludedText() const { return defaults_.get(settings::kQuitGuardExcluded); }

void QuitGuard::setExcludedText(const std::string& text) {
    defaults_.set(settings::kQuitGuardExcluded, text);
    if (onChange) onChange();
}

void QuitGuard::reset() {
    state_ = Idle{};
    holdTimer_.cancel();
    hud_.hide();
}

bool QuitGuard::isExcluded(const std::optional<std::string>& bundleId) const {
    if (!bundleId || bundleId->empty()) return false;
    auto wanted = lowerCased(*bundleId);
    for (auto& id : parseExclusionList(excludedText()))
        if (lowerCased(id) == wanted) return true;
    return false;
}

bool QuitGuard::keyDown(KeyCode code, ModifierFlags flags, const platform::KeyEvent* event) {
    std::string characters = event ? event->characters : std::string();
    bool repeated = event && event->autorepeat;
    auto front = needs_.apps.frontmost();
    double t = now();

    if (!isEnabled()) {
        reset();
        return false;
    }
    bool commandOnly = (flags & platform::modifier::relevantMask) == platform::modifier::command;
    bool isCmdQ = commandOnly && (characters.empty() ? code == platform::key::q : lowerCased(characters) == "q");
    if (!isCmdQ) {
        if (!std::holds_alternative<Idle>(state_) && codeOf(state_) == code) reset();
        return false;
    }
    if (auto* c = std::get_if<Completed>(&state_); c && c->code == code) {
        // The repeats of the press that just quit must not quit the next application.
        if (repeated) return true;
        state_ = Idle{};
    }
    if (isExcluded(front ? std::optional(front->bundleId) : std::nullopt)) {
        reset();
        return false;
    }
    std::string name = front && !front->name.empty() ? front->name : "this app";
    std::optional<Pid> frontPid = front ? std::optional(front->pid) : std::nullopt;

    if (mode() == Mode::block) {
        state_ = Blocking{code};
        if (!repeated) hud_.show("Super+Q blocked for " + name, kSymbol, kBlockMessageSeconds);
        return true;
    }
    if (auto* h = std::get_if<Holding>(&state_); h && h->code == code) {
        if (t - h->startedAt >= kHoldSeconds) completeHold(code, h->pid ? h->pid : frontPid);
        return true;
    }
    if (repeated) return true;
    state_ = Holding{code, frontPid, t};
    hud_.show("Hold Super+Q to quit " + name, kSymbol, std::nullopt);
    scheduleHoldCompletion(code, frontPid);
    return true;
}

void QuitGuard::scheduleHoldCompletion(KeyCode code, std::optional<Pid> target) {
    holdTimer_.after(scheduler_, std::chrono::milliseconds(600), [this, code, target] {
        auto* h = std::get_if<Holding>(&state_);
        if (!h || h->code != code) return;
        auto flags = needs_.keyboardTap ? needs_.keyboardTap->currentFlags() : 0;
        if (flags & platform::modifier::command)
            completeHold(code, h->pid ? h->pid : target);
        else
            reset();
    });
}

void QuitGuard::completeHold(KeyCode code, std::optional<Pid> target) {
    holdTimer_.cancel();
    state_ = Completed{code};
    hud_.hide();
    if (target) terminateApp_(*target);
}

bool QuitGuard::keyUp(KeyCode code) {
    if (auto* h = std::get_if<Holding>(&state_); h && h->code == code) {
        holdTimer_.cancel();
        state_ = Idle{};
        hud_.scheduleHide(kEarlyReleaseHideSeconds);
        return true;
    }
    if (auto* b = std::get_if<Blocking>(&state_); b && b->code == code) {
        state_ = Idle{};
        return true;
    }
    if (auto* c = std::get_if<Completed>(&state_); c && c->code == code) {
        state_ = Idle{};
        return true;
    }
    return false;
}

}  // namespace switcher
