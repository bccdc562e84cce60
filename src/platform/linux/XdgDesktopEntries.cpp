/*
 * Writes the per-user files that let the desktop open Brisklet's links and start it at login. The
 * constructor prepares the executable's path for Exec lines, the entry and script methods turn it
 * into file texts, and installLinkHandler and setLaunchAtLogin put those on disk. Installation
 * compares texts first, so a repeated call leaves matching files untouched. The user's own choices
 * in mimeapps.list are kept: only schemes without a default are added.
 */
#include "platform/linux/XdgDesktopEntries.h"

#include <algorithm>
#include <array>
#include <optional>
#include <cstdlib>
#include <sstream>
#include <system_error>
#include <vector>

#include "base/AtomicFile.h"
#include "base/Log.h"
#include "base/Paths.h"

namespace platform::linux_desktop {

namespace {

// Both the MimeType list of the link entry and the defaults in mimeapps.list come from this array,
// so a scheme added here reaches both.
constexpr std::array<const char*, 3> kSchemes{"brisklet", "mossgrid", "larkspin"};
// Shared by the link entry, the autostart entry and the values in mimeapps.list, which must name
// the link entry's file exactly.
const std::string kFileName = std::string(base::kBundleIdentifier) + ".desktop";

std::filesystem::path xdgHome(const char* variable, const char* fallback) {
    // The base directory rules call for absolute paths, so a relative value such as "data" is
    // ignored and the fallback under HOME is used.
    if (const char* v = std::getenv(variable); v && *v == '/') return v;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "") / fallback;
}

// The Exec key's program argument. A path with characters the desktop entry format reserves
// is quoted, with those escaped; a plain path stays bare, as simple launchers (xdg-open
// without a desktop environment) split the line at spaces and take no quotes.
std::string execArgument(const std::string& path) {
    // '%' is not among these, as it needs doubling rather than quoting: /opt/a%b stays bare and
    // becomes /opt/a%%b, because a single '%' would start a field code such as %u.
    if (path.find_first_of(" \t\n\"'\\><~|&;$*?#()`") == std::string::npos) {
        std::string bare;
        for (char c : path) {
            if (c == '%') bare += '%';
            bare += c;
        }
        return bare;
    }
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    // The value is itself a string value, whose own escape is the backslash.
    std::string value;
    // This pass must come after the quoting, as it doubles the backslashes added there too:
    // /opt/a$b is first "/opt/a\$b" and is written as "/opt/a\\$b". The reader undoes the two
    // layers in the opposite order.
    for (char c : quoted) {
        if (c == '\\') value += '\\';
        value += c;
    }
    return value;
}

// Whether the simple launcher takes `path` as it is: one word, nothing to unquote.
bool plainWord(const std::string& path) { return path.find_first_of(" \t\n\"'\\><~|&;$*?#()`%") == std::string::npos; }

// `text` as one shell word.
std::string shellQuoted(const std::string& text) {
    // Within single quotes the shell treats all but the single quote literally, so each of those
    // closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string trim(const std::string& s) {
    // Dropping '\r' lets lines from a file with CRLF endings match their section names and keys.
    auto a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    auto b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

}  // namespace

XdgDesktopEntries::XdgDesktopEntries(std::string executable)
    : executable_(std::move(executable)), exec_(execArgument(executable_)) {}

std::filesystem::path XdgDesktopEntries::linkHandlerFile() {
    return xdgHome("XDG_DATA_HOME", ".local/share") / "applications" / kFileName;
}

std::filesystem::path XdgDesktopEntries::autostartFile() {
    return xdgHome("XDG_CONFIG_HOME", ".config") / "autostart" / kFileName;
}

std::filesystem::path XdgDesktopEntries::mimeAppsFile() { return xdgHome("XDG_CONFIG_HOME", ".config") / "mimeapps.list"; }

std::filesystem::path XdgDesktopEntries::linkLauncherFile() {
    return xdgHome("XDG_DATA_HOME", ".local/share") / "Brisklet" / "open-link";
}

std::string XdgDesktopEntries::linkLauncherScript() const {
    // "$@" passes the link on as one word whatever it contains. With all three streams on
    // /dev/null, the background program does not hold open a pipe that the caller may be reading
    // to its end.
    return "#!/bin/sh\n# Hands a link to Brisklet, starting it when it does not run, and returns at once.\n" +
           shellQuoted(executable_) + " \"$@\" </dev/null >/dev/null 2>&1 &\n";
}

std::string XdgDesktopEntries::linkHandlerEntry() const {
    std::string types;
    for (auto* s : kSchemes) types += std::string("x-scheme-handler/") + s + ";";
    // Where the launcher's own path cannot be one plain word, the entry starts the program itself.
    auto launcher = linkLauncherFile().string();
    // The fallback matters when, say, XDG_DATA_HOME contains a space: exec_ is already quoted for
    // the Exec key, while the launcher path would be split.
    auto exec = plainWord(launcher) ? launcher : exec_;
    return "[Desktop Entry]\nType=Application\nName=Brisklet\nComment=Opens Brisklet links\nExec=" + exec +
           " %u\nTerminal=false\nNoDisplay=true\nMimeType=" + types + "\n";
}

std::string XdgDesktopEntries::autostartEntry() const {
    // Autostart names the executable itself and passes no link, so the launcher script plays no
    // part here.
    return "[Desktop Entry]\nType=Application\nName=Brisklet\nComment=Starts Brisklet in the tray\nExec=" + exec_ +
           "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

// Works line by line, so comments, other sections and existing defaults keep their place. When
// every scheme is already named the input comes back unchanged, byte for byte, which
// installLinkHandler relies on to skip the write.
std::string XdgDesktopEntries::withSchemeDefaults(const std::string& list) {
    std::vector<std::string> lines;
    std::istringstream in(list);
    for (std::string line; std::getline(in, line);) lines.push_back(line);

    // Where [Default Applications] starts and ends, and which schemes it already names.
    std::optional<std::size_t> section;
    // The value lines.size() also means "not ended yet": the first header after the section
    // replaces it, and keys are collected only until then. A second [Default Applications] is not
    // searched.
    std::size_t end = lines.size();
    std::vector<std::string> named;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto t = trim(lines[i]);
        if (t.starts_with('[')) {
            if (section && end == lines.size()) end = i;
            if (t == "[Default Applications]" && !section) section = i;
            continue;
        }
        if (section && end == lines.size()) {
            auto eq = t.find('=');
            // The key alone counts, whatever its value, so a scheme the user gave to another
            // program is left with it.
            if (eq != std::string::npos) named.push_back(trim(t.substr(0, eq)));
        }
    }
    std::vector<std::string> added;
    for (auto* s : kSchemes) {
        auto key = std::string("x-scheme-handler/") + s;
        if (std::find(named.begin(), named.end(), key) == named.end()) added.push_back(key + "=" + kFileName);
    }
    if (added.empty()) return list;
    if (!section) {
        if (!lines.empty() && !trim(lines.back()).empty()) lines.push_back("");
        lines.push_back("[Default Applications]");
        end = lines.size();
    } else {
        // Before the blank lines that end the section.
        while (end > *section + 1 && trim(lines[end - 1]).empty()) --end;
    }
    // With a header at 0, one default at 1, a blank line at 2 and another header at 3, `end` has
    // moved from 3 back to 2, so the new lines follow the existing default and the blank still
    // separates the sections.
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(end), added.begin(), added.end());
    std::string out;
    for (auto& l : lines) out += l + "\n";
    return out;
}

// The order matters: script, then the entry that runs it, then the defaults that name the entry.
// Each early return keeps a later file from pointing at one that could not be written.
void XdgDesktopEntries::installLinkHandler() {
    auto launcher = linkLauncherFile();
    auto script = linkLauncherScript();
    // A missing script reads as no value, which differs from any text, so it is written as well.
    // It needs mode 0755 because the entry runs it directly.
    if (base::readFile(launcher) != script) {
        if (auto e = base::ensureDirectory(launcher.parent_path(), 0700)) {
            base::log("cannot register the link handler: {}", e->message);
            return;
        }
        if (auto e = base::writeFileAtomically(launcher, script, 0755)) {
            base::log("cannot register the link handler: {}", e->message);
            return;
        }
    }
    auto file = linkHandlerFile();
    auto wanted = linkHandlerEntry();
    if (base::readFile(file) != wanted) {
        if (auto e = base::ensureDirectory(file.parent_path(), 0755)) {
            base::log("cannot register the link handler: {}", e->message);
            return;
        }
        if (auto e = base::writeFileAtomically(file, wanted, 0644)) {
            base::log("cannot register the link handler: {}", e->message);
            return;
        }
    }
    // A missing list counts as empty, and withSchemeDefaults then starts one with just the section
    // and its defaults.
    auto list = base::readFile(mimeAppsFile()).value_or("");
    auto updated = withSchemeDefaults(list);
    if (updated == list) return;
    // The result is not checked here, as the write that follows fails and logs when the directory
    // is missing.
    base::ensureDirectory(mimeAppsFile().parent_path(), 0700);
    if (auto e = base::writeFileAtomically(mimeAppsFile(), updated, 0644))
        base::log("cannot make Brisklet the handler of its links: {}", e->message);
}

bool XdgDesktopEntries::launchesAtLogin() const {
    auto text = base::readFile(autostartFile());
    if (!text) return false;
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);) {
        auto t = trim(line);
        // The entry may be present and yet switched off by either key, so the file's existence
        // alone does not answer the question.
        if (t == "Hidden=true" || t == "X-GNOME-Autostart-enabled=false") return false;
    }
    return true;
}

// Returns the error text, or nothing on success. Switching on replaces the whole file, which also
// clears a Hidden=true left in it.
std::optional<std::string> XdgDesktopEntries::setLaunchAtLogin(bool on) {
    auto file = autostartFile();
    if (!on) {
        std::error_code ec;
        // Removing a file that is not there sets no error, so switching off twice succeeds.
        std::filesystem::remove(file, ec);
        if (ec) return "Cannot remove " + file.string() + ": " + ec.message();
        return std::nullopt;
    }
    if (auto e = base::ensureDirectory(file.parent_path(), 0700)) return e->message;
    if (auto e = base::writeFileAtomically(file, autostartEntry(), 0644)) return e->message;
    return std::nullopt;
}

}  // namespace platform::linux_desktop
