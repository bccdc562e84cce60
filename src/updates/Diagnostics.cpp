/*
 * Turns a snapshot of facts into the report text, one labelled line after another. Switches become
 * fixed words chosen here, so a reader can compare two reports line by line; only the version,
 * system, machine and model title are copied in as given.
 */
#include "updates/Diagnostics.h"

#include <algorithm>
#include <cstdio>

namespace updates {

std::string diagnosticsReport(const DiagnosticsFacts& f) {
    auto allowed = [](bool on) { return on ? "allowed" : "not_granted"; };
    auto onOff = [](bool on) { return on ? "on" : "off"; };
    std::string tools;
    // A fixed order, whatever order the tools were switched on in.
    for (const char* name : {"clipboard", "shelf", "divider", "displays"}) {
        // Looks up known names in the list, not the reverse: an unknown name is never printed and
        // a repeated one appears once.
        if (std::ranges::find(f.enabledTools, name) == f.enabledTools.end()) continue;
        if (!tools.empty()) tools += ", ";
        tools += name;
    }
    std::string footprint = "unknown";
    // An unmeasured footprint stays "unknown" rather than reading as zero. A megabyte is 1048576
    // bytes here, so 157286400 prints as "150.0 MB".
    if (f.footprintBytes) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(*f.footprintBytes) / 1048576.0);
        footprint = text;
    }
    std::string report = "Brisklet Diagnostics (redacted)";
    report += "\nApp: " + f.version + " (build " + std::to_string(f.build) + ")";
    report += "\nLinux: " + f.system + " (" + f.machine + ")";
    report += std::string("\nAccessibility: ") + allowed(f.accessibilityAllowed);
    report += std::string("\nMicrophone: ") + allowed(f.microphoneAllowed);
    // The thumbnails setting counts only while the switcher is on.
    report += std::string("\nSwitcher: ") + (!f.switcherOn ? "system" : f.thumbnails ? "thumbnails" : "list");
    report += std::string("\nSnapping shortcuts: ") + onOff(f.snapShortcuts);
    report += std::string("\nBlock Super+Q: ") +
              (f.quitGuardOn ? std::string("on (") + (f.quitGuardMode == "block" ? "block" : "hold") + ")" : "off");
    report += std::string("\nDictation: ") + onOff(f.dictationOn) + " (model: " + f.modelTitle + ")";
    report += std::string("\nKeep Awake: ") + (f.keepAwakeActive ? "active" : "off");
    report += "\nEnabled tools: " + (tools.empty() ? std::string("none") : tools);
    report += "\nBound shortcuts: " + std::to_string(f.boundShortcuts);
    report += "\nMemory footprint: " + footprint;
    return report;
}

}  // namespace updates
