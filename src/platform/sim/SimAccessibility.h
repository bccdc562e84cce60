/*
 * Answers accessibility calls straight from SimAxNode trees that hang off two public maps, focused
 * and menuBars, keyed by process. The bus hands nodes out as AxRef and casts them back in at(), so
 * the references passed in must be SimAxNode objects. Null references and switched-off properties
 * give the empty or false answer instead of failing. Nothing is locked, so nodes, maps and
 * counters belong to one thread at a time.
 */
#pragma once
// The simulated accessibility bus: a tree of elements the test builds, each with a process,
// a title, a text with its selection (in UTF-16 units), menu flags and the failures a test
// wants. Jobs run at once on the caller's thread; tests read what was written and pressed.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/Utf8.h"
#include "platform/Accessibility.h"

namespace platform::sim {

struct SimAxNode final : AxElement {
    // Identity, not content: two nodes with equal titles and texts are still different elements.
    bool same(const AxElement& other) const override { return this == &other; }

    Pid pid = 0;
    std::optional<std::string> title;
    std::vector<std::shared_ptr<SimAxNode>> children;
    // Menus: a menu (the list an entry opens) or an item.
    bool isMenu = false;
    // Stands for the shortcut itself and is independent of the title, so an item can have either
    // one without the other.
    bool pasteShortcut = false;
    bool enabled = true;
    int presses = 0;
    // Text fields.
    bool editable = false;
    std::u16string text;
    // Location and length count units of `text`, so a character beyond U+FFFF takes two. It has to
    // lie within the text, as setSelectedText replaces at this location.
    TextSpan selection;
    // Each flag fails one query only: selectedRange, characterCount, value and textInRange in this
    // order. The data stays in place and writes still work.
    bool selectionReadable = true, countReadable = true, valueReadable = true, rangesReadable = true;
    // The write returns false and is not recorded in `writes`, unlike an ignored one, which is
    // recorded and returns true.
    bool refusesWrites = false;
    bool ignoresWrites = false;  // accepts a write and changes nothing
    std::vector<std::string> writes;

    static std::u16string utf16(std::string_view s) {
        std::u16string out;
        while (!s.empty()) {
            auto [n, cp] = base::decodeUtf8(s);
            s.remove_prefix(n);
            // Undecodable input becomes U+FFFD. The loop ends only because decodeUtf8 reports how
            // many bytes to drop, which must be at least one.
            char32_t c = cp.value_or(0xFFFD);
            if (c >= 0x10000) {
                // U+1F600 less 0x10000 is 0xF600; its upper ten bits give 0xD83D and its lower ten
                // 0xDE00.
                out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
                out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                out += static_cast<char16_t>(c);
            }
        }
        return out;
    }
    static std::string utf8(std::u16string_view s) {
        std::string out;
        for (std::size_t i = 0; i < s.size(); ++i) {
            char32_t c = s[i];
            // Joins a pair back into one code point and uses up the second unit: 0xD83D 0xDE00
            // gives 0x1F600 again. A high surrogate at the very end, as when a span cuts a pair,
            // has no partner and is passed on alone.
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size()) c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
            base::appendUtf8(out, c);
        }
        return out;
    }
    std::string textUtf8() const { return utf8(text); }
    // `caret` is in UTF-16 units and is not clamped: setText("abc", 3) puts it at the end. Earlier
    // `writes` are kept.
    void setText(std::string_view s, long caret) {
        text = utf16(s);
        selection = {caret, 0};
    }
};

class SimAccessibility final : public Accessibility {
public:
    using Node = std::shared_ptr<SimAxNode>;

    static Node node(Pid pid, std::optional<std::string> title = std::nullopt) {
        auto n = std::make_shared<SimAxNode>();
        n->pid = pid;
        n->title = std::move(title);
        return n;
    }
    static Node item(Pid pid, std::optional<std::string> title, bool pasteShortcut = false) {
        auto n = node(pid, std::move(title));
        n->pasteShortcut = pasteShortcut;
        return n;
    }
    // A menu-bar entry holding one menu with these items (as Qt shows it).
    static Node menu(Pid pid, std::optional<std::string> title, std::vector<Node> items) {
        auto entry = node(pid, std::move(title));
        auto list = node(pid);
        list->isMenu = true;
        list->children = std::move(items);
        entry->children.push_back(list);
        return entry;
    }
    // A menu-bar entry with these items right below it (as GTK shows it).
    static Node flatMenu(Pid pid, std::optional<std::string> title, std::vector<Node> items) {
        auto entry = node(pid, std::move(title));
        entry->children = std::move(items);
        return entry;
    }

    // The job has finished by the time this returns, so its effects can be checked right away.
    void perform(std::function<void()> job) override { job(); }

    // A process without an entry in `focused` has no focused element.
    AxRef focusedElement(Pid pid) override {
        ++calls;
        auto it = focused.find(pid);
        return it == focused.end() ? nullptr : it->second;
    }
    std::optional<Pid> processOf(const AxRef& e) override {
        ++calls;
        return e ? std::optional<Pid>(at(e).pid) : std::nullopt;
    }
    bool selectedTextSettable(const AxRef& e) override {
        ++calls;
        // refusesWrites does not show here, so a field can look settable and still turn the write
        // down.
        return e && at(e).editable;
    }
    std::optional<TextSpan> selectedRange(const AxRef& e) override {
        ++calls;
        if (!e || !at(e).selectionReadable) return std::nullopt;
        return at(e).selection;
    }
    std::optional<long> characterCount(const AxRef& e) override {
        ++calls;
        if (!e || !at(e).countReadable) return std::nullopt;
        // Counted in UTF-16 units like the selection, so the two can be compared directly.
        return static_cast<long>(at(e).text.size());
    }
    std::optional<std::string> value(const AxRef& e) override {
        ++calls;
        // Counts attempts, including those that find the value unreadable.
        ++valueReads;
        if (!e || !at(e).valueReadable) return std::nullopt;
        return at(e).textUtf8();
    }
    std::optional<std::string> textInRange(const AxRef& e, TextSpan span) override {
        ++calls;
        if (!e || !at(e).rangesReadable) return std::nullopt;
        auto& t = at(e).text;
        // A location right at the end is allowed and gives an empty string. A length past the end
        // is cut by substr: in "hello" a span of 10 from 3 gives "lo".
        if (span.location < 0 || span.length < 0 || span.location > static_cast<long>(t.size())) return std::nullopt;
        return SimAxNode::utf8(std::u16string_view(t).substr(span.location, span.length));
    }
    bool setSelectedText(const AxRef& e, std::string_view text) override {
        ++calls;
        if (!e || !at(e).editable || at(e).refusesWrites) return false;
        auto& n = at(e);
        // Recorded before ignoresWrites is looked at, so a test can see a write that was accepted
        // without effect.
        n.writes.emplace_back(text);
        if (n.ignoresWrites) return true;
        auto inserted = SimAxNode::utf16(text);
        // Replaces the selection, or inserts at the caret when its length is 0. In "hello world"
        // with 5 selected from 6, writing "all" gives "hello all" and leaves the caret at 9.
        n.text.replace(n.selection.location, n.selection.length, inserted);
        n.selection = {n.selection.location + static_cast<long>(inserted.size()), 0};
        return true;
    }

    AxRef menuBar(Pid pid) override {
        ++calls;
        auto it = menuBars.find(pid);
        return it == menuBars.end() ? nullptr : it->second;
    }
    std::vector<AxRef> children(const AxRef& e) override {
        ++calls;
        if (!e) return {};
        return {at(e).children.begin(), at(e).children.end()};
    }
    std::vector<AxRef> menuItems(const AxRef& e) override {
        ++calls;
        if (!e) return {};
        const auto& below = at(e).children;
        // Only a single child marked isMenu is unwrapped, so both menu shapes give the same list.
        // An entry whose one child is a plain item returns that item.
        if (below.size() == 1 && below.front()->isMenu) return {below.front()->children.begin(), below.front()->children.end()};
        return {below.begin(), below.end()};
    }
    std::optional<std::string> title(const AxRef& e) override {
        ++calls;
        return e ? at(e).title : std::nullopt;
    }
    bool hasPasteShortcut(const AxRef& e) override {
        ++calls;
        return e && at(e).pasteShortcut;
    }
    bool enabled(const AxRef& e) override {
        ++calls;
        return e && at(e).enabled;
    }
    bool press(const AxRef& e) override {
        ++calls;
        if (!e) return false;
        // A disabled item counts the press and returns true as well, so callers have to ask
        // enabled() first.
        ++at(e).presses;
        return true;
    }

    std::map<Pid, Node> focused;
    std::map<Pid, Node> menuBars;
    // Goes up on every query, write and press, including those given a null reference; perform
    // does not count.
    int calls = 0;
    int valueReads = 0;

private:
    // The cast is unchecked and the reference is dereferenced, so callers test for null before
    // they get here.
    static SimAxNode& at(const AxRef& e) { return static_cast<SimAxNode&>(*e); }
};

}  // namespace platform::sim
