#pragma once
// Pasting into another application on X11: the application in front from EWMH, its Paste
// menu item through the accessibility bus (AT-SPI) where it exposes one, else the paste
// keys typed through XTest: Ctrl+V, Ctrl+Shift+V for terminal emulators (by the categories
// of their desktop file), or Shift+Insert for the terminals that paste only the PRIMARY
// selection, which then holds the same content. Used from the paste queue only.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ApplicationPaste.h"
#include "platform/linux/X11Windows.h"
#include "platform/linux/XcbSession.h"

namespace platform::linux_desktop {

// What a menu item's key binding text ("<Control>v", "Ctrl+V", "_Edit;<Primary>v") says.
enum class PasteBinding { none, paste, terminalPaste };
PasteBinding pasteBindingOf(std::string_view keyBinding);

// Whether the installed desktop file of an application puts it among terminal emulators.
bool isTerminalEmulator(const std::string& bundleId);

// The keys that paste into an application, by its identifier (desktop file or window class).
enum class PasteKeys { ctrlV, ctrlShiftV, shiftInsert };
PasteKeys pasteKeysFor(const std::string& bundleId);

class X11ApplicationPaste final : public ApplicationPaste {
public:
    static std::unique_ptr<X11ApplicationPaste> open(std::string* problem);
    ~X11ApplicationPaste() override;

    std::optional<Pid> frontmostPid() override;
    bool pressPasteMenuItem(Pid pid) override;
    void postPasteKeystroke(Pid pid) override;
    bool menusReachable() const override { return menusReachableHere(); }
    // Whether applications' Paste menu items can be reached on this desktop, before any is opened.
    static bool menusReachableHere();
    // Makes PRIMARY hold what the program offers on the pasteboard (before Shift+Insert);
    // false when it cannot. Absent: such terminals get Ctrl+Shift+V.
    void setOfferAsPrimary(std::function<bool()> offer) { offerAsPrimary_ = std::move(offer); }

    // The time between the key presses and their releases.
    static constexpr std::chrono::milliseconds kKeyGap{15};
    // How long one accessibility call may wait for the application.
    static constexpr std::chrono::milliseconds kAccessibilityTimeout{750};

private:
    X11ApplicationPaste(std::shared_ptr<XcbSession> x, std::unique_ptr<X11WindowModel> model);
    bool terminal(Pid pid);

    std::shared_ptr<XcbSession> x_;
    // The window model the front application is read from (its own connection).
    std::unique_ptr<X11WindowModel> model_;
    X11Windows windows_;
    X11Apps apps_;
    std::function<bool()> offerAsPrimary_;
};

}  // namespace platform::linux_desktop
