// Row and tile icons: a theme name when the desktop's icon theme has one, the bundled image
// on a desktop whose theme has none.
#include <gtest/gtest.h>

#include <QIcon>
#include <QPixmap>

#include "palette/Symbols.h"
#include "palette/ui/PaletteWindow.h"
#include "support/QtTestApp.h"

namespace {

// No icon theme at all, for the length of one test.
struct WithoutIconTheme {
    QString theme = QIcon::themeName(), fallback = QIcon::fallbackThemeName();
    QStringList paths = QIcon::themeSearchPaths();
    WithoutIconTheme() {
        QIcon::setThemeSearchPaths({});
        QIcon::setThemeName("brisklet-no-such-theme");
        QIcon::setFallbackThemeName("brisklet-no-such-theme");
    }
    ~WithoutIconTheme() {
        QIcon::setThemeSearchPaths(paths);
        QIcon::setThemeName(theme);
        QIcon::setFallbackThemeName(fallback);
    }
};

TEST(PaletteSymbols, EverySymbolHasABundledImageWhenTheThemeHasNone) {
    testing_support::qtApp();
    WithoutIconTheme none;
    // Tiles, inline entries, window actions, a family member, a theme name and nothing.
    for (const char* symbol :
         {"text.viewfinder", "eyedropper", "doc.on.clipboard", "photo.stack", "cup.and.saucer.fill",
          "equal.circle.fill", "moon.fill", "sun.max.fill", "rectangle.lefthalf.filled", "rectangle.split.2x1",
          "clock.badge.checkmark", "text.alignleft", "preferences-system", "no.such.symbol", ""}) {
        EXPECT_FALSE(palette::ui::iconForSymbol(symbol).pixmap(20, 20).isNull()) << '"' << symbol << '"';
    }
}

TEST(PaletteSymbols, ThemeNamesComeFirstAndTheSymbolItselfLast) {
    auto snap = palette::symbolIcon("rectangle.lefthalf.filled");
    ASSERT_FALSE(snap.themeNames.empty());
    EXPECT_EQ(snap.themeNames.front(), "view-split-left-right");
    EXPECT_EQ(snap.themeNames.back(), "rectangle.lefthalf.filled");
    EXPECT_EQ(snap.bundled, "window");
    // A symbol that is a theme name already is tried as it is.
    EXPECT_EQ(palette::symbolIcon("preferences-system").themeNames,
              (std::vector<std::string>{"preferences-system"}));
    EXPECT_EQ(palette::symbolIcon("rectangle.split.2x1").bundled, "window");
}

}  // namespace
