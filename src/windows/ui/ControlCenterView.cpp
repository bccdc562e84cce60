/*
 * Draws a tray popup from the state its controller presents and returns the clicks to that
 * controller. Each opening registers a close and a redraw callback, and hiding or destroying the
 * view ends that opening by its number. Drawing has two levels: redraw() swaps the whole body when
 * setup becomes done or undone, and otherwise refreshDashboard() updates the widgets already
 * there. dashboard() must run before refreshDashboard(), since it creates the column, tile grid
 * and strip the refresh writes into. The lists of drawn banners, tiles and pills belong to the
 * current body and are emptied when it is replaced.
 */
#include "windows/ui/ControlCenterView.h"

#include <QApplication>
#include <QColor>
#include <QGridLayout>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

namespace windows::ui {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Flat buttons, styled by their callers as rows, pills and chips.
QPushButton* ccButton(const QString& name, const QString& text, std::function<void()> click, const QString& icon = {}) {
    // The button starts without a parent; the layout it is added to hands it to the widget that
    // layout serves, which then deletes it. Callers that set a style sheet of their own replace
    // the one given here whole, padding included.
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    // Sized by their text, not by the style's minimum push-button width.
    b->setStyleSheet(QStringLiteral("QPushButton { padding: 3px 6px; border: none; }"));
    // An empty icon name leaves the button with text alone.
    if (!icon.isEmpty()) b->setIcon(QIcon::fromTheme(icon));
    // A click may rebuild the content this button sits in; the old content goes with deleteLater.
    QObject::connect(b, &QPushButton::clicked, b, [click = std::move(click)] { click(); });
    return b;
}

QLabel* ccLabel(const QString& text, const char* style = nullptr) {
    auto* l = new QLabel(text);
    if (style) l->setStyleSheet(QString::fromLatin1(style));
    return l;
}

// Installs the row as the layout of parent, so a widget can go through here only once. Margins
// start at zero; the strips and the capture banner set their own afterwards.
QHBoxLayout* ccRow(QWidget* parent, int spacing) {
    auto* row = new QHBoxLayout(parent);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

// The selector matches the object name, not the class, so labels and buttons inside a strip don't
// pick up its border and background.
const char* kStripStyle =
    "QFrame#strip { background: rgba(128,128,128,12%); border: 1px solid rgba(128,128,128,20%); border-radius: 10px; }";

QString bannerName(windows::BannerKind kind) {
    // Without a default case a compiler can warn when a kind is added but not named here; the
    // empty name below covers values outside the enumeration.
    switch (kind) {
        case BannerKind::meeting: return QStringLiteral("banner.meeting");
        case BannerKind::windowControl: return QStringLiteral("banner.windowControl");
        case BannerKind::capture: return QStringLiteral("banner.capture");
        case BannerKind::update: return QStringLiteral("banner.update");
    }
    return {};
}

// Each tile's colour, the system's standard one of its name: Keep Awake orange, Dictation
// indigo, the Super+Q guard green, the tray divider teal.
QColor tileTint(TileKind kind) {
    switch (kind) {
        case TileKind::awake: return QColor(255, 149, 0);
        case TileKind::dictation: return QColor(88, 86, 214);
        case TileKind::quitGuard: return QColor(52, 199, 89);
        case TileKind::divider: return QColor(48, 176, 199);
    }
    // A kind without a case above gets the Keep Awake orange.
    return QColor(255, 149, 0);
}

QString tileStyle(TileKind kind) {
    auto tint = tileTint(kind);
    // Only the opacity varies: for the orange tile rgba(33) gives "rgba(255,149,0,33%)". The last
    // percent sign in the pattern has no digit behind it, so arg() leaves it as text.
    auto rgba = [&](int percent) {
        return QStringLiteral("rgba(%1,%2,%3,%4%)").arg(tint.red()).arg(tint.green()).arg(tint.blue()).arg(percent);
    };
    // A checked tile keeps the radius and padding of the plain one and changes only colours: its
    // own tint at 33% for the fill and at 60% for the border.
    return QStringLiteral("QToolButton { border: 1px solid rgba(128,128,128,22%); border-radius: 12px; "
                          "padding: 9px 10px; text-align: left; background: rgba(128,128,128,12%); }"
                          "QToolButton:checked { background: %1; border: 1px solid %2; }")
        .arg(rgba(33), rgba(60));
}

QString tileName(TileKind kind) {
    switch (kind) {
        case TileKind::awake: return QStringLiteral("tile.awake");
        case TileKind::dictation: return QStringLiteral("tile.dictation");
        case TileKind::quitGuard: return QStringLiteral("tile.quitGuard");
        case TileKind::divider: return QStringLiteral("tile.divider");
    }
    return {};
}

}  // namespace

// A name found in the map becomes its theme icon, as "sun.max" becomes "display-brightness". Any
// other name comes back unchanged, so a caller can pass a theme icon's own name.
QString ControlCenterView::themeIcon(const std::string& symbol) {
    static const std::map<std::string, const char*> names{
        {"cup.and.saucer", "weather-clear-night"},
        {"cup.and.saucer.fill", "weather-clear"},
        {"waveform", "audio-input-microphone"},
        {"hand.raised.fill", "process-stop"},
        {"eye.slash.fill", "view-conceal"},
        {"menubar.arrow.up.rectangle", "view-restore"},
        {"text.viewfinder", "edit-find"},
        {"eyedropper", "color-select"},
        {"doc.on.clipboard", "edit-paste"},
        {"tray.and.arrow.down", "folder-download"},
        {"photo.stack", "image-x-generic"},
        {"sun.max", "display-brightness"},
        {"rectangle.lefthalf.filled", "go-previous"},
        {"rectangle.righthalf.filled", "go-next"},
        {"arrow.up.left.and.arrow.down.right", "view-fullscreen"},
        {"display.2", "video-display"},
    };
    auto it = names.find(symbol);
    return it == names.end() ? qs(symbol) : QString::fromLatin1(it->second);
}

// outer_ has to exist before open(), because the controller may ask for a redraw during opened()
// and redraw() adds the body to outer_. The controller is held by reference and must outlive the
// view, whose destructor still calls it.
ControlCenterView::ControlCenterView(ControlCenterController& controller, QWidget* parent)
    : QFrame(parent), controller_(controller) {
    setObjectName(QStringLiteral("controlCenter"));
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    // The click outside that closes the popup is not handed on: a click on the tray icon
    // closes the dashboard instead of opening it again.
    setAttribute(Qt::WA_NoMouseReplay);
    setFrameShape(QFrame::StyledPanel);
    // With the width fixed, adjustSize() in redraw() changes only the height.
    setFixedWidth(kControlCenterWidth);
    outer_ = new QVBoxLayout(this);
    outer_->setContentsMargins(14, 14, 14, 14);
    open();
}

// hideEvent() can't report the close from here on: once the base class destructors run, virtual
// calls no longer reach this class. A view destroyed while open therefore ends its opening itself,
// and open_ keeps a view that was already hidden from reporting twice.
ControlCenterView::~ControlCenterView() {
    if (open_) controller_.closed(opening_);
}

// Starts an opening with the controller but doesn't show the window, which is left to whoever
// holds the view. Both callbacks hold a bare this, so they must not be called once the view is
// gone.
void ControlCenterView::open() {
    open_ = true;
    // Opening refreshes the state, which draws the content.
    opening_ = controller_.opened([this] { close(); }, [this] { redraw(); });
    // On the first opening body_ is still null if opened() did not call redraw() back, and the
    // popup would be empty.
    if (!body_) redraw();
}

void ControlCenterView::reopen() {
    // The opening's fresh state draws itself into the widgets there are.
    if (!open_) open();
}

void ControlCenterView::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    // Closed by a click outside, by the controller or by the tray: this opening is over.
    if (open_ && !isVisible()) {
        // Cleared before the call, so that a hide or destruction the controller causes in turn
        // finds the opening already ended.
        open_ = false;
        controller_.closed(opening_);
    }
}

// Keeps the body while its kind still fits and replaces it only when setup switches between done
// and not done. With the setup card already up there is nothing to refresh, as its texts are
// fixed, so only the size is set again.
void ControlCenterView::redraw() {
    bool dashboard = controller_.setupDone();
    if (body_ && dashboard == bodyIsDashboard_) {
        if (dashboard) refreshDashboard();
        adjustSize();
        return;
    }
    if (body_) {
        // Hidden at once because the deletion waits for the event loop: adjustSize() below would
        // otherwise still count the old body. Deleting it directly could destroy the button whose
        // click is being handled.
        body_->hide();
        body_->deleteLater();
    }
    // These point into the old body, so they must be emptied before the new one fills them. With
    // bannersShown_ empty, the first refresh builds whatever banners there are. column_, search_,
    // tileGrid_ and stripRow_ need no reset: dashboard() sets them again, and nothing reads them
    // while the setup card is up.
    banners_.clear();
    bannersShown_.clear();
    tiles_.clear();
    pills_.clear();
    pillsLit_.clear();
    dividerCard_ = awakeOff_ = nullptr;
    bodyIsDashboard_ = dashboard;
    // The local bool hides the method of the same name, hence this->.
    body_ = dashboard ? this->dashboard() : setupCard();
    outer_->addWidget(body_);
    // dashboard() leaves out the banners, the guide, "Off", the lit pills and the search shortcut;
    // this fills them in before the size is taken.
    if (dashboard) refreshDashboard();
    adjustSize();
}

QWidget* ControlCenterView::setupCard() {
    // c refers to the controller itself, not to a local copy, so the lambdas below that capture it
    // by reference stay valid after this method returns. The same holds in the other builders.
    auto& c = controller_;
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("setupCard"));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    auto* head = new QWidget;
    auto* headRow = ccRow(head, 10);
    auto* icon = new QLabel;
    icon->setPixmap(QApplication::windowIcon().pixmap(28, 28));
    headRow->addWidget(icon);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(ccLabel(QStringLiteral("Brisklet"), "font-size: 15px; font-weight: 600;"));
    titles->addWidget(ccLabel(QStringLiteral("Finish the 3-step setup to unlock your tools."), "color: palette(mid);"));
    headRow->addLayout(titles, 1);
    col->addWidget(head);
    auto* go = ccButton(QStringLiteral("setup.continue"), QStringLiteral("Continue Setup\u2026"),
                        [&c] { c.clickContinueSetup(); }, QStringLiteral("starred"));
    go->setFlat(false);
    go->setDefault(true);
    col->addWidget(go);
    auto* foot = new QWidget;
    auto* footRow = ccRow(foot, 8);
    footRow->addWidget(ccButton(QStringLiteral("setup.updates"), QStringLiteral("Check for Updates\u2026"),
                                [&c] { c.clickUpdates(); }));
    footRow->addStretch(1);
    footRow->addWidget(ccButton(QStringLiteral("setup.quit"), QStringLiteral("Quit"), [&c] { c.clickQuit(); }));
    col->addWidget(foot);
    return card;
}

// Returns one row without a parent; insertSection() gives it one. A capture banner is a frame with
// its own button inside, while the other kinds are a single button across the whole row. Both
// shapes meet again at the end, where name and background are set alike.
QWidget* ControlCenterView::bannerRow(const Banner& banner) {
    auto& c = controller_;
    auto kind = banner.kind;
    // Blue for an update, red for a meeting and orange for the other kinds.
    const char* tint = kind == BannerKind::update ? "rgba(52,120,246,30%)"
                       : kind == BannerKind::meeting ? "rgba(230,50,50,30%)"
                                                     : "rgba(255,149,0,35%)";
    QWidget* row;
    if (kind == BannerKind::capture) {
        // The row itself does nothing; only its button asks.
        row = new QFrame;
        auto* r = ccRow(row, 8);
        r->setContentsMargins(10, 6, 10, 6);
        r->addWidget(ccLabel(qs(banner.text)), 1);
        r->addWidget(ccButton(QStringLiteral("banner.allow"), qs(banner.trailing), [&c] {
            c.clickBanner(BannerKind::capture);
        }));
    } else {
        auto text = qs(banner.text) + QStringLiteral("   ") +
                    (banner.trailing.empty() ? QStringLiteral("\u203a") : qs(banner.trailing));
        // The name passed is empty because the real one is set below for both shapes of row. kind
        // is copied into the handler, as banner need not outlive this call.
        row = ccButton(QString(), text, [&c, kind] { c.clickBanner(kind); }, qs(banner.symbol));
    }
    // The name must be set before the selector is made from it. Because the rule is bound to that
    // name, the label and the button inside a capture row keep their own looks.
    row->setObjectName(bannerName(kind));
    // The dot of the name is escaped, or the selector would read it as a class.
    auto selector = row->objectName().replace(QLatin1Char('.'), QStringLiteral("\\."));
    row->setStyleSheet(QStringLiteral("#%1 { background: %2; border: none; border-radius: 10px; padding: 7px 10px; "
                                      "text-align: left; }")
                           .arg(selector, QString::fromLatin1(tint)));
    return row;
}

// Built when showDividerCard() turns true and dropped when it turns false. It has no state to
// refresh: its texts are fixed and its two buttons only call the controller.
QWidget* ControlCenterView::dividerCard() {
    auto& c = controller_;
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("section.dividerGuide"));
    card->setStyleSheet(QStringLiteral("#section\\.dividerGuide { background: rgba(48,176,199,23%); "
                                       "border: 1px solid rgba(48,176,199,70%); border-radius: 10px; }"));
    auto* cc = new QVBoxLayout(card);
    cc->setContentsMargins(10, 8, 10, 8);
    cc->setSpacing(7);
    auto* head = new QHBoxLayout;
    head->setSpacing(6);
    head->addWidget(ccLabel(QStringLiteral("How the Tray Divider works"), "font-weight: 600;"), 1);
    head->addWidget(ccButton(QStringLiteral("divider.reset"), QStringLiteral("Reset |"), [&c] { c.resetDivider(); }));
    head->addWidget(ccButton(QStringLiteral("divider.gotIt"), QStringLiteral("Got it"), [&c] { c.dismissDividerTip(); }));
    cc->addLayout(head);
    cc->addWidget(ccLabel(QStringLiteral("Hidden  |  Visible  12:45"), "font-size: 10px;"));
    auto* how = ccLabel(QStringLiteral("Drag tray icons left of |. Click | to hide them; Alt-click Brisklet or click "
                                       "Tray Divider above to reveal."),
                        "font-size: 11px;");
    // The popup can't grow wider, so the long text has to wrap and take more height instead.
    how->setWordWrap(true);
    cc->addWidget(how);
    return card;
}

// The position counts layout items, including hidden rows that still wait for deletion. Those take
// no room, so new rows placed ahead of them look right in the meantime.
void ControlCenterView::insertSection(int at, QWidget* section) {
    // insertWidget() must come first: it makes the section a child of the dashboard, and
    // stackUnder() works only between siblings.
    column_->insertWidget(at, section);
    // The dashboard's children in the order they show, as assistive tools read them.
    if (auto* next = column_->itemAt(at + 1); next && next->widget()) section->stackUnder(next->widget());
}

// Called by redraw() alone, with a dashboard body in place; the widgets it writes to don't exist
// otherwise. setChecked() doesn't emit clicked, so writing state here can't come back as a click.
void ControlCenterView::refreshDashboard() {
    auto& c = controller_;
    auto shortcut = c.searchShortcut();
    // Without a shortcut the pill reads just "Search"; with one, two spaces part the two.
    auto searchText = QStringLiteral("Search") + (shortcut.empty() ? QString() : QStringLiteral("  ") + qs(shortcut));
    if (search_->text() != searchText) search_->setText(searchText);

    // Banners, under the header: made again only when they read differently.
    auto banners = c.banners();
    auto same = [](const Banner& a, const Banner& b) {
        return a.kind == b.kind && a.symbol == b.symbol && a.text == b.text && a.trailing == b.trailing;
    };
    // The lists are compared in order and in length, so a moved, added or dropped banner rebuilds
    // all the rows. An unchanged list keeps its rows, and with them a button that is being
    // pressed.
    if (!std::ranges::equal(banners, bannersShown_, same)) {
        for (auto* row : banners_) {
            row->hide();
            row->deleteLater();
        }
        banners_.clear();
        for (std::size_t i = 0; i < banners.size(); ++i) {
            auto* row = bannerRow(banners[i]);
            // The header holds place 0, so the first banner goes to 1 and the second to 2, ahead
            // of the tiles.
            insertSection(1 + static_cast<int>(i), row);
            banners_.push_back(row);
        }
        bannersShown_ = banners;
    }

    // The tiles: their texts and states.
    auto tiles = c.tiles();
    for (auto& tile : tiles) {
        // Buttons are matched by kind, not by position, so the controller may present the tiles in
        // another order. A kind that had no tile when the dashboard was built has no button and is
        // passed over.
        auto it = std::ranges::find(tiles_, tile.kind, &std::pair<TileKind, QToolButton*>::first);
        if (it == tiles_.end()) continue;
        auto* b = it->second;
        auto text = qs(tile.title) + QStringLiteral("\n") + qs(tile.subtitle);
        if (b->text() != text) b->setText(text);
        // The icon doesn't tell which symbol it was made from, so the button carries the name in a
        // property, and the theme is asked again only when that name changes.
        if (b->property("symbol").toString() != qs(tile.symbol)) {
            b->setProperty("symbol", qs(tile.symbol));
            b->setIcon(QIcon::fromTheme(themeIcon(tile.symbol)));
        }
        // A click has already flipped the checkable button by itself; this puts back what the
        // controller says.
        b->setChecked(tile.active);
        b->setEnabled(tile.enabled);
        b->setToolTip(qs(tile.tooltip));
    }

    // The divider guide, under the tiles, while it applies.
    bool card = c.showDividerCard();
    if (card && !dividerCard_) {
        dividerCard_ = dividerCard();
        // Looked up each time because the banners above shift the tiles: with two banners the grid
        // is at 3 and the guide goes to 4.
        insertSection(column_->indexOf(tileGrid_) + 1, dividerCard_);
    } else if (!card && dividerCard_) {
        dividerCard_->hide();
        dividerCard_->deleteLater();
        dividerCard_ = nullptr;
    }

    // The lit pill, and "Off" while a session runs.
    for (std::size_t i = 0; i < pills_.size(); ++i) {
        // The drawn state is kept beside the button for the click handler in dashboard() to read.
        pillsLit_[i] = c.pillLit(pills_[i].first);
        pills_[i].second->setChecked(pillsLit_[i]);
    }
    bool active = c.state().awakeActive;
    if (active && !awakeOff_) {
        awakeOff_ = ccButton(QStringLiteral("awake.off"), QStringLiteral("Off"), [&c] { c.clickAwakeOff(); });
        // Appended behind the pills, so no place has to be worked out.
        stripRow_->addWidget(awakeOff_);
    } else if (!active && awakeOff_) {
        awakeOff_->hide();
        awakeOff_->deleteLater();
        awakeOff_ = nullptr;
    }
}

QWidget* ControlCenterView::dashboard() {
    auto& c = controller_;
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("dashboard"));
    auto* col = column_ = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(11);

    // 1. Header: icon, name, the Search pill.
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("section.header"));
    auto* headRow = ccRow(header, 9);
    auto* icon = new QLabel;
    icon->setPixmap(QApplication::windowIcon().pixmap(24, 24));
    headRow->addWidget(icon);
    headRow->addWidget(ccLabel(QStringLiteral("Brisklet"), "font-size: 14.5px; font-weight: 600;"));
    headRow->addStretch(1);
    auto* search = search_ =
        ccButton(QStringLiteral("search"), QStringLiteral("Search"), [&c] { c.clickSearch(); }, QStringLiteral("system-search"));
    search->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid rgba(128,128,128,25%); border-radius: 11px; "
                                         "padding: 3px 9px; background: rgba(128,128,128,20%); }"));
    headRow->addWidget(search);
    col->addWidget(header);

    // 2. Banners come under the header as they apply (refreshDashboard).

    // 3. The four toggle tiles, two a row.
    auto* grid = tileGrid_ = new QWidget;
    grid->setObjectName(QStringLiteral("section.tiles"));
    auto* g = new QGridLayout(grid);
    g->setContentsMargins(0, 0, 0, 0);
    g->setSpacing(8);
    int i = 0;
    for (auto& tile : c.tiles()) {
        auto kind = tile.kind;
        auto* b = new QToolButton;
        b->setObjectName(tileName(kind));
        b->setText(qs(tile.title) + QStringLiteral("\n") + qs(tile.subtitle));
        b->setProperty("symbol", qs(tile.symbol));
        b->setIcon(QIcon::fromTheme(themeIcon(tile.symbol)));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        b->setCheckable(true);
        b->setChecked(tile.active);
        b->setEnabled(tile.enabled);
        b->setFocusPolicy(Qt::NoFocus);
        if (!tile.tooltip.empty()) b->setToolTip(qs(tile.tooltip));
        b->setStyleSheet(tileStyle(kind));
        QObject::connect(b, &QToolButton::clicked, b, [&c, kind] { c.clickTile(kind); });
        // Integer division gives the row and the remainder the column: the third tile, i = 2,
        // lands in row 1, column 0.
        g->addWidget(b, i / 2, i % 2);
        tiles_.emplace_back(kind, b);
        ++i;
    }
    col->addWidget(grid);

    // 4. The divider guide comes under the tiles while it applies (refreshDashboard).

    // 5. Keep Awake strip.
    auto* strip = new QFrame;
    // The snap bar below has the same name, so that kStripStyle fits both; the "section" property
    // tells them apart.
    strip->setObjectName(QStringLiteral("strip"));
    strip->setProperty("section", QStringLiteral("awake"));
    strip->setStyleSheet(QString::fromLatin1(kStripStyle));
    auto* sr = stripRow_ = ccRow(strip, 6);
    sr->setContentsMargins(10, 7, 10, 7);
    sr->addWidget(ccLabel(QStringLiteral("Awake"), "font-weight: 600;"));
    sr->addStretch(1);
    for (auto& pill : awakePills()) {
        auto session = pill.session;
        // Taken before the pill is added, so it is the pill's own place: with two pills in the
        // list the third gets index 2.
        auto index = pills_.size();
        // The pill as it was drawn, lit or not, decides what the click does.
        auto* b = ccButton(QStringLiteral("pill.") + qs(pill.label), qs(pill.label),
                           [this, session, index] { controller_.clickPill(session, pillsLit_[index]); });
        // Being checkable, the button has flipped itself by the time clicked is emitted, so
        // isChecked() would tell the handler the opposite of what was drawn. pillsLit_ changes
        // only at a refresh.
        b->setCheckable(true);
        pills_.emplace_back(session, b);
        // Grows in step with pills_, as the refresh walks both by one index; false stands until
        // refreshDashboard() sets the real state.
        pillsLit_.push_back(false);
        b->setStyleSheet(QStringLiteral("QPushButton { border-radius: 9px; padding: 3px 8px; font-weight: 600; "
                                        "background: rgba(128,128,128,18%); }"
                                        "QPushButton:checked { background: rgb(255,149,0); color: white; }"));
        sr->addWidget(b);
    }
    // "Off" comes at the end while a session runs (refreshDashboard).
    col->addWidget(strip);

    // 6. Tool dock: six launchers, three a row.
    auto* dock = new QWidget;
    dock->setObjectName(QStringLiteral("section.dock"));
    auto* dcol = new QVBoxLayout(dock);
    dcol->setContentsMargins(0, 0, 0, 0);
    dcol->setSpacing(6);
    dcol->addWidget(ccLabel(QStringLiteral("SUPERPOWERS"), "font-size: 10px; font-weight: 700; letter-spacing: 0.6px;"));
    auto* dg = new QGridLayout;
    dg->setSpacing(7);
    i = 0;
    for (auto& tile : dockTiles()) {
        auto* b = new QToolButton;
        // Named after the tile's tool when it has one, otherwise after its action.
        b->setObjectName(QStringLiteral("dock.") +
                         qs(tile.tool ? settings::toolIdentifier(*tile.tool) : tile.action));
        b->setText(qs(tile.title));
        b->setIcon(QIcon::fromTheme(themeIcon(tile.symbol)));
        b->setIconSize(QSize(16, 16));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        b->setFocusPolicy(Qt::NoFocus);
        b->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 11px; "
                                        "padding: 9px 2px; background: rgba(128,128,128,12%); }"
                                        "QToolButton:hover { background: rgba(128,128,128,22%); }"));
        // The tile is copied into the handler, which outlives this loop.
        QObject::connect(b, &QToolButton::clicked, b, [&c, tile] { c.clickDock(tile); });
        // Three columns here: the fifth launcher, i = 4, lands in row 1, column 1.
        dg->addWidget(b, i / 3, i % 3);
        ++i;
    }
    dcol->addLayout(dg);
    col->addWidget(dock);

    // 7. Snap bar.
    auto* snap = new QFrame;
    snap->setObjectName(QStringLiteral("strip"));
    snap->setProperty("section", QStringLiteral("snap"));
    snap->setStyleSheet(QString::fromLatin1(kStripStyle));
    auto* snr = ccRow(snap, 6);
    snr->setContentsMargins(10, 7, 10, 7);
    snr->addWidget(ccLabel(QStringLiteral("Snap"), "font-weight: 600;"));
    snr->addStretch(1);
    for (auto& chip : snapChips()) {
        auto action = chip.action;
        snr->addWidget(ccButton(QStringLiteral("snap.") + qs(chip.action), qs(chip.title), [&c, action] { c.clickSnap(action); },
                                themeIcon(chip.symbol)));
    }
    col->addWidget(snap);

    // 8. A thin line, 9. the footer.
    // A filled strip one pixel high: a styled frame line costs as much to paint as a row.
    auto* line = new QWidget;
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette linePalette = line->palette();
    // Auto-fill paints with the Window colour. An alpha of 153 out of 255 makes the grey 60%
    // opaque.
    linePalette.setColor(QPalette::Window, QColor(128, 128, 128, 153));
    line->setPalette(linePalette);
    col->addWidget(line);
    auto* footer = new QWidget;
    footer->setObjectName(QStringLiteral("section.footer"));
    auto* fr = ccRow(footer, 12);
    fr->addWidget(ccButton(QStringLiteral("footer.settings"), QStringLiteral("Settings"), [&c] { c.clickSettings(); },
                           QStringLiteral("preferences-system")));
    fr->addWidget(ccButton(QStringLiteral("footer.share"), QStringLiteral("Share"), [&c] { c.clickShare(); },
                           QStringLiteral("emblem-shared")));
    // The stretch keeps Quit at the right edge, apart from Settings and Share.
    fr->addStretch(1);
    fr->addWidget(ccButton(QStringLiteral("footer.quit"), QStringLiteral("Quit"), [&c] { c.clickQuit(); },
                           QStringLiteral("system-shutdown")));
    col->addWidget(footer);
    return body;
}

}  // namespace windows::ui
