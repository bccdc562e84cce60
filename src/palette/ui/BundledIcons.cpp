/*
 * Looks up a small SVG by name and renders it into an icon. bundledIcon() is the way in; the
 * drawings sit in a constant map that its first call builds and later calls share. The picture
 * itself is decoded again on each call, so a caller that needs it often may want to keep the icon.
 */
#include "palette/ui/BundledIcons.h"

#include <QPixmap>
#include <map>

namespace palette::ui {

namespace {

// Kept in the code rather than as Qt resources: a resource registers itself when the program
// loads, and every executable linking the views (the command line too) would load Qt for it.
const std::map<std::string, const char*>& bundledSvgs() {
    // Built on first use, not at program start. The colours are fixed in the drawings, so these
    // icons do not follow the desktop's palette.
    static const std::map<std::string, const char*> svgs{
        {"action", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16"><circle cx="8" cy="8" r="6" fill="none" stroke="#6b7280"/><path d="M6.5 5l3.5 3-3.5 3" fill="none" stroke="#6b7280" stroke-linecap="round" stroke-linejoin="round"/></svg>)svg"},
        {"clipboard", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16"><rect x="3" y="2.5" width="10" height="12" rx="1.5" fill="none" stroke="#6b7280"/><rect x="5.5" y="1.5" width="5" height="2.5" rx="1" fill="#6b7280"/><path d="M5.5 7.5h5M5.5 10h5" stroke="#6b7280"/></svg>)svg"},
        {"display", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16"><rect x="1.5" y="2.5" width="13" height="9" rx="1.5" fill="none" stroke="#6b7280"/><path d="M5.5 14h5M8 11.5V14" stroke="#6b7280"/></svg>)svg"},
        {"timer", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16"><circle cx="8" cy="8.5" r="6" fill="none" stroke="#6b7280"/><path d="M8 5v3.5l2.5 1.5" fill="none" stroke="#6b7280" stroke-linecap="round"/></svg>)svg"},
        {"window", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16"><rect x="1.5" y="2.5" width="13" height="11" rx="2" fill="none" stroke="#6b7280"/><rect x="2.5" y="3.5" width="5.5" height="9" rx="1" fill="#6b7280"/></svg>)svg"},
    };
    return svgs;
}

}  // namespace

QIcon bundledIcon(const std::string& name) {
    auto found = bundledSvgs().find(name);
    if (found == bundledSvgs().end()) return {};
    QPixmap picture;
    // Decoding relies on Qt's SVG image support at run time. Where that is absent the load fails,
    // and the caller gets the same null icon as for an unknown name.
    if (!picture.loadFromData(QByteArray(found->second), "SVG")) return {};
    return QIcon(picture);
}

}  // namespace palette::ui
