/*
 * Pastes into another process in one of two ways: by invoking its Paste menu item over AT-SPI, or
 * by typing a key chord through XTest. The menu way walks from the desktop to the application with
 * the wanted pid, then to its menu bar and items, and picks an item by its parsed key binding. It
 * returns false when nothing was pressed, which leaves the caller free to post the keystroke. The
 * chord depends on the application's desktop entry and window class. Both ways look the
 * application up by pid through the same window model.
 */
#include "platform/linux/X11ApplicationPaste.h"

#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/linux/AtspiAccessibility.h"
#include "platform/linux/DesktopFiles.h"

#ifdef BRISKLET_HAVE_ATSPI
#include <atspi/atspi.h>
#endif

namespace platform::linux_desktop {

namespace {

// Takes each char as unsigned, since tolower is undefined for negative values, which bytes above
// 0x7F would be where char is signed.
std::string lowercase(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

#ifdef BRISKLET_HAVE_ATSPI
// Holds one reference of a GLib object.
struct Ref {
    explicit Ref(void* o = nullptr) : object(o) {}
    Ref(const Ref&) = delete;
    // Emptying the source keeps the reference from being dropped twice; returning a Ref from the
    // searches below relies on this.
    Ref(Ref&& other) noexcept : object(other.object) { other.object = nullptr; }
    ~Ref() {
        if (object) g_object_unref(object);
    }
    template <typename T>
    T* as() const { return static_cast<T*>(object); }
    void* object;
};

// Gives an empty Ref when the call fails, so callers test `object` before using it.
Ref child(AtspiAccessible* parent, int index) {
    GError* error = nullptr;
    auto* c = atspi_accessible_get_child_at_index(parent, index, &error);
    if (error) g_error_free(error);
    return Ref(c);
}

// A failed call counts as no children, so the loops over them simply do not run.
int childCount(AtspiAccessible* a) {
    GError* error = nullptr;
    int n = atspi_accessible_get_child_count(a, &error);
    if (error) {
        g_error_free(error);
        return 0;
    }
    return std::min(n, 200);  // a runaway tree is not searched to its end
}

AtspiRole roleOf(AtspiAccessible* a) {
    GError* error = nullptr;
    auto role = atspi_accessible_get_role(a, &error);
    if (error) {
        g_error_free(error);
        return ATSPI_ROLE_INVALID;
    }
    return role;
}

// The first menu bar below `a`, at most a few levels down (windows, panes).
Ref findMenuBar(AtspiAccessible* a, int depth) {
    // The application is searched at depth 0 and the last level at depth 4, so a menu bar may lie
    // up to five levels below it.
    if (depth > 4) return Ref();
    int n = childCount(a);
    for (int i = 0; i < n; ++i) {
        Ref c = child(a, i);
        if (!c.object) continue;
        // Each child is tested before its own subtree is entered, and siblings follow after that:
        // the search goes depth first.
        if (roleOf(c.as<AtspiAccessible>()) == ATSPI_ROLE_MENU_BAR) return c;
        if (Ref found = findMenuBar(c.as<AtspiAccessible>(), depth + 1); found.object) return found;
    }
    return Ref();
}

// Reads the binding of action 0, the same action pressPasteMenuItem later invokes.
std::optional<std::string> keyBindingOf(AtspiAccessible* item) {
    Ref action(atspi_accessible_get_action_iface(item));
    if (!action.object) return std::nullopt;
    GError* error = nullptr;
    gchar* binding = atspi_action_get_key_binding(action.as<AtspiAction>(), 0, &error);
    if (error) g_error_free(error);
    if (!binding) return std::nullopt;
    std::string out(binding);
    g_free(binding);
    return out;
}

bool enabled(AtspiAccessible* item) {
    Ref states(atspi_accessible_get_state_set(item));
    if (!states.object) return false;
    // Either state is enough, so an item that reports just one of the two still counts as usable.
    return atspi_state_set_contains(states.as<AtspiStateSet>(), ATSPI_STATE_ENABLED) ||
           atspi_state_set_contains(states.as<AtspiStateSet>(), ATSPI_STATE_SENSITIVE);
}
#endif

}  // namespace

// Reads modifiers from the left until a part is left that is neither "<...>" nor followed by "+"
// and more text; that part is the key. For "_Edit;<Primary>v" the text becomes "<primary>v",
// control is set, the key is "v" and the result is paste. "Ctrl+Shift+V" sets control and shift
// and gives terminalPaste.
PasteBinding pasteBindingOf(std::string_view keyBinding) {
    // GTK gives "mnemonic;path;accelerator": the accelerator is the last part.
    auto semicolon = keyBinding.rfind(';');
    std::string text = lowercase(semicolon == std::string_view::npos ? keyBinding : keyBinding.substr(semicolon + 1));
    if (text.empty()) return PasteBinding::none;
    bool control = false, shift = false, other = false;
    std::string key;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '<') {
            auto end = text.find('>', i);
            // A bracket that never closes makes the whole binding unreadable, not a binding with
            // fewer modifiers.
            if (end == std::string::npos) return PasteBinding::none;
            auto mod = text.substr(i + 1, end - i - 1);
            if (mod == "control" || mod == "ctrl" || mod == "primary") control = true;
            else if (mod == "shift") shift = true;
            else other = true;
            i = end + 1;
            continue;
        }
        auto plus = text.find('+', i);
        // A plus at the very end is the key itself: in "ctrl++" the first one ends the modifier
        // and the second is left as the key.
        if (plus != std::string::npos && plus + 1 < text.size()) {
            auto mod = text.substr(i, plus - i);
            if (mod == "ctrl" || mod == "control") control = true;
            else if (mod == "shift") shift = true;
            else other = true;
            i = plus + 1;
            continue;
        }
        key = text.substr(i);
        break;
    }
    // An unknown modifier rules the item out, so "<control><alt>v" is not taken for Paste.
    if (key != "v" || !control || other) return PasteBinding::none;
    return shift ? PasteBinding::terminalPaste : PasteBinding::paste;
}

namespace {
std::optional<DesktopEntry> entryOf(const std::string& bundleId) {
    // A slash would make the identifier a path and lead the lookup away from the application
    // folders.
    if (bundleId.empty() || bundleId.find('/') != std::string::npos) return std::nullopt;
    // The first folder that has a readable entry wins, so the order of applicationFolders()
    // decides between duplicates.
    for (const auto& folder : applicationFolders())
        if (auto entry = readDesktopEntry(folder / (bundleId + ".desktop"))) return entry;
    return std::nullopt;
}
}  // namespace

bool isTerminalEmulator(const std::string& bundleId) {
    auto entry = entryOf(bundleId);
    return entry && entry->terminal;
}

// The window class is tested before the terminal category, as a listed terminal would otherwise
// get Ctrl+Shift+V. An entry with wmClass "XTerm" becomes "xterm" and gives shiftInsert. Without
// an entry, or with an empty wmClass, the identifier itself is compared; an unlisted application
// without an entry gets Ctrl+V.
PasteKeys pasteKeysFor(const std::string& bundleId) {
    // Terminals whose Shift+Insert pastes PRIMARY and which bind no key to CLIPBOARD, by
    // window class (lower case).
    static constexpr std::string_view kPrimaryOnly[] = {"xterm", "uxterm", "rxvt", "urxvt", "aterm", "eterm"};
    auto entry = entryOf(bundleId);
    auto klass = lowercase(entry && !entry->wmClass.empty() ? entry->wmClass : bundleId);
    if (std::ranges::find(kPrimaryOnly, klass) != std::end(kPrimaryOnly)) return PasteKeys::shiftInsert;
    return entry && entry->terminal ? PasteKeys::ctrlShiftV : PasteKeys::ctrlV;
}

// Checks for XTest before the window model is opened, since the keystroke way cannot work without
// it. On failure the result is null, and `problem` may be null if the caller wants no reason.
std::unique_ptr<X11ApplicationPaste> X11ApplicationPaste::open(std::string* problem) {
    auto x = XcbSession::open(problem);
    if (!x) return nullptr;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(x->connection(), &xcb_test_id);
    if (!ext || !ext->present) {
        if (problem) *problem = "the X server has no XTest extension";
        return nullptr;
    }
    auto model = X11WindowModel::open();
    if (!model) {
        if (problem) *problem = "cannot open the X11 display";
        return nullptr;
    }
    return std::unique_ptr<X11ApplicationPaste>(new X11ApplicationPaste(std::move(x), std::move(model)));
}

// `x` is copied into x_, not moved, because windows_ and apps_ take it too. They use *model_, the
// member, as the parameter is empty by then; model_ must therefore stay declared before them.
X11ApplicationPaste::X11ApplicationPaste(std::shared_ptr<XcbSession> x, std::unique_ptr<X11WindowModel> model)
    : x_(x), model_(std::move(model)), windows_(x, *model_), apps_(x, windows_, *model_) {}

X11ApplicationPaste::~X11ApplicationPaste() = default;

std::optional<Pid> X11ApplicationPaste::frontmostPid() {
    auto front = apps_.frontmost();
    return front ? std::optional<Pid>(front->pid) : std::nullopt;
}

// False for a pid the window model does not know.
bool X11ApplicationPaste::terminal(Pid pid) {
    auto app = apps_.app(pid);
    return app && isTerminalEmulator(app->bundleId);
}

bool X11ApplicationPaste::menusReachableHere() { return AtspiAccessibility::busReached(); }

bool X11ApplicationPaste::pressPasteMenuItem(Pid pid) {
#ifdef BRISKLET_HAVE_ATSPI
    // The inserter's thread connects libatspi; until it has, or without a bus, the keys paste.
    if (!menusReachable()) return false;
    // The inserter's thread uses the same library, with time-outs of its own.
    std::lock_guard lock(atspiLock());
    // Sets the limit for each single call; a search makes many calls, so the whole may take longer
    // than this.
    atspi_set_timeout(static_cast<gint>(kAccessibilityTimeout.count()), -1);
    Ref desktop(atspi_get_desktop(0));
    if (!desktop.object) return false;
    bool isTerminal = terminal(pid);
    int apps = childCount(desktop.as<AtspiAccessible>());
    for (int a = 0; a < apps; ++a) {
        Ref app = child(desktop.as<AtspiAccessible>(), a);
        if (!app.object) continue;
        GError* error = nullptr;
        auto appPid = atspi_accessible_get_process_id(app.as<AtspiAccessible>(), &error);
        // One application that does not answer is passed over, so it cannot end the search for the
        // others.
        if (error) {
            g_error_free(error);
            continue;
        }
        if (static_cast<Pid>(appPid) != pid) continue;
        Ref bar = findMenuBar(app.as<AtspiAccessible>(), 0);
        // The pid has matched, so the search ends here either way: other applications are not
        // tried.
        if (!bar.object) return false;
        int menus = childCount(bar.as<AtspiAccessible>());
        // Edit is usually the second menu (after File): look there first, then in the others.
        std::vector<int> order;
        // With three menus the order is 1, 0, 2; with a single menu it is just 0.
        if (menus > 1) order.push_back(1);
        for (int m = 0; m < menus; ++m)
            if (m != 1) order.push_back(m);
        for (int m : order) {
            Ref menu = child(bar.as<AtspiAccessible>(), m);
            if (!menu.object) continue;
            int items = childCount(menu.as<AtspiAccessible>());
            for (int i = 0; i < items; ++i) {
                Ref item = child(menu.as<AtspiAccessible>(), i);
                if (!item.object) continue;
                auto binding = keyBindingOf(item.as<AtspiAccessible>());
                if (!binding) continue;
                auto kind = pasteBindingOf(*binding);
                // Ctrl+Shift+V counts as Paste only in a terminal; elsewhere the search goes on to
                // later items. A terminal's item bound to plain Ctrl+V is accepted as well.
                if (kind == PasteBinding::none || (kind == PasteBinding::terminalPaste && !isTerminal)) continue;
                // The first Paste item decides: a disabled one means the keys instead.
                if (!enabled(item.as<AtspiAccessible>())) return false;
                Ref action(atspi_accessible_get_action_iface(item.as<AtspiAccessible>()));
                if (!action.object) return false;
                GError* pressError = nullptr;
                bool pressed = atspi_action_do_action(action.as<AtspiAction>(), 0, &pressError);
                if (pressError) g_error_free(pressError);
                return pressed;
            }
        }
        return false;
    }
    return false;
#else
    return false;
#endif
}

void X11ApplicationPaste::postPasteKeystroke(Pid pid) {
    auto app = apps_.app(pid);
    // An application the model cannot find gets the most common chord.
    auto keys = app ? pasteKeysFor(app->bundleId) : PasteKeys::ctrlV;
    // Shift+Insert makes sense only once PRIMARY holds the content, so the callback runs before
    // any key is typed. Without a callback, or when it returns false, the chord becomes
    // Ctrl+Shift+V.
    if (keys == PasteKeys::shiftInsert && !(offerAsPrimary_ && offerAsPrimary_())) keys = PasteKeys::ctrlShiftV;

    auto* c = x_->connection();
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    if (!symbols) return;
    // Takes the first key that carries the symbol, or 0 when no key does; the returned array is
    // ours to free.
    auto keycodeOf = [&](xcb_keysym_t sym) -> xcb_keycode_t {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, sym);
        xcb_keycode_t code = codes ? codes[0] : 0;
        std::free(codes);
        return code;
    };
    // The key that gives "v" in the current layout, wherever it sits.
    xcb_keycode_t v = keycodeOf(XK_v), control = keycodeOf(XK_Control_L), shift = keycodeOf(XK_Shift_L),
                  insert = keycodeOf(XK_Insert);
    xcb_key_symbols_free(symbols);
    std::vector<xcb_keycode_t> chord;
    switch (keys) {
    case PasteKeys::ctrlV: chord = {control, v}; break;
    case PasteKeys::ctrlShiftV: chord = {control, shift, v}; break;
    case PasteKeys::shiftInsert: chord = {shift, insert}; break;
    }
    // A chord with a missing key is not typed at all: a lone modifier or a bare "v" would do
    // something else in the application.
    if (std::ranges::find(chord, xcb_keycode_t{0}) != chord.end()) return;
    auto press = [&](xcb_keycode_t code, bool down) {
        xcb_test_fake_input(c, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, x_->root(), 0, 0, 0);
    };
    // Modifiers stand first in the chord and are released last: control, shift, v go down, then v,
    // shift, control come up.
    for (auto code : chord) press(code, true);
    xcb_flush(c);
    // The presses are flushed before this pause, otherwise they would wait in the buffer and reach
    // the server together with the releases.
    std::this_thread::sleep_for(kKeyGap);
    for (auto it = chord.rbegin(); it != chord.rend(); ++it) press(*it, false);
    xcb_flush(c);
    // Wait until the server has taken the keys, so they are not lost if we quit right away.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

}  // namespace platform::linux_desktop
