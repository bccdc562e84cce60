/*
 * Builds the setup window as three step pages between a fixed header and footer, all drawn from
 * the presenter's state. Handlers write the user's choices to the presenter or call the
 * controller; a change notice from the presenter queues a rebuild, which replaces the header, page
 * and footer instead of patching single controls. The controller holds the window through a small
 * handle, and destroying that handle unhooks the widget from both objects, hides it and leaves its
 * deletion to the event loop. Controls that already show their own new value store it without a
 * notice, so no rebuild follows from them.
 */
#include "onboarding/ui/SetupWindowView.h"

#include "onboarding/ModelCard.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

namespace onboarding::ui {

namespace {

using settings::DesktopTool;

// Reads the bytes as UTF-8, which the check marks, dots and key symbols in these texts depend on.
QString qs(const std::string& s) { return QString::fromStdString(s); }

// Text colours go through the palette: a style sheet on each label costs its own parsing and
// polish every time the window is built.
void tint(QWidget* w, const QColor& colour) {
    // Works on a copy of the widget's palette and replaces one role in it, so the other colours
    // stay as they were. The role is set for the active, inactive and disabled states alike.
    QPalette palette = w->palette();
    palette.setColor(QPalette::WindowText, colour);
    w->setPalette(palette);
}

// Makes a wrapping label without a parent; the layout it is added to hands it to a widget, which
// then owns it.
QLabel* textLabel(const QString& text, double points, bool bold = false, bool secondary = false) {
    auto* label = new QLabel(text);
    QFont font = label->font();
    // The size given is scaled before it reaches the font: 16 becomes a 12 point font, and 13.5
    // becomes 10.125, which is why the fractional setter is used.
    font.setPointSizeF(points * 0.75);
    font.setBold(bold);
    label->setFont(font);
    label->setWordWrap(true);
    // The muted colour comes from the label's own palette, so it follows the desktop's colour
    // scheme instead of being fixed here.
    if (secondary) tint(label, label->palette().color(QPalette::Mid));
    return label;
}

// A text that always fits on its line: without word wrapping its size is known at once, and
// the layouts holding it skip the height-for-width rounds a wrapping label asks for.
QLabel* lineLabel(const QString& text, double points, bool bold = false, bool secondary = false) {
    auto* label = textLabel(text, points, bold, secondary);
    // Has to come after textLabel(), which switches wrapping on for the labels it makes.
    label->setWordWrap(false);
    return label;
}

QWidget* keycap(const std::string& text) {
    auto* label = new QLabel(qs(text));
    label->setObjectName(QStringLiteral("keycap"));
    // The length is taken after conversion to QString: an arrow such as "→" is three bytes in
    // UTF-8 but counts as one and gets 6 pixels at each side, while "Super" gets 8.
    int side = QString::fromStdString(text).size() == 1 ? 6 : 8;
    label->setStyleSheet(QStringLiteral("QLabel { background: palette(base); border: 1px solid rgba(128,128,128,90);"
                                        " border-radius: 6px; padding: 3px %1px; font-weight: 500; }")
                             .arg(side));
    return label;
}

// Puts one keycap per token side by side, without margins of its own so that it sits flush in a
// card. No tokens give an empty row, so a caller that wants a substitute text checks first.
QWidget* tokenRow(const std::vector<std::string>& tokens) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    for (auto& t : tokens) layout->addWidget(keycap(t));
    return row;
}

// The frame takes over the layout and the widgets in it, so the layout passed in must not belong
// to another widget yet. Without a name the frame stays unnamed, and the caller may name it later.
QFrame* box(QLayout* inner, const char* name = nullptr) {
    auto* frame = new QFrame;
    if (name) frame->setObjectName(QString::fromLatin1(name));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setLayout(inner);
    return frame;
}

// The button is also the context of its connection, so the action goes away with the button.
// Actions here capture the window, which is sound because the buttons are its descendants and are
// destroyed no later than it is.
QPushButton* button(const QString& title, const QString& name, std::function<void()> action) {
    auto* b = new QPushButton(title);
    b->setObjectName(name);
    QObject::connect(b, &QPushButton::clicked, b, [action = std::move(action)] { action(); });
    return b;
}

// The window itself. No smart pointer owns it: it lives until detach() hands it to the event loop
// for deletion. The presenter is shared and stays valid that long; the controller is merely
// referenced and may be gone earlier, which is what detached_ guards against.
class SetupWindowWidget final : public QWidget {
public:
    // The three areas made here last as long as the window, and rebuild() exchanges just what is
    // inside them. The first rebuild is called directly, not queued, so the window has its content
    // before anyone shows it.
    SetupWindowWidget(OnboardingController& controller, std::shared_ptr<OnboardingPresenter> presenter)
        : controller_(controller), p_(std::move(presenter)) {
        setObjectName(QStringLiteral("SetupWindow"));
        setWindowTitle(QStringLiteral("Welcome to Brisklet"));
        setFixedSize(780, 680);
        // A title and a close button only: the window is neither resized nor minimized (window
        // managers read that from its Motif hints; openbox keeps a minimize for every window).
        setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        // Closing must not delete the widget: detach() is what schedules the deletion, and a
        // second deletion path would compete with it.
        setAttribute(Qt::WA_DeleteOnClose, false);
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(0);
        header_ = new QWidget;
        outer->addWidget(header_);
        scroll_ = new QScrollArea;
        scroll_->setWidgetResizable(true);
        scroll_->setFrameShape(QFrame::NoFrame);
        outer->addWidget(scroll_, 1);
        footer_ = new QWidget;
        outer->addWidget(footer_);
        // Both callbacks hold a bare pointer to this window, so their ids are kept and handed back
        // in stopListening(). A refresh asked for through the controller ends in the presenter,
        // whose change notices lead to the rebuild.
        changed_ = p_->observe([this] { scheduleRebuild(); });
        refresh_ = controller_.observeRefresh([this] { p_->refreshPermissions(); });
        rebuild();
    }
    // Covers a window destroyed without detach(). After detach() the call does nothing, so a
    // controller that is already gone is not touched.
    ~SetupWindowWidget() override { stopListening(); }

    // The controller takes the window away: no close handling of ours runs, and nothing of
    // the controller is touched again (it may go before this widget does).
    void detach() {
        // Must run before detached_ is set: stopListening() returns at once when the flag is true,
        // and the observers would stay registered with a pointer to a deleted window.
        stopListening();
        detached_ = true;
        hide();
        deleteLater();
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        // The controller drops its handle, which detaches this window and deletes it later.
        // The close itself is accepted: a quit closes every window first and gives up at
        // one that refuses.
        if (!detached_) controller_.windowWillClose();
        // Still valid even if the call above led to detach(), because deleteLater() waits for the
        // event loop and this object lives until the event is handled.
        QWidget::closeEvent(event);
    }
    void changeEvent(QEvent* event) override {
        // The event arrives on gaining and on losing activation; the isActiveWindow() test keeps
        // the gain. A permission changed in another program is thus read again when the user comes
        // back to setup.
        if (event->type() == QEvent::ActivationChange && isActiveWindow() && !detached_) p_->refreshPermissions();
        QWidget::changeEvent(event);
    }

private:
    // Gives back both registrations made in the constructor. The early return makes a second call
    // harmless.
    void stopListening() {
        if (detached_) return;
        p_->unobserve(changed_);
        controller_.unobserveRefresh(refresh_);
    }

    // Merges change notices: three of them within one click handler give one rebuild. The work is
    // queued because a rebuild destroys the very button whose click may be running, so it must
    // wait until that handler has returned. The window is the context of the queued call, so the
    // call is dropped if the window is destroyed first.
    void scheduleRebuild() {
        if (pending_) return;
        pending_ = true;
        QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
    }

    void rebuild() {
        // Cleared before anything is built, so a change reported during the build queues another
        // pass instead of being lost.
        pending_ = false;
        // A rebuild queued before detach() can still arrive between the hiding and the deletion.
        if (detached_) return;
        buildHeader();
        auto* content = new QWidget;
        // Names the page after its step, for example SetupStep1 for the permissions.
        content->setObjectName(QStringLiteral("SetupStep%1").arg(p_->model().step()));
        auto* column = new QVBoxLayout(content);
        switch (p_->model().step()) {
        case 0:
            column->setContentsMargins(26, 18, 26, 18);
            column->setSpacing(12);
            chooseTools(column);
            break;
        case 1:
            column->setContentsMargins(28, 28, 28, 28);
            column->setSpacing(18);
            permissions(column);
            break;
        // Step 2 lands here, and so would a number outside 0...2, so the page is filled whatever
        // the step is.
        default:
            column->setContentsMargins(28, 28, 28, 28);
            column->setSpacing(18);
            ready(column);
            break;
        }
        // Takes up the spare height, so a short step stays at the top instead of spreading over
        // the page.
        column->addStretch(1);
        // setWidget() deletes the page it replaces on the spot. Taking the old page out first puts
        // it in our hands, and its deletion can wait for the event loop.
        if (auto* old = scroll_->takeWidget()) old->deleteLater();
        scroll_->setWidget(content);
        buildFooter();
    }

    // A widget accepts a new layout only once it has none. The temporary widget adopts the old
    // layout with its buttons and labels and destroys them at the end of the statement. That is
    // immediate, so this must not run inside a click handler of one of those buttons; the queued
    // rebuild sees to that. The new layout must be made without a parent.
    void replaceLayout(QWidget* w, QLayout* layout) {
        if (auto* old = w->layout()) {
            QWidget().setLayout(old);  // reparents the old layout and its widgets, which then go
        }
        w->setLayout(layout);
    }

    void buildHeader() {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(28, 18, 28, 18);
        row->setSpacing(12);
        row->addWidget(lineLabel(QStringLiteral("Brisklet"), 17, true));
        row->addStretch(1);
        static const char* labels[] = {"Choose tools", "Permissions", "Shortcuts"};
        // Positions count from 0, as the model's steps do, while the text counts from 1: i = 0
        // reads "1  Choose tools". The presenter decides which pills can be pressed and what a
        // press does.
        for (int i = 0; i < 3; ++i) {
            bool current = i == p_->model().step();
            auto* pill = button(QStringLiteral("%1  %2").arg(i + 1).arg(QString::fromLatin1(labels[i])),
                                QStringLiteral("SetupPill%1").arg(i), [this, i] { p_->pressPill(i); });
            pill->setFlat(true);
            pill->setEnabled(p_->pillEnabled(i));
            QFont f = pill->font();
            f.setBold(current);
            pill->setFont(f);
            row->addWidget(pill);
        }
        replaceLayout(header_, row);
    }

    void buildFooter() {
        // One snapshot describes the whole footer. Empty texts and buttons that do not apply are
        // left out of the row entirely, not added and hidden.
        auto footer = p_->footer();
        auto* row = new QHBoxLayout;
        row->setContentsMargins(28, 16, 28, 16);
        if (!footer.leadingText.empty()) row->addWidget(lineLabel(qs(footer.leadingText), 13.5, false, true));
        if (footer.back) row->addWidget(button(QStringLiteral("Back"), QStringLiteral("SetupBack"), [this] { p_->back(); }));
        if (!footer.hint.empty()) row->addWidget(lineLabel(qs(footer.hint), 13, false, true));
        // Separates the row: texts and Back stay at the left, and the buttons that move setup on
        // are pushed to the right edge.
        row->addStretch(1);
        if (footer.continueButton) {
            auto* b = button(QStringLiteral("Continue"), QStringLiteral("SetupContinue"), [this] { p_->continueOn(); });
            b->setDefault(true);
            b->setEnabled(footer.continueEnabled);
            row->addWidget(b);
        }
        if (footer.finishButtons) {
            row->addWidget(button(QStringLiteral("Open Settings"), QStringLiteral("SetupOpenSettings"), [this] {
                finish(true);
            }));
            auto* start = button(QStringLiteral("Start using Brisklet"), QStringLiteral("SetupStart"), [this] {
                finish(false);
            });
            start->setDefault(true);
            row->addWidget(start);
        }
        replaceLayout(footer_, row);
    }

    // Shared by both closing buttons, which differ in whether the settings open afterwards. The
    // choices are applied first, because the call that follows takes the window down.
    void finish(bool openSettings) {
        p_->applyStepOneSelections();
        // The window goes during this call; the controller outlives it.
        auto& controller = controller_;
        controller.finish(openSettings);
    }

    // A card is a button whose text carries the mark, the title and, on a second line, the detail.
    // A click runs flip on the presenter's state and then reports the change; the rebuild that
    // follows draws the new mark.
    QPushButton* featureCard(const QString& title, const QString& detail, bool selected, const QString& name,
                             std::function<void()> flip) {
        // The three texts are filled in by one arg() call, so a "%1" inside a title or detail
        // would be shown as it is and not taken for a placeholder.
        auto* b = button(QStringLiteral("%1  %2\n%3").arg(selected ? QStringLiteral("✓") : QStringLiteral("○"), title, detail),
                         name, [this, flip = std::move(flip)] {
                             flip();
                             p_->notifyChanged();
                         });
        b->setCheckable(true);
        b->setChecked(selected);
        b->setMinimumHeight(58);
        // A card takes its share of the row, not the width of its longest line: the step fits
        // the window's width instead of scrolling sideways.
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        return b;
    }

    // The cards' look, given once to the widget that holds them rather than to each card.
    static QWidget* cardHolder(QLayout* cards) {
        // The rule reaches every push button below the holder, so nothing else with push buttons
        // should be put into it without wanting this look.
        auto* holder = new QWidget;
        holder->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 10px 12px; }"));
        cards->setContentsMargins(0, 0, 0, 0);
        holder->setLayout(cards);
        return holder;
    }

    // Fills step 0. The controls edit fields of the presenter; applyStepOneSelections() is a
    // separate call, made for example by finish().
    void chooseTools(QVBoxLayout* column) {
        column->addWidget(lineLabel(QStringLiteral("Choose what Brisklet handles"), 23, true));
        column->addWidget(
            lineLabel(QStringLiteral("Disabled tools stay completely off with zero background work."), 13.5, false, true));
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(10);
        grid->setVerticalSpacing(9);
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(1, 1);
        // Describes one card. Its state comes from exactly one of two sources: value points at a
        // flag in the presenter, or tool names an entry in the presenter's set of tools. A card
        // with neither would read an empty optional below.
        struct Card {
            const char* title;
            const char* detail;
            const char* name;
            bool* value;
            std::optional<DesktopTool> tool;
        };
        auto& p = *p_;
        // A single "&" in a button's text marks a keyboard mnemonic and is not shown, so the
        // doubled one in the display card comes out as one "&".
        std::vector<Card> cards{
            {"Window Switcher", "Switch individual windows with Super+Tab.", "CardSwitcher", &p.useSwitcher, {}},
            {"Window Snapping", "Snap halves and displays with Super+Alt+Arrows.", "CardSnapping", &p.useSnapping, {}},
            {"Local Dictation", "Hold Super+Shift+A to speak offline on this computer.", "CardDictation", &p.useDictation, {}},
            {"Clipboard History", "Last 50 copies, skips passwords.", "CardClipboard", nullptr, DesktopTool::clipboard},
            {"File Shelf", "Floating drag-and-drop file tray.", "CardShelf", nullptr, DesktopTool::shelf},
            {"Tray Divider", "Hide extra tray icons left of a | bar.", "CardDivider", nullptr, DesktopTool::divider},
            {"Display Controls", "Dim screens && monitor brightness.", "CardDisplays", nullptr, DesktopTool::displays},
            {"Protect Super+Q", "Hold Super+Q so apps never quit early.", "CardQuitGuard", &p.blockCmdQ, {}},
        };
        for (std::size_t i = 0; i < cards.size(); ++i) {
            auto& c = cards[i];
            bool selected = c.value ? *c.value : p.hasTool(*c.tool);
            // The pointer or the tool is copied into the function, because c refers to a list that
            // is gone when this method returns. The pointer stays good: it leads into the
            // presenter, which the window shares.
            auto flip = c.value ? std::function<void()>([v = c.value] { *v = !*v; })
                                : std::function<void()>([this, t = *c.tool] { p_->setTool(t, !p_->hasTool(t)); });
            // A tool outside the build shows off, disabled, saying why.
            auto unavailable = c.tool ? p.toolUnavailable(*c.tool) : std::string();
            auto* card = featureCard(QString::fromUtf8(c.title),
                                     unavailable.empty() ? QString::fromUtf8(c.detail) : QString::fromStdString(unavailable),
                                     selected && unavailable.empty(), QString::fromLatin1(c.name), flip);
            card->setEnabled(unavailable.empty());
            // Fills the two columns row by row: card 5 goes to row 2, column 1, and the eight
            // cards take four rows.
            grid->addWidget(card, int(i / 2), int(i % 2));
        }
        column->addWidget(cardHolder(grid));
        // The two style cards work as a pair of radio buttons over one flag. Each sets a fixed
        // value instead of flipping, so pressing the chosen card leaves it chosen, and the rebuild
        // restores the checked look that the press itself took away.
        if (p.showsSwitcherStyle()) {
            // The two options share the row alike; each sentence of a detail has a line of its own.
            auto* row = new QHBoxLayout;
            row->setSpacing(10);
            row->addWidget(featureCard(QStringLiteral("Live Super+Tab Thumbnails (Recommended)"),
                                       QStringLiteral("Visual previews of every window.\nNeeds the Composite extension."),
                                       p.useThumbnails, QStringLiteral("StyleThumbnails"), [this] { p_->useThumbnails = true; }),
                           1);
            row->addWidget(featureCard(QStringLiteral("Compact Super+Tab List"),
                                       QStringLiteral("Fast text list.\nWindow control only, no window pictures."),
                                       !p.useThumbnails, QStringLiteral("StyleList"), [this] { p_->useThumbnails = false; }),
                           1);
            column->addWidget(cardHolder(row));
        }
        // Keep Awake safety.
        auto* safety = new QVBoxLayout;
        safety->setContentsMargins(12, 10, 12, 10);
        safety->setSpacing(8);
        auto* options = new QHBoxLayout;
        options->setSpacing(14);
        options->addWidget(lineLabel(QStringLiteral("☕ Keep Awake Safety"), 13.5, true));
        options->addStretch(1);
        options->addWidget(lineLabel(QStringLiteral("Battery cutoff"), 12.5, false, true));
        auto* cutoff = new QComboBox;
        cutoff->setObjectName(QStringLiteral("BatteryCutoff"));
        cutoff->setFixedWidth(84);
        // The number travels as item data, so the handler does not have to parse "20%" or "Off". A
        // current cutoff that is not among the choices matches nothing: the box then shows its
        // first entry, while the presenter keeps its value until the user picks one.
        for (int v : OnboardingPresenter::batteryCutoffChoices()) {
            cutoff->addItem(v == 0 ? QStringLiteral("Off") : QStringLiteral("%1%").arg(v), v);
            if (v == p.batteryCutoff) cutoff->setCurrentIndex(cutoff->count() - 1);
        }
        // The activated signal comes from a user's choice and not from setCurrentIndex(), so
        // building the page writes nothing back.
        QObject::connect(cutoff, &QComboBox::activated, cutoff, [this, cutoff](int index) {
            p_->batteryCutoff = cutoff->itemData(index).toInt();
        });
        options->addWidget(cutoff);
        options->addWidget(lineLabel(QStringLiteral("Keep display awake"), 12.5, false, true));
        auto* display = new QCheckBox;
        display->setObjectName(QStringLiteral("KeepDisplayAwake"));
        display->setChecked(p.keepDisplayAwake);
        // Connected after setChecked(), since toggled also fires for changes made by code.
        QObject::connect(display, &QCheckBox::toggled, display, [this](bool on) { p_->keepDisplayAwake = on; });
        options->addWidget(display);
        safety->addLayout(options);
        auto* lid = new QHBoxLayout;
        auto* lidText = new QVBoxLayout;
        lidText->setSpacing(1);
        lidText->addWidget(lineLabel(QStringLiteral("End Keep Awake when lid closes or the computer sleeps"), 12.5));
        lidText->addWidget(lineLabel(qs(p.lidExplanation()), 11.5, false, true));
        lid->addLayout(lidText, 1);
        auto* lidSwitch = new QCheckBox;
        lidSwitch->setObjectName(QStringLiteral("EndOnLidSleep"));
        lidSwitch->setChecked(p.endOnLidSleep);
        // Unlike the two controls above, this one reports the change, so the page is built again
        // and the explanation next to the switch is read afresh.
        QObject::connect(lidSwitch, &QCheckBox::toggled, lidSwitch, [this](bool on) {
            p_->endOnLidSleep = on;
            p_->notifyChanged();
        });
        lid->addWidget(lidSwitch);
        safety->addLayout(lid);
        column->addWidget(box(safety, "KeepAwakeSafety"));
    }

    // Shows one permission in either of two forms: a green mark when granted, and then the action
    // goes unused, or a button that runs the action, with the hint as its tooltip. The texts wrap,
    // since a detail can be longer than the row.
    QWidget* permissionRow(const PermissionRow& row, std::function<void()> action) {
        auto* layout = new QHBoxLayout;
        layout->setContentsMargins(16, 16, 16, 16);
        layout->setSpacing(14);
        auto* text = new QVBoxLayout;
        text->setSpacing(4);
        text->addWidget(textLabel(qs(row.title + "   · " + row.badge), 15.5, true));
        text->addWidget(textLabel(qs(row.detail), 13.5, false, true));
        layout->addLayout(text, 1);
        // Indexed by the row's kind, so the order must match the enumeration, and a new kind needs
        // a name here as well as a case in permissions().
        static const char* names[] = {"RowWindowControl", "RowScreenRecording", "RowMicrophone"};
        if (row.granted) {
            auto* allowed = textLabel(QStringLiteral("✓ Allowed"), 14);
            allowed->setObjectName(QStringLiteral("Allowed"));
            tint(allowed, QColor(0x2e, 0x9d, 0x4a));
            layout->addWidget(allowed);
        } else {
            auto* b = button(qs(row.actionTitle), QStringLiteral("Allow"), std::move(action));
            b->setToolTip(qs(row.hint));
            layout->addWidget(b);
        }
        return box(layout, names[row.kind]);
    }

    // Builds the language choice, the suggested model with its one action, and a status line
    // beneath. Needs the presenter's downloader to be set, as it is dereferenced at once.
    QWidget* modelCard() {
        auto& downloader = *p_->downloader;
        // The namespace has to be spelled out: inside this class the plain name would find this
        // method instead of the function that computes the view.
        auto view = onboarding::modelCard(readModelCard(downloader, p_->chosenModelReady()));
        auto* card = new QVBoxLayout;
        card->setContentsMargins(12, 12, 12, 12);
        card->setSpacing(10);
        auto* title = new QHBoxLayout;
        title->addWidget(textLabel(QStringLiteral("Dictation Language & Local Model"), 14.5, true), 1);
        auto* language = new QComboBox;
        language->setObjectName(QStringLiteral("ModelLanguage"));
        language->setFixedWidth(210);
        for (auto l : speech::allSpeechLanguages()) {
            // The language is stored as its number in the item data, and the handler below casts
            // it back to the enumeration.
            language->addItem(QString::fromUtf8(std::string(speech::displayName(l))), int(l));
            if (l == downloader.preferredLanguage()) language->setCurrentIndex(language->count() - 1);
        }
        // The change is reported so that the card is computed again, as the suggestion and its
        // reason are read anew on each build.
        QObject::connect(language, &QComboBox::activated, language, [this, language](int index) {
            p_->downloader->setPreferredLanguage(speech::SpeechLanguage(language->itemData(index).toInt()));
            p_->notifyChanged();
        });
        title->addWidget(language);
        card->addLayout(title);
        auto* model = new QHBoxLayout;
        model->setSpacing(12);
        auto* text = new QVBoxLayout;
        auto* suggestedLine = textLabel(qs(view.suggestedLine), 13.5, true);
        suggestedLine->setObjectName(QStringLiteral("ModelSuggested"));
        text->addWidget(suggestedLine);
        text->addWidget(textLabel(qs(view.reason), 12.5, false, true));
        model->addLayout(text, 1);
        // A copy for the button handlers, which run long after the local view is gone. A press
        // therefore acts on the model that was named when the card was drawn.
        auto suggestedModel = view.suggested;
        switch (view.action) {
        case ModelCardView::Action::ready: {
            auto* ready = textLabel(QStringLiteral("✓ Ready"), 13, true);
            ready->setObjectName(QStringLiteral("ModelReady"));
            tint(ready, QColor(0x2e, 0x9d, 0x4a));
            model->addWidget(ready);
            break;
        }
        case ModelCardView::Action::useModel:
            model->addWidget(button(QStringLiteral("Use Model"), QStringLiteral("ModelUse"),
                                    [this, suggestedModel] { p_->downloader->activate(suggestedModel); }));
            break;
        case ModelCardView::Action::cancel:
            model->addWidget(button(QStringLiteral("Cancel"), QStringLiteral("ModelCancel"),
                                    [this] { p_->downloader->cancel(); }));
            break;
        case ModelCardView::Action::download: {
            auto* b = button(QStringLiteral("Download"), QStringLiteral("ModelDownload"),
                             [this, suggestedModel] { p_->downloader->startDownload(suggestedModel); });
            // Download stays visible but greyed out when the view does not allow it, so the card
            // keeps its shape.
            b->setEnabled(view.downloadEnabled);
            model->addWidget(b);
            break;
        }
        }
        card->addLayout(model);
        // Independent of the action above: a card can offer Cancel and show progress at the same
        // time.
        switch (view.status) {
        case ModelCardView::Status::progress: {
            auto* bar = new QProgressBar;
            bar->setObjectName(QStringLiteral("ModelProgress"));
            // A thousand steps move the bar more smoothly than a hundred would. A fraction of
            // 0.4257 gives 425, as the cast drops the remainder.
            bar->setRange(0, 1000);
            bar->setValue(int(view.fraction * 1000));
            bar->setTextVisible(false);
            card->addWidget(bar);
            break;
        }
        // Unpacking is shown by text alone, without a bar.
        case ModelCardView::Status::extracting:
            card->addWidget(textLabel(qs(view.statusText), 12, false, true));
            break;
        case ModelCardView::Status::failed: {
            auto* failed = textLabel(qs(view.statusText), 12);
            tint(failed, QColor(0xd9, 0x82, 0x2b));
            card->addWidget(failed);
            break;
        }
        case ModelCardView::Status::none: break;
        }
        card->addWidget(textLabel(
            QStringLiteral("6 built-in offline models plus custom sherpa-onnx folders are available anytime in Settings."),
            11.5, false, true));
        return box(card, "ModelCard");
    }

    // Fills step 1 from the rows the presenter reports, in the order it reports them.
    void permissions(QVBoxLayout* column) {
        auto& p = *p_;
        column->addWidget(textLabel(QStringLiteral("Grant permissions for your chosen tools"), 26, true));
        column->addWidget(textLabel(QStringLiteral("Everything stays local on this computer. Brisklet never uploads "
                                                   "your screen, clipboard, or audio."),
                                    15, false, true));
        auto rows = p.permissionRows();
        // With no rows the page ends after this note: the model card and the "Check again" line
        // belong to the case where something is listed.
        if (rows.empty()) {
            auto* note = new QHBoxLayout;
            note->setContentsMargins(18, 18, 18, 18);
            note->addWidget(textLabel(QStringLiteral("✓ None of your selected tools require extra permissions. Click "
                                                     "Continue to finish setup."),
                                      14.5));
            column->addWidget(box(note, "NoPermissionNote"));
            return;
        }
        for (auto& row : rows) {
            switch (row.kind) {
            case PermissionRow::windowControl:
                // The press reads the state again first. If window control is still missing, the
                // flag makes the hint appear below the row; the explicit notice is needed because
                // the flag belongs to the window and the presenter knows nothing of it.
                column->addWidget(permissionRow(row, [this] {
                    p_->refreshPermissions();
                    if (!p_->accessibilityGranted) windowControlHint_ = true;
                    p_->notifyChanged();
                }));
                // The flag stays set once raised, so the row's own state is tested too and the
                // hint goes away when access is granted.
                if (!row.granted && windowControlHint_)
                    column->addWidget(textLabel(qs(row.hint), 13, false, true));
                break;
            case PermissionRow::screenRecording: {
                // Access to window pictures may take a restart. The choices and the step are
                // therefore saved before the state is read again, so that a restart from here can
                // return to this step without losing them.
                column->addWidget(permissionRow(row, [this] {
                    p_->applyStepOneSelections();
                    controller_.storeResumeStep();
                    p_->refreshPermissions();
                }));
                if (!row.granted) {
                    auto* hint = new QHBoxLayout;
                    hint->setContentsMargins(4, 0, 4, 0);
                    hint->addWidget(textLabel(qs(row.hint) + QStringLiteral(" Relaunch once it is on."), 13, false, true), 1);
                    // Offers a way on without the permission: the compact list does without window
                    // pictures. The other button restarts through the controller.
                    hint->addWidget(button(QStringLiteral("Use Compact List instead"), QStringLiteral("UseCompactList"),
                                           [this] { p_->useCompactList(); }));
                    hint->addWidget(button(QStringLiteral("Relaunch Brisklet"), QStringLiteral("Relaunch"),
                                           [this] { controller_.relaunch(); }));
                    column->addLayout(hint);
                }
                break;
            }
            case PermissionRow::microphone:
                // The model card stands between the window pictures and the microphone.
                if (p.showsModelCard()) column->addWidget(modelCard());
                // Goes through the controller instead of calling the presenter directly, as the
                // other two rows do.
                column->addWidget(permissionRow(row, [this] { controller_.postRefresh(); }));
                if (!row.granted) {
                    auto* out = new QHBoxLayout;
                    out->setContentsMargins(4, 0, 4, 0);
                    out->addStretch(1);
                    // The way on for someone who will not grant the microphone: giving up
                    // dictation instead of the permission.
                    out->addWidget(button(QStringLiteral("Turn off Dictation instead"), QStringLiteral("TurnOffDictation"),
                                          [this] { p_->turnOffDictation(); }));
                    column->addLayout(out);
                }
                break;
            }
        }
        auto* again = new QHBoxLayout;
        again->setContentsMargins(0, 4, 0, 0);
        again->addWidget(textLabel(QStringLiteral("Already set up? Check again to read the current state."), 13, false, true), 1);
        again->addWidget(button(QStringLiteral("Check again"), QStringLiteral("CheckAgain"), [this] {
            p_->refreshPermissions();
        }));
        column->addLayout(again);
    }

    // Fills step 2: how to open Quick Actions, what else the tray offers, a notice if the
    // dictation model is lacking, the active shortcuts, and starting at login.
    void ready(QVBoxLayout* column) {
        auto& p = *p_;
        column->addWidget(textLabel(QStringLiteral("Ready to go"), 26, true));
        column->addWidget(textLabel(
            QStringLiteral("You never have to memorize shortcuts. Open Quick Actions anytime to search every feature."), 15,
            false, true));
        // These are the key tokens of the shortcut, not colours. Either form can be empty: without
        // tokens the card shows "Tray" in place of keycaps, and without a name the sentence reads
        // "press Quick Actions".
        auto palette = p.searchTokens();
        auto keys = p.searchShortcutName();
        auto* card = new QHBoxLayout;
        card->setContentsMargins(14, 14, 14, 14);
        auto* cardText = new QVBoxLayout;
        cardText->addWidget(textLabel(QStringLiteral("Quick Actions & Tray Control Center"), 15.5, true));
        cardText->addWidget(textLabel(QStringLiteral("Click the Brisklet icon in your tray or press %1 to run anything.")
                                          .arg(keys.empty() ? QStringLiteral("Quick Actions") : qs(keys)),
                                      13.5, false, true));
        card->addLayout(cardText, 1);
        if (palette.empty()) card->addWidget(textLabel(QStringLiteral("Tray"), 13, false, true));
        else card->addWidget(tokenRow(palette));
        column->addWidget(box(card, "QuickActionsCard"));
        column->addWidget(textLabel(QStringLiteral("Also ready on demand from your tray (0 KB idle RAM)"), 12.5, true, true));
        auto* pills = new QHBoxLayout;
        // Plain framed texts, not buttons: they show what exists and react to nothing.
        for (const char* name : {"Screen OCR", "Color Picker", "Media Studio", "Keep Awake"}) {
            auto* pill = new QHBoxLayout;
            pill->setContentsMargins(10, 8, 10, 8);
            pill->addWidget(textLabel(QString::fromUtf8(name), 12.5));
            pills->addWidget(box(pill));
        }
        column->addLayout(pills);
        if (p.showsModelCard()) {
            // Only the suggested model and the status are used from this view. Its action is
            // ignored, so the button below is chosen by the status alone.
            auto view = onboarding::modelCard(readModelCard(*p.downloader, false));
            auto* notice = new QHBoxLayout;
            notice->setContentsMargins(12, 8, 12, 8);
            notice->addWidget(textLabel(qs("Local Dictation needs a model (" + view.suggested.displayName + ", " +
                                           view.suggested.sizeLabel + ")."),
                                        12.5),
                              1);
            if (view.status == ModelCardView::Status::progress || view.status == ModelCardView::Status::extracting) {
                auto* busy = new QProgressBar;
                // An empty range turns the bar into a busy indicator without a percentage, as this
                // small notice has no room for details.
                busy->setRange(0, 0);
                busy->setFixedWidth(60);
                notice->addWidget(busy);
            } else {
                auto suggestedModel = view.suggested;
                notice->addWidget(button(QStringLiteral("Download now"), QStringLiteral("ModelDownloadNow"),
                                         [this, suggestedModel] { p_->downloader->startDownload(suggestedModel); }));
            }
            column->addWidget(box(notice, "ModelNotice"));
        }
        auto rows = p.activeCheatRows();
        if (!rows.empty()) {
            auto* grid = new QGridLayout;
            grid->setHorizontalSpacing(10);
            grid->setVerticalSpacing(7);
            // Two columns again, filled row by row: with three rows the third stands alone at row
            // 1, column 0.
            for (std::size_t i = 0; i < rows.size(); ++i) {
                auto* cell = new QHBoxLayout;
                cell->setContentsMargins(12, 7, 12, 7);
                cell->addWidget(textLabel(qs(rows[i].label), 13));
                cell->addStretch(1);
                cell->addWidget(tokenRow(rows[i].tokens));
                auto* frame = box(cell);
                // Named after box() because the name is put together at run time from the row's
                // id.
                frame->setObjectName(qs("Cheat." + rows[i].id));
                grid->addWidget(frame, int(i / 2), int(i % 2));
            }
            column->addLayout(grid);
        }
        auto* login = new QHBoxLayout;
        login->setContentsMargins(0, 4, 0, 0);
        auto* loginText = new QVBoxLayout;
        loginText->addWidget(textLabel(QStringLiteral("Launch Brisklet at login"), 15));
        // An error takes the place of the usual explanation, in orange and not muted, so a failed
        // change is explained right beside its switch.
        auto* sub = textLabel(p.loginError ? qs(*p.loginError)
                                           : QStringLiteral("Keep Brisklet quietly ready in your tray when you sign in."),
                              13, false, !p.loginError);
        if (p.loginError) tint(sub, QColor(0xd9, 0x82, 0x2b));
        loginText->addWidget(sub);
        login->addLayout(loginText, 1);
        auto* toggle = new QCheckBox;
        toggle->setObjectName(QStringLiteral("LaunchAtLogin"));
        toggle->setChecked(p.launchesAtLogin);
        // Listens to clicked and not toggled, so setting the box from code cannot trigger the
        // change. The handler passes no state along: the presenter does the switching, and each
        // build sets the box from what the presenter then reports.
        QObject::connect(toggle, &QCheckBox::clicked, toggle, [this] { p_->toggleLaunchAtLogin(); });
        login->addWidget(toggle);
        column->addLayout(login);
    }

    // Not owned, and possibly gone once detached_ is set, so code that can run after detach() has
    // to test the flag before using it.
    OnboardingController& controller_;
    std::shared_ptr<OnboardingPresenter> p_;
    QWidget* header_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* footer_ = nullptr;
    // The registrations with the presenter and with the controller, in that order; each must go
    // back to the object that issued it.
    base::ObserverId changed_ = 0, refresh_ = 0;
    // True from the moment a rebuild is queued until it starts.
    bool pending_ = false;
    // Set once by detach() and not cleared again; event handlers and queued rebuilds test it.
    bool detached_ = false;
    // Kept in the window and not in the page, because each rebuild throws the page away.
    bool windowControlHint_ = false;
};

// The handle given to the controller. It does not own the widget in the usual sense: its
// destruction starts the widget's orderly end instead of deleting it directly, which lets the
// handle be dropped from within the widget's own close event.
class QtSetupWindow final : public SetupWindow {
public:
    explicit QtSetupWindow(SetupWindowWidget* widget) : widget_(widget) {}
    ~QtSetupWindow() override {
        // The pointer is null if Qt has already destroyed the widget, and then there is nothing
        // left to detach.
        if (widget_) widget_->detach();
    }
    // Serves the first showing and later calls alike: show() reveals a hidden window, raise()
    // lifts it above others, and activateWindow() asks for the keyboard focus. Becoming active
    // also makes the window read the permissions again.
    void front() override {
        if (!widget_) return;
        widget_->show();
        widget_->raise();
        widget_->activateWindow();
    }

private:
    // Becomes null by itself when the widget is destroyed, which a plain pointer would not.
    QPointer<SetupWindowWidget> widget_;
};

}  // namespace

// The returned function keeps a reference to the controller, which must therefore still exist
// whenever a window is made.
OnboardingController::WindowFactory setupWindowFactory(OnboardingController& controller) {
    return [&controller](std::shared_ptr<OnboardingPresenter> presenter) {
        // Made without a parent, so the handle returned below is what ends its life.
        auto* widget = new SetupWindowWidget(controller, std::move(presenter));
        // Centred on the screen it opens on.
        widget->move(widget->screen()->availableGeometry().center() - widget->rect().center());
        return std::unique_ptr<SetupWindow>(std::make_unique<QtSetupWindow>(widget));
    };
}

}  // namespace onboarding::ui
