#pragma once
// The accessibility bus (AT-SPI) through libatspi, on a thread of its own that runs a GLib
// loop of its own: it hears the focus events of every application (remembering, per
// process, the element that took the focus) and runs the jobs given to `perform`, so that
// libatspi is used from that one thread and never from the main thread, whose Qt loop
// may run GLib's default context. Each call is bounded by one second; after a call that
// ran out of time the rest of the job gets no answers at once, so an application that
// never answers costs a job about one second.
//
// Offsets on the bus count characters (code points); the program counts UTF-16 units:
// the conversion happens here.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/Accessibility.h"

namespace platform::linux_desktop {

// The lock every user of libatspi in the process holds while it calls it.
std::recursive_mutex& atspiLock();

// The UTF-16 length of the first `characters` code points of `utf8` (all of it when shorter).
long utf16Units(std::string_view utf8, long characters);
// The code point index at UTF-16 offset `units` of `utf8` (a split pair counts as passed).
long characterIndex(std::string_view utf8, long units);

class AtspiAccessibility final : public Accessibility {
public:
    // Null when there is no session bus to find the accessibility bus on.
    static std::unique_ptr<AtspiAccessibility> open(std::string* problem);
    ~AtspiAccessibility() override;

    static constexpr int kTimeoutMs = 1000;

    void perform(std::function<void()> job) override;
    AxRef focusedElement(Pid pid) override;
    std::optional<Pid> processOf(const AxRef& element) override;
    bool selectedTextSettable(const AxRef& element) override;
    std::optional<TextSpan> selectedRange(const AxRef& element) override;
    std::optional<long> characterCount(const AxRef& element) override;
    std::optional<std::string> value(const AxRef& element) override;
    std::optional<std::string> textInRange(const AxRef& element, TextSpan span) override;
    bool setSelectedText(const AxRef& element, std::string_view text) override;
    AxRef menuBar(Pid pid) override;
    std::vector<AxRef> children(const AxRef& element) override;
    std::vector<AxRef> menuItems(const AxRef& barEntry) override;
    std::optional<std::string> title(const AxRef& element) override;
    bool hasPasteShortcut(const AxRef& element) override;
    bool enabled(const AxRef& element) override;
    bool press(const AxRef& element) override;

    // Whether the thread has reached the bus and listens to focus events (tests wait for it).
    bool listening() const;

    struct Loop;

private:
    AtspiAccessibility();
    std::unique_ptr<Loop> loop_;
};

}  // namespace platform::linux_desktop
