#pragma once
// Other applications' text fields and menus as the accessibility bus shows them: the field
// that has the keyboard focus in a process, its selection and text, writing over the
// selection, and the items of its menu bar.
//
// Every call may block, each at most one second (an application that never answers is
// given up on), so they are made only from inside `perform`, which runs its job on the
// interface's own thread and never on the main thread. A call that fails, times out or
// finds the wrong kind of thing gives no value (or false).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Apps.h"

namespace platform {

// One element of another application's accessibility tree. Opaque: only the interface that
// gave it out reads it.
class AxElement {
public:
    virtual ~AxElement() = default;
    // Both stand for the same element of the same application.
    virtual bool same(const AxElement& other) const = 0;
};
using AxRef = std::shared_ptr<AxElement>;

// A stretch of a field's text in UTF-16 units, as the program measures text; the interface
// converts to and from what the bus counts in.
struct TextSpan {
    long location = 0, length = 0;
    bool operator==(const TextSpan&) const = default;
};

class Accessibility {
public:
    virtual ~Accessibility() = default;

    // Runs `job` on the interface's thread, after the jobs given before it.
    virtual void perform(std::function<void()> job) = 0;

    // The element of process `pid` that last took the keyboard focus (told by the bus's
    // focus events) and still has it; none when the process has no focused element.
    virtual AxRef focusedElement(Pid pid) = 0;
    // The process an element belongs to, as the bus reports it.
    virtual std::optional<Pid> processOf(const AxRef& element) = 0;

    // Text fields.
    // Whether the element's text can be edited, so that its selection can be replaced.
    virtual bool selectedTextSettable(const AxRef& element) = 0;
    // The selection, or the caret as an empty span.
    virtual std::optional<TextSpan> selectedRange(const AxRef& element) = 0;
    // The length of the whole text.
    virtual std::optional<long> characterCount(const AxRef& element) = 0;
    virtual std::optional<std::string> value(const AxRef& element) = 0;
    virtual std::optional<std::string> textInRange(const AxRef& element, TextSpan span) = 0;
    // Deletes the selection and puts `text` at the caret; false when the field refused.
    virtual bool setSelectedText(const AxRef& element, std::string_view text) = 0;

    // Menus.
    // The application's menu bar; none when it shows none on the bus.
    virtual AxRef menuBar(Pid pid) = 0;
    virtual std::vector<AxRef> children(const AxRef& element) = 0;
    // The items of the menu a menu-bar entry opens. Toolkits differ: Qt puts the menu itself
    // between the entry and its items, GTK lists the items right below the entry.
    virtual std::vector<AxRef> menuItems(const AxRef& barEntry) = 0;
    virtual std::optional<std::string> title(const AxRef& element) = 0;
    // Whether a menu item's accelerator is Ctrl+V with no other modifier.
    virtual bool hasPasteShortcut(const AxRef& element) = 0;
    virtual bool enabled(const AxRef& element) = 0;
    // Performs the element's default action (a menu item: chooses it).
    virtual bool press(const AxRef& element) = 0;
};

}  // namespace platform
