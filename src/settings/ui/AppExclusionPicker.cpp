/*
 * Shows and edits an application list that lives in the ExclusionPickerModel; the widget keeps no
 * list of its own. Edits from the running menu, the file dialog, a row's remove button or the
 * manual field go to the model first and then through listChanged(), which notifies the model,
 * rebuilds all rows and refreshes the manual editor. Typing is the exception: it updates only the
 * draft and the Apply button until it is committed. The menu is filled each time it opens, and the
 * file dialog is created on first use.
 */
#include "settings/ui/AppExclusionPicker.h"
#include "settings/ui/PlainText.h"

#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace settings::ui {

namespace {
// Builds one row, owned by parent. The object names matter: "appRow" is the style sheet's
// selector, and rowNames() finds the label by "appName".
QWidget* makeRow(const std::string& bundleId, const AppInfoCache::Info& info, std::function<void()> onRemove,
                 QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName("appRow");
    row->setAttribute(Qt::WA_StyledBackground);
    // The selector limits the background to the row itself; without it the labels and the button
    // inside would take on the same style.
    row->setStyleSheet("#appRow { background: rgba(127,127,127,0.08); border-radius: 6px; }");
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(8, 5, 8, 5);
    h->setSpacing(8);
    auto* icon = new QLabel(row);
    // A value starting with a slash is loaded as a file, any other non-empty one is looked up in
    // the icon theme. An empty value gives a null icon and so the generic one below.
    QIcon image = info.icon.empty() ? QIcon()
                  : info.icon.front() == '/' ? QIcon(QString::fromStdString(info.icon))
                                             : QIcon::fromTheme(QString::fromStdString(info.icon));
    if (image.isNull()) image = QIcon::fromTheme("application-x-executable");
    icon->setPixmap(image.pixmap(18, 18));
    icon->setFixedSize(18, 18);
    h->addWidget(icon);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    auto* name = new QLabel(QString::fromStdString(info.name), row);
    name->setObjectName("appName");
    name->setStyleSheet("font-size: 12.5px; font-weight: 500;");
    names->addWidget(name);
    // When the name is the identifier itself, a second line would only repeat it.
    if (info.name != bundleId) {
        auto* id = new QLabel(QString::fromStdString(bundleId), row);
        id->setObjectName("appId");
        id->setStyleSheet("font-size: 10px; color: palette(mid);");
        names->addWidget(id);
    }
    h->addLayout(names);
    h->addStretch(1);
    auto* remove = new QToolButton(row);
    remove->setObjectName("removeApp");
    remove->setText(QString::fromUtf8("\u2715"));
    remove->setAccessibleName("Remove");
    remove->setAutoRaise(true);
    remove->setToolTip("Remove " + QString::fromStdString(info.name));
    // With row as the context object the connection ends when the row is deleted. The lambda holds
    // its own copy of onRemove.
    QObject::connect(remove, &QToolButton::clicked, row, [onRemove] { onRemove(); });
    h->addWidget(remove);
    return row;
}
}  // namespace

AppExclusionPicker::AppExclusionPicker(std::unique_ptr<ExclusionPickerModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 2, 0, 2);
    stack->setSpacing(8);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QString::fromStdString(model_->texts().title), this);
    title->setStyleSheet("font-weight: 500;");
    header->addWidget(title);
    header->addStretch(1);
    addRunning_ = new QToolButton(this);
    addRunning_->setText("Add running app");
    addRunning_->setPopupMode(QToolButton::InstantPopup);
    runningMenu_ = new QMenu(addRunning_);
    addRunning_->setMenu(runningMenu_);
    // Filling the menu just before it opens keeps it in step with the applications running at that
    // moment.
    connect(runningMenu_, &QMenu::aboutToShow, this, [this] { rebuildRunningMenu(); });
    header->addWidget(addRunning_);
    choose_ = new QPushButton(QString::fromUtf8("Choose app\u2026"), this);
    connect(choose_, &QPushButton::clicked, this, [this] { chooseApplication(); });
    header->addWidget(choose_);
    stack->addLayout(header);

    emptyNote_ = new QLabel(QString::fromStdString(model_->texts().emptyNote), this);
    emptyNote_->setObjectName("emptyNote");
    emptyNote_->setWordWrap(true);
    emptyNote_->setStyleSheet("font-size: 11px; color: palette(mid);");
    stack->addWidget(emptyNote_);
    rows_ = new QWidget(this);
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(4);
    stack->addWidget(rows_);

    manualToggle_ = new QToolButton(this);
    manualToggle_->setText("Edit application IDs manually");
    manualToggle_->setCheckable(true);
    manualToggle_->setAutoRaise(true);
    manualToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    manualToggle_->setArrowType(Qt::RightArrow);
    manualToggle_->setStyleSheet("font-size: 11px; color: palette(mid);");
    stack->addWidget(manualToggle_);
    manualRow_ = new QWidget(this);
    auto* manual = new QHBoxLayout(manualRow_);
    manual->setContentsMargins(0, 4, 0, 0);
    manual->setSpacing(6);
    manualField_ = new QLineEdit(manualRow_);
    manualField_->setAccessibleName("Application IDs");
    manualField_->setPlaceholderText("org.gnome.Terminal, org.example.App");
    // Sends the field's events through eventFilter() first, which is how the model learns of focus
    // changes without a QLineEdit subclass.
    manualField_->installEventFilter(this);
    manual->addWidget(manualField_);
    apply_ = new QPushButton("Apply", manualRow_);
    manual->addWidget(apply_);
    stack->addWidget(manualRow_);
    manualRow_->setVisible(false);

    // The model must know the new state before listChanged() runs, since the draft and the
    // visibility of Apply are read back from it.
    connect(manualToggle_, &QToolButton::toggled, this, [this](bool on) {
        manualToggle_->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
        model_->setShowManual(on);
        manualRow_->setVisible(on);
        listChanged();
    });
    // textEdited fires for the user's typing but not for setText(), so the text written by
    // syncManual() does not come back as a new draft.
    connect(manualField_, &QLineEdit::textEdited, this, [this](const QString& t) {
        model_->setManualDraft(t.toStdString());
        apply_->setVisible(model_->applyVisible());
    });
    connect(manualField_, &QLineEdit::returnPressed, this, [this] {
        model_->commitManualDraft();
        listChanged();
    });
    connect(apply_, &QPushButton::clicked, this, [this] {
        model_->commitManualDraft();
        listChanged();
    });
    // The first fill: until here there are no rows, and the note and the Apply button do not yet
    // reflect the model.
    listChanged();
}

// The model can still be called here, because members are destroyed only after this body has run.
AppExclusionPicker::~AppExclusionPicker() { model_->disappear(); }

bool AppExclusionPicker::eventFilter(QObject* watched, QEvent* event) {
    if (watched == manualField_) {
        if (event->type() == QEvent::FocusIn) model_->setManualFocused(true);
        // The model hears that focus is gone before the refresh, so listChanged() already works
        // with the unfocused state.
        if (event->type() == QEvent::FocusOut) {
            model_->setManualFocused(false);
            listChanged();
        }
    }
    // The event is only watched, never swallowed: the field still needs its focus events to show
    // the cursor and accept typing.
    return QWidget::eventFilter(watched, event);
}

void AppExclusionPicker::rebuildRunningMenu() {
    runningMenu_->clear();
    auto running = model_->runningApps();
    if (running.empty()) {
        runningMenu_->addAction("No other running apps")->setEnabled(false);
        return;
    }
    for (const auto& entry : running) {
        // A copy, because the action fires after this function has returned and the vector behind
        // entry is gone.
        auto id = entry.bundleId;
        runningMenu_->addAction(literalTitle(entry.name), this, [this, id] {
            model_->add(id);
            listChanged();
        });
    }
}

void AppExclusionPicker::rebuildRows() {
    // takeAt() hands over the layout item but not its widget, which stays a child of rows_, so the
    // two are deleted separately. The loop ends when the layout is empty and takeAt() returns
    // null.
    while (auto* item = rowsLayout_->takeAt(0)) {
        if (auto* w = item->widget()) {
            // Deletion waits for the event loop; hidden at once, the old row is not drawn among
            // the new ones meanwhile.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    auto ids = model_->ids();
    emptyNote_->setVisible(ids.empty());
    rows_->setVisible(!ids.empty());
    for (const auto& id : ids) {
        auto info = model_->info(id);
        rowsLayout_->addWidget(makeRow(id, info,
                                       [this, id] {
                                           // The model drops the entry at once and only the redraw
                                           // is queued. Qt discards the queued call if the picker
                                           // is destroyed first.
                                           model_->remove(id);
                                           // Not inside the clicked button's own signal.
                                           QMetaObject::invokeMethod(this, [this] { listChanged(); },
                                                                     Qt::QueuedConnection);
                                       },
                                       rows_));
    }
}

void AppExclusionPicker::syncManual() {
    // setText() moves the cursor to the end and clears the undo history, so it is called only when
    // the texts differ.
    if (manualField_->text().toStdString() != model_->manualDraft())
        manualField_->setText(QString::fromStdString(model_->manualDraft()));
    apply_->setVisible(model_->applyVisible());
}

void AppExclusionPicker::listChanged() {
    // Has to come first, as both steps below read the model's state.
    model_->listChanged();
    rebuildRows();
    syncManual();
}

// Reads the labels on screen rather than the model. With no rows the result is an empty list; the
// text of the note is not included.
QStringList AppExclusionPicker::rowNames() const {
    QStringList out;
    for (int i = 0; i < rowsLayout_->count(); ++i)
        if (auto* row = rowsLayout_->itemAt(i)->widget())
            if (auto* name = row->findChild<QLabel*>("appName")) out << name->text();
    return out;
}

void AppExclusionPicker::chooseApplication() {
    // The dialog is kept for later calls, so its signal is connected once and a selection is not
    // added twice.
    if (!chooser_) {
        chooser_ = new QFileDialog(this);
        chooser_->setFileMode(QFileDialog::ExistingFiles);
        chooser_->setNameFilter("Applications (*.desktop)");
        chooser_->setLabelText(QFileDialog::Accept, QString::fromStdString(model_->texts().panelPrompt));
        chooser_->setWindowModality(Qt::NonModal);
        connect(chooser_, &QFileDialog::filesSelected, this, [this](const QStringList& files) {
            std::vector<std::string> paths;
            for (const auto& f : files) paths.push_back(f.toStdString());
            // The whole selection is passed in one call, so choosing five files redraws the list
            // once.
            model_->addChosenFiles(paths);
            listChanged();
        });
    }
    // Set on every call, so the dialog opens in the applications folder even if the user browsed
    // elsewhere last time. show() returns at once and the choice arrives through filesSelected.
    chooser_->setDirectory(QString::fromStdString(model_->applicationsFolder()));
    chooser_->show();
}

}  // namespace settings::ui
