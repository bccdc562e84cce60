/*
 * Builds the tool options form, a scrolling column of group boxes whose controls start from
 * ToolOptionsModel and write each change straight back to it, with no apply step. Two parts are
 * redrawn later: the shortcut rows are made anew when the toolbox reports a change, and the
 * divider preview follows the model after each click on it. The constructor adds the sections
 * first, because rebuildShortcuts() fills a layout that the shortcuts section creates. The toolbox
 * observer captures this view and is removed in the destructor.
 */
#include "settings/ui/ToolOptionsView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "settings/ui/AppExclusionPicker.h"
#include "settings/ui/ShortcutFieldView.h"
#include "settings/ui/PlainText.h"

namespace settings::ui {

namespace {
QLabel* note(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet("color: palette(mid);");
    return label;
}
// Group box titles treat "&" as a mnemonic mark, so literalTitle() doubles it: "Clipboard privacy
// & plain text" would otherwise lose its sign. The box always gets a QVBoxLayout, which the
// sections rely on when they cast layout() to that type.
QGroupBox* section(const QString& title, QVBoxLayout* into, QWidget* parent) {
    auto* box = new QGroupBox(literalTitle(title), parent);
    into->addWidget(box);
    new QVBoxLayout(box);
    return box;
}
}  // namespace

ToolOptionsView::ToolOptionsView(Context context, QWidget* parent)
    : QWidget(parent),
      context_(context),
      model_(context.preferences.defaults(), context.preferences.toolbox()) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // Lets the body follow the width of the scroll area, so long notes wrap to the window.
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto* body = new QWidget(scroll);
    scroll->setWidget(body);
    auto* form = new QVBoxLayout(body);

    addShortcutsSection(form, body);
    addScreenSection(form, body);
    addClipboardSection(form, body);
    addShelfSection(form, body);
    // A tool outside the build has nothing to set.
    if (context_.preferences.toolbox().inBuild(DesktopTool::divider)) addDividerSection(form, body);
    // Takes up the spare height, so the sections stay packed at the top of a tall window.
    form->addStretch(1);

    // Observing starts only after the sections exist, since the callback works on shortcuts_. The
    // calls that follow do the first fill.
    toolsObserver_ = context_.preferences.toolbox().observe([this] { rebuildShortcuts(); });
    rebuildShortcuts();
    refreshPreview();
}

void ToolOptionsView::addShortcutsSection(QVBoxLayout* form, QWidget* body) {
    auto* keys = section("Global shortcuts", form, body);
    auto* keysLayout = static_cast<QVBoxLayout*>(keys->layout());
    // Only an empty holder is made here. It keeps the shortcut rows above the note, however often
    // rebuildShortcuts() replaces them.
    auto* rows = new QWidget(keys);
    shortcuts_ = new QVBoxLayout(rows);
    shortcuts_->setContentsMargins(0, 0, 0, 0);
    keysLayout->addWidget(rows);
    keysLayout->addWidget(note("Click any shortcut field and press your desired keys. Core shortcuts always take priority.", keys));
}

void ToolOptionsView::addScreenSection(QVBoxLayout* form, QWidget* body) {
    auto* screen = section("Screen utilities", form, body);
    auto* formatRow = new QHBoxLayout;
    formatRow->addWidget(new QLabel("Color picker format", screen));
    auto* format = new QComboBox(screen);
    format->setObjectName("colorFormat");
    for (const auto& [label, value] : ToolOptionsModel::colorFormats())
        format->addItem(QString::fromStdString(label), QString::fromStdString(value));
    // findData() gives -1 when the stored format is not in the list, and max() turns that into 0,
    // so the first entry is shown. This changes only the display; the model is not written until
    // the user picks something.
    format->setCurrentIndex(std::max(0, format->findData(QString::fromStdString(model_.colorFormat()))));
    // activated reports the user's choices and not setCurrentIndex(), so filling the box stores
    // nothing. What is stored is the item's data, not the label on screen.
    connect(format, &QComboBox::activated, this,
            [this, format](int i) { model_.setColorFormat(format->itemData(i).toString().toStdString()); });
    formatRow->addWidget(format);
    static_cast<QVBoxLayout*>(screen->layout())->addLayout(formatRow);
    screen->layout()->addWidget(note("Screen Text OCR and Screen Color Picker run strictly on demand with zero "
                                     "background memory or network calls.",
                                     screen));
}

void ToolOptionsView::addClipboardSection(QVBoxLayout* form, QWidget* body) {
    auto* clip = section("Clipboard privacy & plain text", form, body);
    auto* persist = new QCheckBox("Keep unpinned history across restarts", clip);
    // As with the other check boxes here, the state is set before the connection is made, so
    // opening the form does not write the value back.
    persist->setChecked(model_.persistUnpinned());
    connect(persist, &QCheckBox::toggled, this, [this](bool on) { model_.setPersistUnpinned(on); });
    clip->layout()->addWidget(persist);
    auto* strip = new QCheckBox("Always strip formatting when copying text", clip);
    strip->setChecked(model_.stripFormatting());
    connect(strip, &QCheckBox::toggled, this, [this](bool on) { model_.setStripFormatting(on); });
    clip->layout()->addWidget(strip);
    // The picker reaches the list of ignored apps through two callbacks, one that asks the model
    // for it and one that stores the new text. Any change to how the list is kept therefore stays
    // inside the model. The unique_ptr then hands the picker model over to the widget.
    auto picker = std::make_unique<ExclusionPickerModel>(
        ExclusionPickerModel::Texts{"Ignore copies from apps",
                                    "Password managers and concealed secrets are skipped automatically. Add extra "
                                    "apps here.",
                                    "Exclude"},
        [this] { return model_.ignored(); }, [this](const std::string& t) { model_.setIgnored(t); }, context_.apps,
        context_.installed, context_.appInfo);
    clip->layout()->addWidget(new AppExclusionPicker(std::move(picker), clip));
    clip->layout()->addWidget(note("Saves up to 50 recent copies (8 MB max) locally with owner-only permissions when "
                                   "enabled. Turn off to keep unpinned items in memory only.",
                                   clip));
}

void ToolOptionsView::addShelfSection(QVBoxLayout* form, QWidget* body) {
    auto* shelf = section("File shelf", form, body);
    auto* autoClear = new QCheckBox("Clear files automatically after dragging them out", shelf);
    autoClear->setChecked(model_.shelfAutoClear());
    connect(autoClear, &QCheckBox::toggled, this, [this](bool on) { model_.setShelfAutoClear(on); });
    shelf->layout()->addWidget(autoClear);
    shelf->layout()->addWidget(note("Drag files toward the left or right screen edge while File shelf is enabled to "
                                    "reveal the drop zone automatically.",
                                    shelf));
}

// The one section that can be left out. refreshPreview() takes an unset previewIcons_ as the sign
// that it was not built, so the label has to be created here before the preview is drawn.
void ToolOptionsView::addDividerSection(QVBoxLayout* form, QWidget* body) {
    auto* divider = section("Tray divider", form, body);
    auto* preview = new QWidget(divider);
    preview->setObjectName("dividerPreview");
    // Asks Qt to paint the style sheet's background on this plain widget.
    preview->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the border and fill on this box; a rule without a selector would also
    // apply to the labels and the button inside it.
    preview->setStyleSheet("#dividerPreview { background: rgba(127,127,127,0.08); border: 1px solid "
                           "rgba(127,127,127,0.2); border-radius: 7px; }");
    auto* bar = new QHBoxLayout(preview);
    bar->setContentsMargins(10, 6, 10, 6);
    bar->setSpacing(8);
    previewIcons_ = new QLabel(preview);
    previewIcons_->setObjectName("previewIcons");
    bar->addWidget(previewIcons_);
    previewButton_ = new QPushButton(preview);
    previewButton_->setObjectName("previewDivider");
    previewButton_->setFlat(true);
    previewButton_->setToolTip("Click to preview hiding icons to the left of |");
    previewButton_->setStyleSheet("font-weight: bold; font-size: 11px; padding: 3px 6px; border-radius: 4px;"
                                  "background: rgba(37,99,235,0.14); border: 1px solid rgba(37,99,235,0.5);");
    // The button holds no state of its own: the model flips the preview, and refreshPreview()
    // reads the result back into both widgets.
    connect(previewButton_, &QPushButton::clicked, this, [this] {
        model_.togglePreview();
        refreshPreview();
    });
    bar->addWidget(previewButton_);
    bar->addWidget(new QLabel(QString::fromUtf8("\u2728"), preview));
    bar->addStretch(1);
    auto* clock = new QLabel("12:45", preview);
    clock->setStyleSheet("color: palette(mid); font-family: monospace;");
    bar->addWidget(clock);
    divider->layout()->addWidget(preview);
    divider->layout()->addWidget(
        note(QStringLiteral("Hold Super and drag extra tray icons to the left of the | bar. Click | to hide "
                                   "them with zero extra arrows, and Alt-click Brisklet to reveal."),
             divider));
    auto* delayRow = new QHBoxLayout;
    delayRow->addWidget(new QLabel("Hide icons after revealing", divider));
    auto* delay = new QComboBox(divider);
    delay->setObjectName("dividerDelay");
    for (const auto& [label, seconds] : ToolOptionsModel::dividerDelays())
        delay->addItem(QString::fromStdString(label), QVariant::fromValue<qlonglong>(seconds));
    // The delay is wrapped as qlonglong, the type the items were stored with and the one read back
    // when the user picks. A delay that is not on the list shows the first entry and leaves the
    // stored value alone.
    delay->setCurrentIndex(std::max(0, delay->findData(QVariant::fromValue<qlonglong>(model_.dividerDelay()))));
    connect(delay, &QComboBox::activated, this,
            [this, delay](int i) { model_.setDividerDelay(delay->itemData(i).toLongLong()); });
    delayRow->addWidget(delay);
    static_cast<QVBoxLayout*>(divider->layout())->addLayout(delayRow);
    divider->layout()->addWidget(note("Keep Brisklet to the right of the divider. Reopen Brisklet from your "
                                      "applications if you ever need to reveal hidden icons.",
                                      divider));
}

// The toolbox must still exist here, so this view has to be deleted before the runtime that owns
// the preferences.
ToolOptionsView::~ToolOptionsView() { context_.preferences.toolbox().unobserve(toolsObserver_); }

void ToolOptionsView::rebuildShortcuts() {
    // Every row is replaced, not patched, so the order and titles always match the model's current
    // list.
    while (auto* item = shortcuts_->takeAt(0)) {
        if (auto* w = item->widget()) {
            // Old rows remain children of the holder until they are deleted, so they are hidden to
            // keep them from showing along with the new ones.
            w->hide();
            // Each row observes the toolbox too. Deleting it on the spot would remove its observer
            // while the toolbox may still be in the notification that led here.
            w->deleteLater();
        }
        delete item;
    }
    // The rows are made without a parent and get the holder as theirs when the layout takes them
    // in. Each then follows the preferences by itself, so a changed shortcut needs no rebuild
    // here.
    for (const auto& row : model_.shortcutRows())
        shortcuts_->addWidget(new ShortcutFieldView(context_.preferences, context_.recorder, row.id,
                                                    QString::fromStdString(row.title)));
}

// Reads the titles from the widgets and not from the model, so it reports what is really laid out.
// Rows waiting to be deleted have already left the layout and are not counted.
QStringList ToolOptionsView::shortcutTitles() const {
    QStringList out;
    for (int i = 0; i < shortcuts_->count(); ++i)
        if (auto* field = qobject_cast<ShortcutFieldView*>(shortcuts_->itemAt(i)->widget()))
            if (auto* title = field->findChild<QLabel*>("shortcutTitle")) out << title->text();
    return out;
}

void ToolOptionsView::refreshPreview() {
    // The constructor calls this whether or not the divider section was built.
    if (!previewIcons_) return;
    bool hidden = model_.previewHidden();
    previewIcons_->setText(hidden ? "Hidden" : QString::fromUtf8("\U0001F4F6  \u2601  \U0001F514"));
    // While the icons are hidden the button says what a click will do; otherwise it stands for the
    // divider bar itself.
    previewButton_->setText(hidden ? "Show" : "|");
}

}  // namespace settings::ui
