#pragma once
// The accessibility bus (AT-SPI) through libatspi, on a thread of its own that runs a GLib
// loop of its own: it hears the focus events of every application (remembering, per
// process, the element that took the focus; focus taken before it listened is looked up in
// the application's tree) and runs the jobs given to `perform`, so that
// libatspi is used from that one thread and never from the main thread, whose Qt loop
// may run GLib's default context. Each call is bounded by one second; after a call that
// ran out of time the rest of the job gets no answers at once, so an application that
// never answers costs a job about one second.
//
// The thread first looks for the bus and waits, bounded, for it to answer, before libatspi
// is given it: libatspi takes a missing bus for one and aborts, and waits for a silent one
// under a lock the main thread's own D-Bus connection needs. Without a bus it says so once
// in the log, and every element it is asked for is none.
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
    // Null only when built without libatspi; whether the bus is there is found later.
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
    // Whether libatspi is connected to the accessibility bus in this process: false while
    // the bus is still looked for and when there is none. Every user of libatspi asks this.
    static bool busReached();
    // Before the toolkit starts and before any thread: takes AT_SPI_BUS_ADDRESS out of the
    // environment when the bus it names does not answer within a second. The toolkit's own
    // bridge connects to that bus on the main thread and waits for it without a bound; the
    // bus is then missing for this program (and for what it starts).
    static void dropSilentBusFromEnvironment();

    struct Loop;

private:
    AtspiAccessibility();
    std::unique_ptr<Loop> loop_;
};

}  // namespace platform::linux_desktop
