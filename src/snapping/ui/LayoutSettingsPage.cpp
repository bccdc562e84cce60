/*
 * Builds a settings page with three tabs, of which only the current one has a form. A control's
 * change goes through edit(), which alters a copy of the layouts record and stores it whole. On a
 * notice from the preferences the page compares the rows it built with the rows now needed: if
 * they match, it runs the refreshers that the builders registered, which write stored values into
 * the controls; otherwise it queues a new build. Refreshers set steppers, boxes and checks with
 * their signals blocked, so showing a value does not store it again.
 */
#include "snapping/ui/LayoutSettingsPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "settings/ui/AppExclusionPicker.h"
#include "settings/ui/Details.h"
#include "settings/ui/ShortcutFieldView.h"
#include "settings/ui/WheelOnlyWhenFocused.h"
#include "snapping/LayoutSettings.h"
#include "snapping/ui/ZoneSyncSection.h"

namespace snapping::ui {

namespace {

QLabel* hint(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet("color: palette(mid);");
    return label;
}

QGroupBox* section(const QString& title, QWidget* body) {
    auto* box = new QGroupBox(title, body);
    // A layout constructed with a widget installs itself on it, so the pointer is not needed.
    // Later add() calls on the box depend on it.
    new QVBoxLayout(box);
    body->layout()->addWidget(box);
    return box;
}

// `into` must already have a layout. Adding the widget also makes it a child of `into`.
void add(QWidget* into, QWidget* widget) { into->layout()->addWidget(widget); }

// A stepper whose text is its label, "Inset each side by 8 pt".
QSpinBox* stepper(const char* name, StepperRange range, const QString& prefix, const QString& suffix, QWidget* parent) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(name);
    spin->setRange(range.minimum, range.maximum);
    spin->setSingleStep(range.step);
    spin->setPrefix(prefix);
    spin->setSuffix(suffix);
    // Typed numbers are stored when the field is left, not at every key.
    spin->setKeyboardTracking(false);
    settings::ui::takeWheelOnlyWhenFocused(spin);
    return spin;
}

// A disclosure group: a toggle with an arrow that shows or hides what it holds. Starts collapsed.
QWidget* disclosure(const char* name, const QString& title, QWidget* parent, QToolButton** toggleOut = nullptr) {
    auto* toggle = new QToolButton(parent);
    toggle->setObjectName(name);
    toggle->setText(title);
    toggle->setCheckable(true);
    toggle->setAutoRaise(true);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setArrowType(Qt::RightArrow);
    add(parent, toggle);
    auto* content = new QWidget(parent);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 0, 0, 0);
    // Hidden explicitly, so that showing the parent later does not show the content with it.
    content->setVisible(false);
    add(parent, content);
    // With the content as context object, the connection ends when the content is deleted, so the
    // lambda does not touch a dead widget.
    QObject::connect(toggle, &QToolButton::toggled, content, [toggle, content](bool open) {
        toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        content->setVisible(open);
    });
    if (toggleOut) *toggleOut = toggle;
    return content;
}

void fill(QComboBox* box, const std::vector<Choice>& choices) {
    // The title is what the user sees; the value travels as item data and is what gets stored and
    // looked up.
    for (const auto& c : choices) box->addItem(QString::fromStdString(c.title), QString::fromStdString(c.value));
    // A stored value that no choice carries stays stored and shows as "Other".
    box->setPlaceholderText("Other");
}

void setShown(QComboBox* box, const std::string& value) {
    QSignalBlocker block(box);
    // findData gives -1 for a value that no choice carries, which clears the selection and lets
    // the placeholder show.
    box->setCurrentIndex(box->findData(QString::fromStdString(value)));
}

void setShown(QSpinBox* spin, int value) {
    QSignalBlocker block(spin);
    // A value outside the stepper's range is shown clamped, and the blocked signal keeps the
    // clamped number from being written back.
    spin->setValue(value);
}

void setShown(QCheckBox* check, bool on) {
    QSignalBlocker block(check);
    check->setChecked(on);
}

// The region drawn in a 96 by 60 rectangle, as a display would place it.
class RegionPreview final : public QWidget {
public:
    // The painting below uses the same 96 by 60 as constants, so the two must change together.
    explicit RegionPreview(QWidget* parent) : QWidget(parent) { setFixedSize(96, 60); }
    void setRegion(Region region) {
        region_ = region;
        update();
    }
    Region region() const { return region_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath outline;
        outline.addRoundedRect(QRectF(0, 0, 96, 60), 4, 4);
        QColor back = palette().color(QPalette::Mid);
        back.setAlphaF(0.14);
        p.fillPath(outline, back);
        auto r = region_.frame(base::Rect{0, 0, 96, 60});
        QColor accent = palette().color(QPalette::Highlight);
        accent.setAlphaF(0.65);
        p.fillRect(QRectF(r.x, r.y, r.width, r.height), accent);
    }

private:
    Region region_;
};

}  // namespace

LayoutSettingsPage::LayoutSettingsPage(LayoutSettingsContext context, QWidget* parent)
    : QWidget(parent), context_(context) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    tabs_ = new QTabBar(this);
    tabs_->setAccessibleName("Layouts");
    // The index of a tab is compared with the values of Tab, so the tabs have to be added in the
    // order of that enumeration.
    tabs_->addTab("Dragging");
    tabs_->addTab("Custom layouts");
    tabs_->addTab("Shortcuts");
    tabs_->setExpanding(false);
    auto* tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(8, 8, 8, 8);
    tabRow->addStretch(1);
    tabRow->addWidget(tabs_);
    tabRow->addStretch(1);
    layout->addLayout(tabRow);
    scroll_ = new QScrollArea(this);
    // Lets the form follow the width of the view; otherwise it would keep its own size.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scroll_, 1);
    // Connected after the tabs are added and the scroll area exists: the first tab added to an
    // empty bar becomes current and emits this signal, which would call build() too early.
    connect(tabs_, &QTabBar::currentChanged, this, [this] { build(); });
    observer_ = context_.preferences.observe([this] { preferencesChanged(); });
    // No tab change announces the first tab, so its form is built here.
    build();
}

// The observer captures this page, so it has to be removed before the page goes. The preferences
// must therefore outlive the page.
LayoutSettingsPage::~LayoutSettingsPage() { context_.preferences.unobserve(observer_); }

// Choosing the tab that is already current emits no change, so its form is not rebuilt.
void LayoutSettingsPage::select(Tab tab) { tabs_->setCurrentIndex(tab); }

QWidget* LayoutSettingsPage::form() const { return scroll_->widget(); }

// Describes which rows the form needs, not what they hold. Changing a layout's width leaves it
// equal, while adding, removing or reordering layouts changes it. It is empty on the Dragging tab,
// so a notice only refreshes that tab and its open groups stay open.
std::vector<std::string> LayoutSettingsPage::shape() const {
    const auto& layouts = context_.layouts.layouts();
    std::vector<std::string> out;
    if (tabs_->currentIndex() == custom)
        for (const auto& z : layouts.zones) out.push_back(z.id);
    // The title is part of the shape because a shortcut row gets its text once, when built, and no
    // refresher updates it. On the custom tab the name is left out, so typing a name does not
    // rebuild the form under the cursor.
    if (tabs_->currentIndex() == shortcuts)
        for (const auto& [id, title] : commandRows(layouts, context_.preferences.catalogue())) out.push_back(id + "\n" + title);
    return out;
}

void LayoutSettingsPage::preferencesChanged() {
    if (shape() == builtShape_) {
        refresh();
        return;
    }
    // Made again on the next turn: the change may come from a control of this very form, and
    // other observers of the store are being told of it right now.
    if (rebuildQueued_) return;
    // Several changes before the next turn lead to one build, which reads the store as it is by
    // then.
    rebuildQueued_ = true;
    // With the page as context object, the timer does nothing if the page is destroyed first.
    QTimer::singleShot(0, this, [this] {
        rebuildQueued_ = false;
        build();
    });
}

void LayoutSettingsPage::refresh() {
    for (auto& r : refreshers_) r();
}

void LayoutSettingsPage::edit(const std::function<void(Layouts&)>& change) {
    // The copy is taken at the moment of the change, so an edit made earlier through another
    // control is not overwritten by older values.
    auto next = context_.layouts.layouts();
    change(next);
    context_.layouts.setLayouts(std::move(next));
}

void LayoutSettingsPage::editZone(const std::string& id, const std::function<void(Zone&)>& change) {
    edit([&](Layouts& l) {
        // If the layout has been removed meanwhile, nothing matches and the record is stored as it
        // was.
        for (auto& z : l.zones)
            if (z.id == id) change(z);
    });
}

void LayoutSettingsPage::build() {
    // The refreshers hold plain pointers to controls of the old form, so they have to go before
    // that form does.
    refreshers_.clear();
    filter_ = nullptr;
    // takeWidget hands the old form over to the caller. It is deleted later rather than now, so
    // its controls stay valid for code that is still running in them.
    if (auto* old = scroll_->takeWidget()) old->deleteLater();
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    switch (tabs_->currentIndex()) {
        case dragging:
            buildDragging(body);
            break;
        case custom:
            buildCustom(body);
            break;
        case shortcuts:
            buildShortcuts(body);
            break;
        default:
            break;
    }
    // Takes up the spare height, so the rows stay together at the top.
    layout->addStretch(1);
    scroll_->setWidget(body);
    // Recorded for the form just built; the next notice is compared with it.
    builtShape_ = shape();
    // The builders create controls without their stored values, so this first refresh is what
    // fills them in.
    refresh();
}

void LayoutSettingsPage::buildDragging(QWidget* body) {
    buildPlacement(body);
    buildEdges(body);
    buildPointer(body);
}

void LayoutSettingsPage::buildPlacement(QWidget* body) {
    auto& store = context_.layouts;
    auto* placement = section("Window placement", body);
    auto* gap = stepper("gap", steppers::gap, "Inset each side by ", " pt", placement);
    connect(gap, &QSpinBox::valueChanged, this, [this](int v) { edit([v](Layouts& l) { l.gap = v; }); });
    add(placement, gap);
    // The picker gets one function that reads the current exclusion text and one that stores a new
    // text through edit(), so its changes take the same path as those of the other controls.
    auto picker = std::make_unique<settings::ExclusionPickerModel>(
        settings::ExclusionPickerModel::Texts{
            "Ignore apps", "Snapping works in all apps. Add apps here to skip edge dragging and pointer moves.",
            "Exclude"},
        [&store] { return store.layouts().excluded; },
        [this](const std::string& text) { edit([&](Layouts& l) { l.excluded = text; }); }, context_.apps,
        context_.installedApps, context_.appInfo);
    auto* excluded = new settings::ui::AppExclusionPicker(std::move(picker), placement);
    excluded->setObjectName("excluded");
    add(placement, excluded);
    // The controls are captured as pointers, which stay good until build() clears the list.
    refreshers_.push_back([=, this] {
        setShown(gap, context_.layouts.layouts().gap);
        excluded->listChanged();
    });
}

void LayoutSettingsPage::buildEdges(QWidget* body) {
    auto* edges = section("Screen edges", body);
    auto* drag = new QCheckBox("Snap when I drag a window to an edge or corner", edges);
    drag->setObjectName("drag");
    connect(drag, &QCheckBox::toggled, this, [this](bool on) { edit([on](Layouts& l) { l.drag = on; }); });
    add(edges, drag);
    // One container holds all the rows that depend on the switch, so a single setVisible() hides
    // or shows them together.
    auto* dragRows = new QWidget(edges);
    dragRows->setObjectName("dragRows");
    new QVBoxLayout(dragRows);
    dragRows->layout()->setContentsMargins(0, 0, 0, 0);
    add(edges, dragRows);
    add(dragRows, hint("Corners give quarters. Turn off your window manager's edge tiling if it interferes.", dragRows));
    auto* edge = stepper("edge", steppers::edge, "Trigger within ", " pt", dragRows);
    connect(edge, &QSpinBox::valueChanged, this, [this](int v) { edit([v](Layouts& l) { l.edge = v; }); });
    add(dragRows, edge);
    // addChoice registers its own refresher, so the refresher at the end of this function leaves
    // the choices out.
    addChoice(dragRows, "Preview", "color", previewColors(), &Layouts::color);
    auto* appearance = disclosure("previewAppearance", "Preview appearance", dragRows);
    auto* opacity = stepper("previewOpacity", steppers::previewOpacity, "Opacity ", "%", appearance);
    auto* stroke = stepper("previewStroke", steppers::previewStroke, "Outline ", " pt", appearance);
    auto* radius = stepper("previewRadius", steppers::previewRadius, "Corners ", " pt", appearance);
    connect(opacity, &QSpinBox::valueChanged, this, [this](int v) { edit([v](Layouts& l) { l.previewOpacity = v; }); });
    connect(stroke, &QSpinBox::valueChanged, this, [this](int v) { edit([v](Layouts& l) { l.previewStroke = v; }); });
    connect(radius, &QSpinBox::valueChanged, this, [this](int v) { edit([v](Layouts& l) { l.previewRadius = v; }); });
    add(appearance, opacity);
    add(appearance, stroke);
    add(appearance, radius);
    auto* thirds = new QCheckBox("Use thirds along the bottom or portrait sides", dragRows);
    thirds->setObjectName("thirds");
    connect(thirds, &QCheckBox::toggled, this, [this](bool on) { edit([on](Layouts& l) { l.thirds = on; }); });
    add(dragRows, thirds);
    // Each title serves as label, object name and key for gestureChoices, so changing one changes
    // all three. The member pointers let one loop bind four different fields.
    for (auto [title, field] : {std::pair{"Top", &Layouts::top}, std::pair{"Bottom", &Layouts::bottom},
                                std::pair{"Left", &Layouts::left}, std::pair{"Right", &Layouts::right}})
        addChoice(dragRows, title, title, gestureChoices(title), field);

    refreshers_.push_back([=, this] {
        const auto& l = context_.layouts.layouts();
        setShown(drag, l.drag);
        dragRows->setVisible(l.drag);
        setShown(edge, l.edge);
        // These three settings are optional. One that was never set shows its default here and
        // stays unset until the user changes the stepper.
        setShown(opacity, l.previewOpacity.value_or(kShownPreviewOpacity));
        setShown(stroke, l.previewStroke.value_or(kShownPreviewStroke));
        setShown(radius, l.previewRadius.value_or(kShownPreviewRadius));
        setShown(thirds, l.thirds);
    });
}

void LayoutSettingsPage::buildPointer(QWidget* body) {
    auto* pointer = section("Pointer controls", body);
    auto* modifiers = new QCheckBox("Hold modifiers to move or resize under the pointer", pointer);
    modifiers->setObjectName("modifiers");
    connect(modifiers, &QCheckBox::toggled, this, [this](bool on) { edit([on](Layouts& l) { l.modifiers = on; }); });
    add(pointer, modifiers);
    auto* modifierRows = new QWidget(pointer);
    modifierRows->setObjectName("modifierRows");
    new QVBoxLayout(modifierRows);
    modifierRows->layout()->setContentsMargins(0, 0, 0, 0);
    add(pointer, modifierRows);
    addChoice(modifierRows, "Hold to move", "pointerKeys", pointerKeyChoices(), &Layouts::pointerKeys);
    add(modifierRows, hint("Add Shift to resize. Release to finish.", modifierRows));
    auto* buttons = disclosure("windowButtons", "Title bar and window buttons", pointer);
    auto* hover = new QCheckBox("Show layouts when hovering over maximize", buttons);
    hover->setObjectName("hoverGreen");
    connect(hover, &QCheckBox::toggled, this, [this](bool on) { edit([on](Layouts& l) { l.hoverGreen = on; }); });
    add(buttons, hover);
    add(buttons, hint("These actions also allow the app’s own click behavior.", buttons));
    addChoice(buttons, "Double-click the title bar", "Double-click the title bar",
              gestureChoices("Double-click the title bar"), &Layouts::doubleClick);
    // The window manager draws the window buttons, which X11 does not show to other programs:
    // what is set on them stays stored, and the rows say why they do nothing here.
    const QString unseen = QStringLiteral("The window manager draws the window buttons, which X11 cannot see.");
    hover->setEnabled(false);
    hover->setToolTip(unseen);
    for (auto [title, field] : {std::pair{"Right-click maximize", &Layouts::green},
                                std::pair{"Right-click minimize", &Layouts::yellow},
                                std::pair{"Right-click close", &Layouts::red}}) {
        auto* box = addChoice(buttons, title, title, gestureChoices(title), field);
        box->setEnabled(false);
        box->setToolTip(unseen);
    }
    auto* why = hint(unseen, buttons);
    why->setObjectName("windowButtonsUnseen");
    add(buttons, why);

    refreshers_.push_back([=, this] {
        const auto& l = context_.layouts.layouts();
        setShown(modifiers, l.modifiers);
        // Hiding the rows leaves the stored key choice alone, so it is back when the box is ticked
        // again.
        modifierRows->setVisible(l.modifiers);
        // A setting never made shows as unticked and is not stored by that.
        setShown(hover, l.hoverGreen.value_or(false));
    });
}

// Adds a labelled row bound to one text field of the record and registers the refresher that shows
// it. Call it only while a form is being built, since build() clears the refreshers first.
QComboBox* LayoutSettingsPage::addChoice(QWidget* into, const char* title, const char* name,
                                   const std::vector<Choice>& choices, std::string Layouts::*field) {
    auto* row = new QWidget(into);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(new QLabel(title, row));
    auto* box = new QComboBox(row);
    box->setObjectName(name);
    settings::ui::takeWheelOnlyWhenFocused(box);
    fill(box, choices);
    line->addWidget(box, 1);
    // activated comes from the user's choice and not from a change of index in code, so a refresh
    // cannot set off an edit here.
    connect(box, &QComboBox::activated, this, [this, box, field](int i) {
        auto value = box->itemData(i).toString().toStdString();
        edit([&](Layouts& l) { l.*field = value; });
    });
    add(into, row);
    refreshers_.push_back([this, box, field] { setShown(box, context_.layouts.layouts().*field); });
    return box;
}

void LayoutSettingsPage::buildCustom(QWidget* body) {
    auto* top = new QGroupBox(body);
    new QVBoxLayout(top);
    add(body, top);
    // The section is made anew with each build, so it gets a pointer to a member of the page,
    // which outlives it, for its expanded state.
    if (context_.sync) add(top, new ZoneSyncSection(*context_.sync, top, &syncExpanded_));
    auto* addButton = new QPushButton(QIcon::fromTheme("list-add"), "Add layout", top);
    addButton->setObjectName("addLayout");
    // No box is added here. The new id changes the shape, and the rebuild on the next turn makes
    // the box.
    connect(addButton, &QPushButton::clicked, this, [this] { edit([](Layouts& l) { l.zones.push_back(Zone::make()); }); });
    add(top, addButton);
    add(top, hint("Position and size use percentages from the top left. Custom drop areas take priority, first match "
                  "wins.",
                  top));
    // Boxes get the id and not the layout itself: each edit replaces the stored list, so a
    // reference to a layout would not last.
    for (const Zone& zone : context_.layouts.layouts().zones) buildZone(body, zone.id);
}

// Builds the four steppers and the drawing for one region of a layout; `field` picks the target or
// the trigger. The refresh function is returned rather than registered, so buildZone can run it as
// part of its own refresher.
std::function<void()> LayoutSettingsPage::addRegionEditor(QWidget* into, const std::string& id, Region Zone::*field,
                                                          const char* name) {
    auto* row = new QWidget(into);
    row->setObjectName(name);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* preview = new RegionPreview(row);
    preview->setObjectName("preview");
    line->addWidget(preview, 0, Qt::AlignVCenter);
    auto* first = new QVBoxLayout;
    auto* second = new QVBoxLayout;
    auto* x = stepper("left", steppers::regionOrigin, "Left ", "%", row);
    auto* y = stepper("top", steppers::regionOrigin, "Top ", "%", row);
    auto* w = stepper("width", steppers::regionSize, "Width ", "%", row);
    auto* h = stepper("height", steppers::regionSize, "Height ", "%", row);
    first->addWidget(x);
    first->addWidget(y);
    second->addWidget(w);
    second->addWidget(h);
    line->addLayout(first);
    line->addLayout(second);
    line->addStretch(1);
    // Two member pointers lead to the number: `field` picks the region in the layout, `part` the
    // side within that region. Each stepper thus writes one number and leaves the other three as
    // stored.
    auto bind = [this, id, field](QSpinBox* spin, int Region::*part) {
        connect(spin, &QSpinBox::valueChanged, this,
                [this, id, field, part](int v) { editZone(id, [&](Zone& z) { (z.*field).*part = v; }); });
    };
    bind(x, &Region::x);
    bind(y, &Region::y);
    bind(w, &Region::width);
    bind(h, &Region::height);
    add(into, row);
    return [=, this] {
        const Zone* z = context_.layouts.layouts().zone(id);
        // The layout may no longer be in the record; the controls then keep what they show.
        if (!z) return;
        const Region& r = z->*field;
        setShown(x, r.x);
        setShown(y, r.y);
        setShown(w, r.width);
        setShown(h, r.height);
        preview->setRegion(r);
    };
}

void LayoutSettingsPage::buildZone(QWidget* body, const std::string& id) {
    auto* box = new QGroupBox(body);
    box->setObjectName(QString::fromStdString(id));
    new QVBoxLayout(box);
    add(body, box);

    auto* nameRow = new QWidget(box);
    auto* nameLine = new QHBoxLayout(nameRow);
    nameLine->setContentsMargins(0, 0, 0, 0);
    nameLine->addWidget(new QLabel("Name", nameRow));
    auto* name = new QLineEdit(nameRow);
    name->setObjectName("name");
    nameLine->addWidget(name, 1);
    // textEdited comes from typing and not from setText(), so the refresher can set the name
    // without storing it again. The id is copied into the handler because the argument may refer
    // into the list that the edit replaces.
    connect(name, &QLineEdit::textEdited, this,
            [this, id](const QString& text) { editZone(id, [&](Zone& z) { z.name = text.toStdString(); }); });
    add(box, nameRow);

    auto* display = stepper("display", steppers::display, "Display ", " from the left", box);
    // Qt shows this text in place of prefix, number and suffix at the minimum of the range, so
    // that minimum has to be 0 for the label to fit.
    display->setSpecialValueText(QString::fromStdString(displayLabel(0)));
    connect(display, &QSpinBox::valueChanged, this, [this, id](int v) { editZone(id, [v](Zone& z) { z.display = v; }); });
    add(box, display);

    auto refreshTarget = addRegionEditor(box, id, &Zone::target, "target");
    auto* onDrop = new QCheckBox("Use a custom drop area", box);
    onDrop->setObjectName("onDrop");
    connect(onDrop, &QCheckBox::toggled, this, [this, id](bool on) { editZone(id, [on](Zone& z) { z.onDrop = on; }); });
    add(box, onDrop);
    auto* dragOff = new QLabel("Enable snapping under Dragging to use this area.", box);
    dragOff->setObjectName("dragOff");
    dragOff->setStyleSheet("color: orange;");
    add(box, dragOff);
    auto refreshTrigger = addRegionEditor(box, id, &Zone::trigger, "trigger");
    // addRegionEditor returns only its refresh function, so the row is found by the object name it
    // was just given. Hiding the row needs that name to stay the same in both places.
    auto* trigger = box->findChild<QWidget*>("trigger");

    add(box, new settings::ui::ShortcutFieldView(context_.preferences, context_.recorder, id, "Shortcut",
                                                 settings::ShortcutFieldModel::Style::Row, box));
    auto* remove = new QPushButton("Remove layout", box);
    remove->setObjectName("removeLayout");
    remove->setStyleSheet("color: red;");
    connect(remove, &QPushButton::clicked, this, [this, id] {
        // Two writes: the shortcut first, then the layout, which is what the sync hears of.
        context_.layouts.setLayouts(withoutShortcut(context_.layouts.layouts(), id));
        // The record is read again, so that this write keeps the result of the first. The button
        // survives both writes, because a rebuild waits for the next turn.
        context_.layouts.setLayouts(withoutZone(context_.layouts.layouts(), id));
    });
    add(box, remove);

    refreshers_.push_back([=, this] {
        const auto& l = context_.layouts.layouts();
        const Zone* z = l.zone(id);
        if (!z) return;
        // Setting the text would move the cursor, so it is skipped when nothing differs and while
        // the user is in the field.
        if (name->text().toStdString() != z->name && !name->hasFocus()) name->setText(QString::fromStdString(z->name));
        setShown(display, z->display);
        refreshTarget();
        setShown(onDrop, z->onDrop);
        // Shown when the layout asks for a drop area while edge dragging as a whole is off, since
        // the area has no effect then.
        dragOff->setVisible(z->onDrop && !l.drag);
        trigger->setVisible(z->onDrop);
        refreshTrigger();
    });
}

void LayoutSettingsPage::buildShortcuts(QWidget* body) {
    auto& prefs = context_.preferences;
    auto* box = new QGroupBox(body);
    new QVBoxLayout(box);
    add(body, box);
    filter_ = new QLineEdit(box);
    filter_->setObjectName("filter");
    filter_->setPlaceholderText("Filter commands");
    // The query belongs to the page, so a rebuild keeps the filter. It is set before the signal is
    // connected; the call to applyFilter() further down applies it to the new rows.
    filter_->setText(query_);
    add(box, filter_);
    add(box, hint("Click any field and press your shortcut. Press Delete to clear, or use the menu for double-tap "
                  "modifiers.",
                  box));
    auto* rows = new QWidget(box);
    rows->setObjectName("rows");
    new QVBoxLayout(rows);
    rows->layout()->setContentsMargins(0, 0, 0, 0);
    add(box, rows);
    std::vector<std::pair<settings::ui::ShortcutFieldView*, QString>> fields;
    // shape() goes through the same commandRows list, so the recorded shape matches the rows made
    // here.
    for (const auto& [id, title] : commandRows(context_.layouts.layouts(), prefs.catalogue())) {
        auto* field = new settings::ui::ShortcutFieldView(prefs, context_.recorder, id, QString::fromStdString(title),
                                                         settings::ShortcutFieldModel::Style::Row, rows);
        field->setObjectName(QString::fromStdString(id));
        add(rows, field);
        fields.emplace_back(field, QString::fromStdString(title));
    }
    // The list of fields is copied into the lambda, because the local one ends with this function.
    // A title matches when it contains the query anywhere, in either case: "left" finds "Top
    // Left".
    auto applyFilter = [this, fields] {
        for (auto& [field, title] : fields)
            field->setVisible(query_.isEmpty() || title.contains(query_, Qt::CaseInsensitive));
    };
    connect(filter_, &QLineEdit::textChanged, this, [this, applyFilter](const QString& text) {
        query_ = text;
        applyFilter();
    });
    applyFilter();
    auto* restore = new QPushButton("Restore layout shortcuts", box);
    restore->setObjectName("restoreShortcuts");
    connect(restore, &QPushButton::clicked, this,
            [this] {
                // Only the shortcut table is assigned; the layouts and the other settings in the
                // copy go back as they were.
                edit([this](Layouts& l) { l.shortcuts = restoredShortcuts(l, context_.preferences.catalogue()); });
            });
    add(box, restore);
}

QWidget* showWindowLayouts(settings::ui::Details& details, LayoutSettingsContext context) {
    // Each call makes a new page, which starts on its first tab; the tab and filter text of an
    // earlier page are not carried over.
    return details.show(LayoutSettingsPage::kTitle, new LayoutSettingsPage(context));
}

}  // namespace snapping::ui
