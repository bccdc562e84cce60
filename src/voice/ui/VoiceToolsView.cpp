/*
 * Builds the voice tools window: five sections, one shown at a time, and the sheets for editing a
 * transcript, sending it to a tool and reviewing a script. Settings live outside the view, in the
 * defaults and the VoiceRuntime. A handler reads the stored value again, changes one part and
 * writes it back; where the page's layout depends on it, refresh() then replaces the section's
 * page with a new one. Typing handlers update in place instead, so the field keeps its focus.
 * Rules such as canStartFileJob come from VoiceToolsRules, and the widgets here draw their
 * answers.
 */
#include "voice/ui/VoiceToolsView.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QFontDatabase>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QFormLayout>
#include <QTextDocument>
#include <QFrame>
#include <QIcon>
#include <QGroupBox>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QShowEvent>
#include <QHideEvent>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "dictation/ScriptFilter.h"
#include "dictation/VoiceOptions.h"
#include "platform/Pasteboard.h"
#include "settings/ui/Details.h"
#include "dictation/Vocabulary.h"
#include "speech/Catalog.h"
#include "speech/LocalModel.h"
#include "speech/ModelDownloader.h"
#include "voice/VoiceRuntime.h"
#include "voice/VoiceToolsRules.h"
#include "voice/ui/FileChooser.h"

namespace voice::ui {

namespace {

// The buttons that take their row away ("Delete", "Dismiss") act on release, and the rows
// below move up at once: the second press of a double click would land on the next row's
// button. A press on any of them within the double-click time of the last release on one is
// dropped, with its release; so is a double-click event, which never means a second removal.
class SecondPressGuard final : public QObject {
public:
    using QObject::QObject;

protected:
    // The guarded buttons share one filter, so a release on one row's button also holds back a
    // press on another's. Returning true ends the event here, and the button does not see it.
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        // Qt sends this event in place of the second press of a double click on one widget, so it
        // is dropped without a look at the time. The flag makes the release that follows go too.
        case QEvent::MouseButtonDblClick: swallowing_ = true; return true;
        case QEvent::MouseButtonPress: {
            // Timestamps are unsigned milliseconds, hence the order check before the subtraction:
            // an earlier `at` would wrap to a huge difference. With an interval of 400, a release
            // at 10000 drops a press at 10250 (250 <= 400) and lets one at 10500 through.
            auto at = static_cast<QMouseEvent*>(event)->timestamp();
            auto interval = static_cast<quint64>(QGuiApplication::styleHints()->mouseDoubleClickInterval());
            if (lastRelease_ && at >= *lastRelease_ && at - *lastRelease_ <= interval) {
                swallowing_ = true;
                return true;
            }
            // A press that is let through clears the flag, so its own release reaches the button
            // and makes the click.
            swallowing_ = false;
            return QObject::eventFilter(watched, event);
        }
        case QEvent::MouseButtonRelease:
            // A dropped release is not recorded. The waiting time runs from the last release that
            // got through, so a series of fast presses does not prolong it.
            if (swallowing_) {
                swallowing_ = false;
                return true;
            }
            lastRelease_ = static_cast<QMouseEvent*>(event)->timestamp();
            return QObject::eventFilter(watched, event);
        default: return QObject::eventFilter(watched, event);
        }
    }

private:
    // Empty until a first release has got through, so the very first press is not held back.
    std::optional<quint64> lastRelease_;
    // Set from a dropped press to its release, so that the two go as a pair and the button is not
    // left with half a click.
    bool swallowing_ = false;
};


QString qs(const std::string& text) { return QString::fromStdString(text); }

QLabel* secondaryNote(const QString& text) {
    auto* label = new QLabel(text);
    // Wrapping is on for all notes; a caller that elides its text to one line turns it off again.
    label->setWordWrap(true);
    label->setStyleSheet("color: palette(placeholder-text);");
    return label;
}

QCheckBox* optionSwitch(const QString& title, bool on) {
    auto* box = new QCheckBox(title);
    // Set before the caller connects `toggled`, so filling a page with stored values writes
    // nothing back.
    box->setChecked(on);
    return box;
}

// The drop area of the files section: a list of URLs, taken whole or refused whole.
class MediaDropArea final : public QLabel {
public:
    // `drop` gets the whole list in one call and returns whether it took it. That answer decides
    // whether the drop event is accepted or ignored.
    explicit MediaDropArea(std::function<bool(const std::vector<DroppedItem>&)> drop)
        : QLabel("Or drop audio and video files here"), drop_(std::move(drop)) {
        setObjectName("dropArea");
        setAlignment(Qt::AlignCenter);
        setAcceptDrops(true);
        setMargin(12);
        setStyleSheet("background: palette(alternate-base); border-radius: 8px;");
    }
    // Also the path of a drop made by a test.
    bool dropUrls(const QList<QUrl>& urls) {
        std::vector<DroppedItem> items;
        // A URL that is not a local file stays in the list as an empty item instead of being
        // skipped, which is how acceptDrop can notice it. Two local files and a web address make
        // three items, the last one empty, and the whole drop is refused.
        for (auto& url : urls)
            items.push_back(url.isLocalFile() ? DroppedItem(url.toLocalFile().toStdString()) : std::nullopt);
        return drop_(items);
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override {
        // Only the presence of URLs is checked here. Whether a job may start and whether the items
        // are local files is settled at the drop, since a job can start or end while the drag is
        // under way.
        if (event->mimeData()->hasUrls()) event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override {
        if (dropUrls(event->mimeData()->urls()))
            event->acceptProposedAction();
        else
            event->ignore();
    }

private:
    std::function<bool(const std::vector<DroppedItem>&)> drop_;
};

// The editor's speaker column: "Speaker N" shown, a stepper of 1 to 100 while editing.
class SpeakerDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // A cue without a speaker has no value in its cell and shows blank; toInt() alone would turn
    // it into "Speaker 0".
    QString displayText(const QVariant& value, const QLocale&) const override {
        return value.isValid() ? QString("Speaker %1").arg(value.toInt()) : QString();
    }
    // Makes the widget only. The base class copies the cell's number into the spin box and back
    // through its `value` property, so the table holds a plain number and the "Speaker " prefix
    // does not become part of the data.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* spin = new QSpinBox(parent);
        spin->setRange(kSpeakerMin, kSpeakerMax);
        spin->setPrefix("Speaker ");
        return spin;
    }
};

// The values are the table's column numbers, in the order of the header labels. The enum is
// unscoped so that they pass as int.
enum EditorColumn { startColumn, speakerColumn, textColumn };

// The transcript editor: its own copy of the entry, handed back whole on Save. The cue table
// makes widgets only for the cell being edited, so thousands of cues stay quick.
class TranscriptEditorDialog final : public QDialog {
public:
    // Table row N stands for cue N, here and in edited(), so the rows must not be sorted, added or
    // removed. `entry` is copied into item_ and need not outlive the constructor.
    TranscriptEditorDialog(const Entry& entry, std::function<void(Entry)> save, QWidget* parent)
        : QDialog(parent), item_(entry), save_(std::move(save)) {
        setObjectName("transcriptEditor");
        setWindowTitle("Edit transcript");
        setWindowModality(Qt::WindowModal);
        setFixedSize(510, 380);
        auto* layout = new QVBoxLayout(this);
        title_ = new QLineEdit(qs(entry.title));
        title_->setObjectName("title");
        title_->setPlaceholderText("Title");
        layout->addWidget(title_);
        cues_ = new QTableWidget(static_cast<int>(entry.cues.size()), 3);
        cues_->setObjectName("cues");
        cues_->setHorizontalHeaderLabels({"Start", "Speaker", "Transcript"});
        cues_->horizontalHeader()->setStretchLastSection(true);
        cues_->verticalHeader()->hide();
        cues_->setItemDelegateForColumn(speakerColumn, new SpeakerDelegate(cues_));
        for (int row = 0; row < cues_->rowCount(); ++row) {
            auto& cue = entry.cues[static_cast<std::size_t>(row)];
            auto* start = new QTableWidgetItem(qs(cueStartText(cue.start)));
            // Enabled without the editable flag: the start time can be read but not changed.
            start->setFlags(Qt::ItemIsEnabled);
            cues_->setItem(row, startColumn, start);
            auto* speaker = new QTableWidgetItem;
            // The index is shown plus one, so speaker 0 appears as 1. A cue without a speaker
            // keeps an empty, read-only cell: a speaker can be renumbered here, but not given to a
            // cue that has none.
            if (cue.speaker)
                speaker->setData(Qt::EditRole, speakerStepperValue(*cue.speaker));
            else
                speaker->setFlags(Qt::ItemIsEnabled);
            cues_->setItem(row, speakerColumn, speaker);
            cues_->setItem(row, textColumn, new QTableWidgetItem(qs(cue.text)));
        }
        layout->addWidget(cues_, 1);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        auto* cancel = new QPushButton("Cancel");
        auto* saveButton = new QPushButton("Save");
        saveButton->setDefault(true);
        buttons->addWidget(cancel);
        buttons->addWidget(saveButton);
        layout->addLayout(buttons);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        // The edited entry is handed over before the dialog closes. Cancel and Esc go through
        // reject(), which does not call save_, so the changes are dropped with the dialog.
        connect(saveButton, &QPushButton::clicked, this, [this] {
            save_(edited());
            accept();
        });
    }

    // Starts from the copy taken at opening, so whatever the table does not edit, such as the id
    // and the cue times, comes back unchanged. Title and texts are read from the widgets, and a
    // shown speaker number turns back into an index: 4 is stored as 3.
    Entry edited() const {
        Entry out = item_;
        out.title = title_->text().toStdString();
        for (int row = 0; row < cues_->rowCount(); ++row) {
            auto& cue = out.cues[static_cast<std::size_t>(row)];
            cue.text = cues_->item(row, textColumn)->text().toStdString();
            if (cue.speaker) cue.speaker = speakerIndexFor(cues_->item(row, speakerColumn)->data(Qt::EditRole).toInt());
        }
        return out;
    }

private:
    Entry item_;
    std::function<void(Entry)> save_;
    QLineEdit* title_;
    QTableWidget* cues_;
};

// The review sheet: the exact arguments a tool is about to get, run once per "Send and run once".
class ToolReviewDialog final : public QDialog {
public:
    // Keeps `actions` by reference, so that object has to live as long as the dialog can still
    // answer. The headline and arguments are copied into the widgets here; later changes to
    // `actions` do not show.
    ToolReviewDialog(TranscriptActions& actions, QWidget* parent) : QDialog(parent) {
        setObjectName("toolReview");
        setWindowTitle("Review tool call");
        setWindowModality(Qt::WindowModal);
        setFixedSize(460, 340);
        auto* layout = new QVBoxLayout(this);
        auto* headline = new QLabel(qs(actions.reviewHeadline()));
        headline->setObjectName("headline");
        headline->setWordWrap(true);
        QFont bold = headline->font();
        bold.setBold(true);
        headline->setFont(bold);
        layout->addWidget(headline);
        layout->addWidget(new QLabel("The tool can make changes outside Brisklet. Review everything sent below."));
        auto* text = new QPlainTextEdit(qs(actions.arguments));
        text->setObjectName("reviewArguments");
        // Read-only, since text typed here would not reach `actions`; the arguments are changed in
        // the form behind this sheet.
        text->setReadOnly(true);
        text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        layout->addWidget(text, 1);
        auto* row = new QHBoxLayout;
        auto* cancel = new QPushButton("Cancel");
        cancel->setObjectName("cancelReview");
        auto* run = new QPushButton("Send and run once");
        run->setObjectName("sendAndRun");
        run->setDefault(true);
        row->addWidget(cancel);
        row->addStretch();
        row->addWidget(run);
        layout->addLayout(row);
        // Esc and Cancel both end the review without running anything.
        connect(this, &QDialog::rejected, this, [&actions] { actions.cancelReview(); });
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        // done(Accepted) closes the sheet without the rejected signal, so cancelReview() is not
        // called and the review is still open when sendAndRunOnce() comes. The sheet closes first;
        // its deletion on close is left to the event loop, which keeps this handler valid for the
        // second call.
        connect(run, &QPushButton::clicked, this, [this, &actions] {
            done(QDialog::Accepted);
            actions.sendAndRunOnce();
        });
    }
};

// The transcript actions sheet: one entry sent to one tool of a trusted tool server. The
// logic lives in TranscriptActions; this draws it again after each of its changes.
class TranscriptActionsDialog final : public QDialog {
public:
    // Builds the widgets, then the TranscriptActions, then the handlers, and ends with sync(),
    // which needs all the widgets in place. From then on control goes round in one loop: a handler
    // changes or calls actions_, and sync() draws the result.
    TranscriptActionsDialog(VoiceRuntime& voice, const Entry& entry, QWidget* parent) : QDialog(parent) {
        setObjectName("transcriptActions");
        setWindowTitle("Transcript actions");
        setWindowModality(Qt::WindowModal);
        setFixedSize(515, 530);
        auto* layout = new QVBoxLayout(this);
        auto* title = new QLabel("Transcript actions");
        QFont big = title->font();
        big.setBold(true);
        big.setPointSizeF(big.pointSizeF() * 1.3);
        title->setFont(big);
        layout->addWidget(title);
        layout->addWidget(secondaryNote("Connect to a trusted MCP server. Only the arguments you review go to the selected tool."));

        // What must be locked during a request sits in form_. The busy bar and Close are outside
        // it, so the sheet can be closed while a request is pending.
        form_ = new QWidget;
        auto* rows = new QVBoxLayout(form_);
        rows->setContentsMargins(0, 0, 0, 0);
        auto* fields = new QFormLayout;
        url_ = new QLineEdit;
        url_->setObjectName("serverUrl");
        token_ = new QLineEdit;
        token_->setObjectName("token");
        token_->setEchoMode(QLineEdit::Password);
        fields->addRow("Server URL", url_);
        fields->addRow("Token", token_);
        rows->addLayout(fields);
        auto* serverButtons = new QHBoxLayout;
        list_ = new QPushButton("List tools");
        list_->setObjectName("listTools");
        clearSaved_ = new QPushButton("Clear saved");
        clearSaved_->setObjectName("clearSaved");
        disconnect_ = new QPushButton("Disconnect");
        disconnect_->setObjectName("disconnect");
        serverButtons->addWidget(list_);
        serverButtons->addWidget(clearSaved_);
        serverButtons->addWidget(disconnect_);
        serverButtons->addStretch();
        rows->addLayout(serverButtons);

        // One parent for the tool picker, schema, arguments and their buttons, so that sync() can
        // hide them all in one step while there is no tool.
        toolGroup_ = new QWidget;
        toolGroup_->setObjectName("toolGroup");
        auto* toolRows = new QVBoxLayout(toolGroup_);
        toolRows->setContentsMargins(0, 0, 0, 0);
        tools_ = new QComboBox;
        tools_->setObjectName("tool");
        auto* pick = new QFormLayout;
        pick->addRow("Tool", tools_);
        toolRows->addLayout(pick);
        auto* schemaToggle = new QToolButton;
        schemaToggle->setObjectName("inputSchema");
        schemaToggle->setText("Input schema");
        schemaToggle->setCheckable(true);
        schemaToggle->setArrowType(Qt::RightArrow);
        schemaToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        schema_ = new QLabel;
        schema_->setObjectName("schema");
        schema_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        schema_->setWordWrap(true);
        schema_->hide();
        // Only this toggle shows or hides the schema. sync() replaces the text and leaves the
        // visibility alone, so an opened schema stays open when another tool is picked.
        connect(schemaToggle, &QToolButton::toggled, this, [this, schemaToggle](bool open) {
            schemaToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
            schema_->setVisible(open);
        });
        toolRows->addWidget(schemaToggle, 0, Qt::AlignLeft);
        toolRows->addWidget(schema_);
        toolRows->addWidget(new QLabel("Arguments (JSON)"));
        arguments_ = new QPlainTextEdit;
        arguments_->setObjectName("arguments");
        arguments_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        arguments_->setFixedHeight(100);
        toolRows->addWidget(arguments_);
        auto* useText = new QPushButton("Use transcript as text");
        useText->setObjectName("useTranscript");
        toolRows->addWidget(useText, 0, Qt::AlignLeft);
        draft_ = new QPushButton("Send transcript and schema to editing provider for a draft");
        draft_->setObjectName("draft");
        toolRows->addWidget(draft_, 0, Qt::AlignLeft);
        review_ = new QPushButton("Review tool call…");
        review_->setObjectName("review");
        toolRows->addWidget(review_, 0, Qt::AlignLeft);
        rows->addWidget(toolGroup_);
        message_ = new QLabel;
        message_->setObjectName("message");
        message_->setWordWrap(true);
        message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        rows->addWidget(message_);
        rows->addStretch();
        layout->addWidget(form_, 1);

        auto* bottom = new QHBoxLayout;
        busy_ = new QProgressBar;
        busy_->setObjectName("pending");
        // A range from 0 to 0 makes Qt draw a moving bar without a percentage, as the length of a
        // request is not known.
        busy_->setRange(0, 0);
        busy_->setFixedWidth(60);
        bottom->addWidget(busy_);
        bottom->addStretch();
        auto* close = new QPushButton("Close");
        close->setObjectName("close");
        bottom->addWidget(close);
        layout->addLayout(bottom);
        connect(close, &QPushButton::clicked, this, &QDialog::reject);

        // sync() reads actions_, which is set once this call has returned, so the callback must
        // not run from inside the call. The widgets above have to exist by now, because the
        // callback writes to them.
        actions_ = voice.transcriptActions(entry, [this] { sync(); });
        auto& a = *actions_;
        // textEdited fires for typing and not for the setText() in sync(), so the address and
        // token fields need no guard against their own redrawing.
        connect(url_, &QLineEdit::textEdited, this, [this, &a](const QString& t) {
            a.endpoint = t.toStdString();
            sync();
        });
        connect(token_, &QLineEdit::textEdited, this, [this, &a](const QString& t) {
            a.key = t.toStdString();
            sync();
        });
        connect(list_, &QPushButton::clicked, this, [&a] { a.listTools(); });
        connect(clearSaved_, &QPushButton::clicked, this, [&a] { a.clearSaved(); });
        connect(disconnect_, &QPushButton::clicked, this, [&a] { a.disconnect(); });
        // activated fires when the user picks an item; the clear() and addItem() in sync() do not
        // set it off. The item's text is the tool's id, which is what select() takes.
        connect(tools_, &QComboBox::activated, this, [this, &a](int) { a.select(tools_->currentText().toStdString()); });
        // QPlainTextEdit has no signal for typing alone: textChanged also fires for the
        // setPlainText() in sync(). The flag keeps that from starting a second sync() inside the
        // first.
        connect(arguments_, &QPlainTextEdit::textChanged, this, [this, &a] {
            if (syncing_) return;
            a.arguments = arguments_->toPlainText().toStdString();
            sync();
        });
        connect(useText, &QPushButton::clicked, this, [&a] { a.useTranscriptAsText(); });
        connect(draft_, &QPushButton::clicked, this, [&a] { a.draft(); });
        connect(review_, &QPushButton::clicked, this, [&a] { a.review(); });
        sync();
    }

    TranscriptActions& actions() { return *actions_; }

private:
    // Setting a text, even the same one, moves the cursor to the end, which would disturb someone
    // typing in the middle. The field is touched only when its text differs.
    static void setText(QLineEdit* field, const std::string& text) {
        if (field->text().toStdString() != text) field->setText(qs(text));
    }

    // Draws the whole sheet from actions_, the one place where its state is kept. It runs after
    // each reported change and after typing, so it has to be harmless to repeat and must leave
    // alone a text field that already shows the right text.
    void sync() {
        auto& a = *actions_;
        syncing_ = true;
        form_->setEnabled(!a.pending());
        busy_->setVisible(a.pending());
        setText(url_, a.endpoint);
        setText(token_, a.key);
        // While connected, the address and token are locked and Disconnect shows in place of List
        // tools; disconnecting unlocks them again.
        url_->setEnabled(!a.connected());
        token_->setEnabled(!a.connected());
        list_->setVisible(!a.connected());
        clearSaved_->setVisible(a.clearSavedOffered());
        disconnect_->setVisible(a.connected());
        const ActionTool* tool = a.tool();
        toolGroup_->setVisible(tool != nullptr);
        // The list is filled afresh each time, then setCurrentText() picks the item whose text
        // equals the selected id. If there is none, the box stays on its first item, which Qt
        // selects when an empty box gets an item.
        tools_->clear();
        for (auto& t : a.actions()) tools_->addItem(qs(t.id));
        tools_->setCurrentText(qs(a.selected()));
        schema_->setText(tool ? qs(tool->schema) : QString());
        // setPlainText() loses the cursor position and the undo history, so it runs only when
        // actions_ holds another text than the field. After typing the two are equal and nothing
        // happens.
        if (arguments_->toPlainText().toStdString() != a.arguments) arguments_->setPlainText(qs(a.arguments));
        draft_->setVisible(a.draftOffered());
        review_->setEnabled(a.reviewEnabled());
        message_->setText(qs(a.message()));
        message_->setVisible(!a.message().empty());
        syncing_ = false;
        // sync() can run again while the review is open, and the pointer keeps that from opening a
        // second sheet. It is reset when the sheet is destroyed, after which a later review gets a
        // new one. open() returns at once, so sync() does not wait for the answer.
        if (a.confirming() && !review_sheet_) {
            review_sheet_ = new ToolReviewDialog(a, this);
            review_sheet_->setAttribute(Qt::WA_DeleteOnClose);
            connect(review_sheet_, &QObject::destroyed, this, [this] { review_sheet_ = nullptr; });
            review_sheet_->open();
        }
    }

    std::unique_ptr<TranscriptActions> actions_;
    QWidget* form_;
    QLineEdit* url_;
    QLineEdit* token_;
    QPushButton* list_;
    QPushButton* clearSaved_;
    QPushButton* disconnect_;
    QWidget* toolGroup_;
    QComboBox* tools_;
    QLabel* schema_;
    QPlainTextEdit* arguments_;
    QPushButton* draft_;
    QPushButton* review_;
    QLabel* message_;
    QProgressBar* busy_;
    QDialog* review_sheet_ = nullptr;
    bool syncing_ = false;
};

// The review of a script before it may run: the whole text, then an explicit yes.
class ScriptReviewDialog final : public QDialog {
public:
    // The dialog stores and enables nothing itself. Its caller acts on the accepted signal; Cancel
    // and Esc end in reject(), which the caller need not handle.
    ScriptReviewDialog(const QString& source, QWidget* parent) : QDialog(parent) {
        setObjectName("scriptReview");
        setWindowTitle("Review script");
        setWindowModality(Qt::WindowModal);
        setFixedSize(480, 360);
        auto* layout = new QVBoxLayout(this);
        auto* headline = new QLabel("Run this script on dictations until quit?");
        QFont bold = headline->font();
        bold.setBold(true);
        headline->setFont(bold);
        layout->addWidget(headline);
        auto* text = new QPlainTextEdit(source);
        text->setObjectName("scriptSource");
        text->setReadOnly(true);
        text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        layout->addWidget(text, 1);
        auto* row = new QHBoxLayout;
        auto* cancel = new QPushButton("Cancel");
        cancel->setObjectName("cancelScript");
        auto* enable = new QPushButton("Enable for this mode");
        enable->setObjectName("enableScript");
        enable->setDefault(true);
        row->addWidget(cancel);
        row->addStretch();
        row->addWidget(enable);
        layout->addLayout(row);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(enable, &QPushButton::clicked, this, &QDialog::accept);
    }
};

// A collapsed group's header: an arrow button that shows and hides `content`.
QToolButton* disclosure(const QString& title, const char* name, QWidget* content, bool open = false) {
    // Makes the header only; the caller puts it and `content` into a layout. The open state lives
    // in the button and is lost with the page, unless the caller passes `open` from somewhere that
    // lasts, as the model catalogue does.
    auto* toggle = new QToolButton;
    toggle->setObjectName(name);
    toggle->setText(title);
    toggle->setCheckable(true);
    toggle->setChecked(open);
    toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setAutoRaise(true);
    content->setVisible(open);
    // `content` is the context of the connection, so the handler is disconnected when `content` is
    // destroyed.
    QObject::connect(toggle, &QToolButton::toggled, content, [toggle, content](bool on) {
        toggle->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
        content->setVisible(on);
    });
    return toggle;
}

// The model catalogue: the spoken language, the model suggested for it, every catalogue model
// with its action, and the running download. It draws itself again on each of the
// downloader's changes, leaving the rest of the section (and what is typed there) alone.
class ModelCatalogueBox final : public QWidget {
public:
    // `open` refers to a bool owned by the view, so the unfolded list survives both rebuild() and
    // a new page. That bool and the downloader have to outlive the box. The first rebuild() only
    // fills the box; following the downloader starts in showEvent().
    ModelCatalogueBox(speech::ModelDownloader& downloader, bool& open) : downloader_(downloader), open_(open) {
        setObjectName("modelCatalogue");
        layout_ = new QVBoxLayout(this);
        layout_->setContentsMargins(0, 0, 0, 0);
        rebuild();
    }
    // A box destroyed while shown does not get to its own hideEvent(), because by the time the
    // base destructor hides it, this class's part is gone. The watch ends here so that the
    // callback cannot reach a dead box.
    ~ModelCatalogueBox() override {
        if (watch_) downloader_.unwatch(watch_);
    }

protected:
    // Only a shown catalogue follows the downloader: a page the window let go of, waiting to
    // be deleted, no longer reaches it.
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        // A box that is already watching keeps its watch. Otherwise it registers first and then
        // rebuilds, to take in what changed while it was hidden and heard nothing.
        if (watch_) return;
        watch_ = downloader_.watch([this] { rebuild(); });
        rebuild();
    }
    void hideEvent(QHideEvent* event) override {
        QWidget::hideEvent(event);
        // exchange() resets the id as it is handed back, so the destructor does not unwatch it a
        // second time. Here 0 stands for no watch.
        if (watch_) downloader_.unwatch(std::exchange(watch_, 0));
    }

private:
    void rebuild() {
        // A rebuild can come from a button inside content_ whose click is still being handled,
        // such as Use or Cancel. The old widgets are therefore detached now and deleted later by
        // the event loop; deleting them here would free the button under its own signal.
        if (content_) {
            layout_->removeWidget(content_);
            content_->hide();
            content_->setParent(nullptr);
            content_->deleteLater();
        }
        content_ = new QWidget;
        layout_->addWidget(content_);
        auto* rows = new QVBoxLayout(content_);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(12);
        // The downloader's state is read once and turned into `view`, from which the card, banner
        // and rows are drawn, so they agree with one another. The two functions let the rules ask
        // about single models without knowing the downloader.
        auto view = modelCatalogue({.state = downloader_.state(),
                                    .activeSpec = downloader_.activeSpec(),
                                    .language = downloader_.preferredLanguage(),
                                    .installed = [this](const auto& spec) { return downloader_.isInstalled(spec); },
                                    .active = [this](const auto& spec) { return downloader_.isActive(spec); }});

        auto* language = new QComboBox;
        language->setObjectName("spokenLanguage");
        // The language's enum value goes along as item data, so the handler depends neither on the
        // shown name nor on the order of the list.
        for (auto l : speech::allSpeechLanguages()) {
            language->addItem(qs(std::string(speech::displayName(l))), static_cast<int>(l));
            if (l == downloader_.preferredLanguage()) language->setCurrentIndex(language->count() - 1);
        }
        // The rebuild asked for at the end is queued, so it runs after this combo box has finished
        // emitting. It is tied to the catalogue box and is dropped if the box is gone by then.
        connect(language, &QComboBox::activated, this, [this, language](int index) {
            downloader_.setPreferredLanguage(static_cast<speech::SpeechLanguage>(language->itemData(index).toInt()));
            // The downloader says nothing when no model takes a language hint.
            QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
        });
        auto* pick = new QFormLayout;
        pick->addRow("Spoken language", language);
        rows->addLayout(pick);

        auto* card = new QFrame;
        card->setObjectName("suggestedCard");
        card->setStyleSheet("QFrame#suggestedCard { background: rgba(53, 132, 228, 20); border: 1px solid rgba(53, 132, 228, 56);"
                            " border-radius: 8px; }");
        auto* cardRows = new QVBoxLayout(card);
        cardRows->setContentsMargins(10, 10, 10, 10);
        auto* head = new QHBoxLayout;
        head->addWidget(secondaryNote(qs(view.suggestedHeading)), 1);
        head->addWidget(secondaryNote(qs(view.suggested.spec.sizeLabel)));
        cardRows->addLayout(head);
        auto* line = new QHBoxLayout;
        auto* names = new QVBoxLayout;
        auto* name = new QLabel(qs(view.suggested.spec.displayName));
        QFont bold = name->font();
        bold.setBold(true);
        name->setFont(bold);
        names->addWidget(name);
        auto* pitch = secondaryNote(qs(view.pitch));
        pitch->setObjectName("pitch");
        names->addWidget(pitch);
        line->addLayout(names, 1);
        // `true` makes the card's button the default one and leaves out the remove button; an
        // installed suggestion can be removed from the full list below.
        line->addWidget(action(view.suggested, true));
        cardRows->addLayout(line);
        rows->addWidget(card);

        if (!view.failure.empty()) {
            auto* failure = new QLabel(qs(view.failure));
            failure->setObjectName("downloadFailure");
            failure->setWordWrap(true);
            failure->setStyleSheet("color: #e07b00;");
            rows->addWidget(failure);
        }
        if (view.banner != CatalogueView::Banner::none) {
            auto* banner = new QHBoxLayout;
            auto* bar = new QProgressBar;
            bar->setObjectName("downloadProgress");
            bar->setTextVisible(false);
            // A download has a known share: a fraction of 0.4567 puts the bar at 456 of 1000, the
            // rest cut off. Unpacking has none, so the bar gets an empty range and just moves.
            if (view.banner == CatalogueView::Banner::downloading) {
                bar->setRange(0, 1000);
                bar->setValue(static_cast<int>(view.fraction * 1000));
            } else {
                bar->setRange(0, 0);
                bar->setFixedWidth(60);
            }
            auto* text = secondaryNote(qs(view.bannerText));
            text->setObjectName("downloadStatus");
            auto* cancel = new QPushButton("Cancel");
            cancel->setObjectName("cancelDownload");
            connect(cancel, &QPushButton::clicked, this, [this] { downloader_.cancel(); });
            if (view.banner == CatalogueView::Banner::downloading) {
                auto* column = new QVBoxLayout;
                column->addWidget(bar);
                auto* under = new QHBoxLayout;
                under->addWidget(text, 1);
                under->addWidget(cancel);
                column->addLayout(under);
                banner->addLayout(column, 1);
            } else {
                banner->addWidget(bar);
                banner->addWidget(text, 1);
                banner->addWidget(cancel);
            }
            rows->addLayout(banner);
        }

        auto* all = new QWidget;
        all->setObjectName("allModels");
        auto* allRows = new QVBoxLayout(all);
        allRows->setContentsMargins(0, 6, 0, 0);
        allRows->setSpacing(8);
        for (const auto& row : view.rows) {
            auto* item = new QWidget;
            item->setObjectName("catalogueRow");
            // The rows share one object name; the model's id as a property tells them apart.
            item->setProperty("specId", qs(row.spec.id));
            auto* itemLine = new QHBoxLayout(item);
            itemLine->setContentsMargins(0, 0, 0, 0);
            auto* text = new QVBoxLayout;
            auto* title = new QHBoxLayout;
            title->addWidget(new QLabel(qs(row.spec.displayName)));
            if (row.recommended) {
                auto* badge = new QLabel("Recommended");
                badge->setObjectName("recommended");
                badge->setStyleSheet("color: palette(highlight); background: rgba(53, 132, 228, 36); border-radius: 6px;"
                                     " padding: 1px 6px;");
                title->addWidget(badge);
            }
            title->addStretch();
            text->addLayout(title);
            text->addWidget(secondaryNote(qs(row.details)));
            text->addWidget(secondaryNote(qs(row.spec.summary)));
            itemLine->addLayout(text, 1);
            itemLine->addWidget(action(row, false));
            allRows->addWidget(item);
        }
        auto* toggle = disclosure(qs(view.groupTitle), "allModelsToggle", all, open_);
        // Writes the state back to the view's bool, where the next rebuild() reads it. Without
        // this, each progress report during a download would fold the list up again.
        connect(toggle, &QToolButton::toggled, this, [this](bool on) { open_ = on; });
        rows->addWidget(toggle, 0, Qt::AlignLeft);
        rows->addWidget(all);
    }

    // What a model offers: its state, or the button that moves it on.
    QWidget* action(const CatalogueRow& row, bool prominent) {
        // Returns a box in every case, even one with nothing to press, so the caller can add it
        // unchecked and its layout takes ownership. The rules have already picked row.action; this
        // only turns it into widgets.
        auto* box = new QWidget;
        box->setObjectName("catalogueAction");
        auto* line = new QHBoxLayout(box);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        // There is no default case: a value added to CatalogueAction needs a case of its own, or
        // its box stays empty.
        switch (row.action) {
            case CatalogueAction::installing: line->addWidget(secondaryNote("Installing…")); break;
            case CatalogueAction::active: {
                auto* active = new QLabel("✓ Active");
                active->setObjectName("activeMark");
                active->setStyleSheet("color: #2e9e44; font-weight: 600;");
                line->addWidget(active);
                break;
            }
            case CatalogueAction::use: {
                auto* use = new QPushButton("Use");
                use->setObjectName("useModel");
                use->setDefault(prominent);
                // The spec is captured as a copy. `row` points into the `view` local to rebuild(),
                // which is gone long before anyone clicks.
                connect(use, &QPushButton::clicked, this, [this, spec = row.spec] { downloader_.activate(spec); });
                line->addWidget(use);
                if (!prominent) {
                    auto* remove = new QToolButton;
                    remove->setObjectName("removeModel");
                    remove->setIcon(QIcon::fromTheme("user-trash"));
                    remove->setText("Remove");
                    remove->setToolTip(qs(row.removeHelp));
                    remove->setAutoRaise(true);
                    connect(remove, &QToolButton::clicked, this, [this, spec = row.spec] { downloader_.deleteModel(spec); });
                    line->addWidget(remove);
                }
                break;
            }
            case CatalogueAction::download: {
                auto* download = new QPushButton("Download");
                download->setObjectName("downloadModel");
                download->setDefault(prominent);
                // While another model installs the button stays visible but cannot be pressed. It
                // comes back with the rebuild that follows the downloader's next change.
                download->setEnabled(row.enabled);
                connect(download, &QPushButton::clicked, this,
                        [this, spec = row.spec] { downloader_.startDownload(spec); });
                line->addWidget(download);
                break;
            }
        }
        return box;
    }

    speech::ModelDownloader& downloader_;
    bool& open_;
    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
    std::size_t watch_ = 0;
};

// One line, elided: titles may be long, hold line breaks or run right to left.
QLabel* elidedTitle(const std::string& title) {
    auto* label = new QLabel;
    // simplified() trims the ends and turns each run of white space, line breaks included, into
    // one space. A title of two lines would otherwise make the label two lines high.
    QString one = qs(title).simplified();
    label->setText(QFontMetrics(label->font()).elidedText(one, Qt::ElideRight, 300));
    // The tooltip shows more than the elided label, yet is bounded: a title of 3000 characters
    // gives its first 500.
    label->setToolTip(one.left(500));
    QFont font = label->font();
    font.setWeight(QFont::Medium);
    label->setFont(font);
    return label;
}

QString shortDateTime(ReferenceSeconds when) {
    // Stored times count from their own reference epoch, so the offset to Unix time is added
    // first. The cast drops any fraction of a second, and the result is shown in local time in the
    // format of the user's locale.
    auto date = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(when + kReferenceEpochUnix));
    return QLocale().toString(date, QLocale::ShortFormat);
}

}  // namespace

// Builds the parts that stay as long as the window, namely the section buttons, the problem bar
// and the scroll area, then takes the two `changed` callbacks and puts the first page in with
// refresh(). The runtime in needs_ has to outlive the view, because the destructor still uses it.
VoiceToolsView::VoiceToolsView(VoiceToolsNeeds needs, QWidget* parent) : QWidget(parent), needs_(std::move(needs)) {
    setObjectName("voiceTools");
    // One guard for the view and not one per page: a deletion rebuilds the page, and the time of
    // the last release has to carry over to the new buttons.
    removalGuard_ = new SecondPressGuard(this);
    // From here on there is a chooser, and the handlers below use it without checking.
    if (!needs_.chooser) needs_.chooser = makeDialogFileChooser();
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    segments->setContentsMargins(12, 12, 12, 12);
    segments->addStretch();
    switch_ = new QButtonGroup(this);
    switch_->setExclusive(true);
    for (int i = 0; i < static_cast<int>(kSectionLabels.size()); ++i) {
        auto* segment = new QPushButton(kSectionLabels[static_cast<std::size_t>(i)]);
        segment->setObjectName(QString("section-%1").arg(kSectionLabels[static_cast<std::size_t>(i)]));
        segment->setCheckable(true);
        // The button's id is its section number, the same number refresh() switches on. Reordering
        // kSectionLabels therefore means changing the cases there too.
        switch_->addButton(segment, i);
        segments->addWidget(segment);
    }
    segments->addStretch();
    layout->addLayout(segments);
    // idClicked comes from a click by the user and not from the setChecked() in refresh(), so
    // drawing a section does not start another refresh.
    connect(switch_, &QButtonGroup::idClicked, this, [this](int id) { showSection(id); });

    failure_ = new QWidget;
    auto* line = new QHBoxLayout(failure_);
    line->setContentsMargins(12, 0, 12, 6);
    failureText_ = new QLabel;
    failureText_->setObjectName("problem");
    failureText_->setWordWrap(true);
    failureText_->setStyleSheet("color: #e07b00;");
    auto* dismiss = new QPushButton("Dismiss");
    dismiss->setObjectName("dismissProblem");
    connect(dismiss, &QPushButton::clicked, this, [this] {
        needs_.voice.dismissProblem();
        // No page depends on the problem text, so the bar alone is redrawn and the section stays
        // as it is.
        report();
    });
    line->addWidget(failureText_, 1);
    line->addWidget(dismiss);
    layout->addWidget(failure_);

    auto* scroll = new QScrollArea;
    scroll->setObjectName("sectionScroll");
    // more_ is set only while the history is on show. It is called once no more than a page is
    // left below: with a maximum of 2000 and a page step of 500, from position 1500 on. Rows are
    // thus added before the user reaches the end.
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, scroll](int value) {
        auto* bar = scroll->verticalScrollBar();
        if (more_ && value >= bar->maximum() - bar->pageStep()) more_();
    });
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* holder = new QWidget;
    body_ = new QVBoxLayout(holder);
    scroll->setWidget(holder);
    layout->addWidget(scroll, 1);
    // Only the files page shows a job's progress and results, so the other sections are not
    // rebuilt while someone works in them. The files page reads the current state whenever it is
    // opened.
    needs_.voice.fileJobs().changed = [this] {
        if (section() == 2) refresh();
    };
    // A recording that ends on its own turns its row's "Stop" back into "Replay".
    needs_.voice.replay().changed = [this] { showReplayTitles(); };
    refresh();
}

VoiceToolsView::~VoiceToolsView() {
    // Hiding moves the focus out of the key field, whose handler flushes through this view: that
    // happens here, while the view is whole, not in the toolkit's destructor after this one.
    hide();
    // Both callbacks capture this view and are cleared before stop() below; a change reported from
    // there would otherwise run showReplayTitles() on a view that is being destroyed.
    needs_.voice.fileJobs().changed = nullptr;
    needs_.voice.replay().changed = nullptr;
    // A key typed in the last half second is still written when the window goes, then any
    // replay stops with it.
    needs_.voice.providerKey().flush();
    needs_.voice.replay().stop();
    // A page the event loop has already deleted reads as null here, and deleting null does
    // nothing. The page on show is not in the list: it is still a child of the view and goes with
    // it.
    for (auto& page : retired_) delete page.data();
}

// Expires entries on the first showing only; showing the same view again leaves it as it was. The
// constructor has built a page before the expiry, so refresh() has to replace it.
void VoiceToolsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (expired_) return;
    // Entries past the retention period go before the history is seen.
    expired_ = true;
    needs_.voice.expire();
    refresh();
}

// The section number is kept in the runtime and not in the view, so a view made later for the same
// runtime starts at the same section. It is checked on reading as well as on writing: a stored 9
// shows dictation.
int VoiceToolsView::section() const { return shownSection(needs_.voice.section); }

void VoiceToolsView::showSection(int section) {
    needs_.voice.section = shownSection(section);
    refresh();
}

// Redraws the problem bar and nothing else. Handlers that leave the page's contents as they are
// call this and not refresh(), which would fold up opened groups and build every widget anew.
void VoiceToolsView::report() {
    const auto& problem = needs_.voice.problem();
    failureText_->setText(qs(problem));
    failure_->setVisible(!problem.empty());
}

// Replaces the page with one built from the stored state. What lives only in the widgets, such as
// an opened group or a cursor, is lost, so a handler that runs while the user types must not call
// it. It also ends in an up-to-date problem bar, as it calls report().
void VoiceToolsView::refresh() {
    // The history's loader holds pointers to widgets of the page that is about to go, so it is
    // dropped first. buildHistory() sets a new one; in the other sections it stays empty.
    more_ = nullptr;
    int shown = section();
    if (auto* button = switch_->button(shown)) button->setChecked(true);
    report();
    // Null only in the first call, made by the constructor, when there is no page to take away.
    if (current_) {
        // Detached at once (a button inside may still be running), deleted on the next turn.
        body_->removeWidget(current_);
        current_->hide();
        current_->setParent(nullptr);
        current_->deleteLater();
        // It may hold parts of other libraries (the shortcut row, the catalogue): it goes with
        // the window at the latest, never after them.
        std::erase_if(retired_, [](const QPointer<QWidget>& page) { return page.isNull(); });
        // The list holds guarded pointers that turn null when the event loop deletes a page.
        // Sweeping those out before each addition keeps the list short however often the page is
        // rebuilt.
        retired_.emplace_back(current_);
    }
    // The numbers are positions in kSectionLabels. shownSection() has already turned any number
    // outside 0 to 4 into 0, which the default case builds.
    switch (shown) {
        case 1: current_ = buildModes(); break;
        case 2: current_ = buildFiles(); break;
        case 3: current_ = buildHistory(); break;
        case 4: current_ = buildProviders(); break;
        default: current_ = buildDictation(); break;
    }
    current_->setObjectName(QString("body-%1").arg(kSectionLabels[static_cast<std::size_t>(shown)]));
    body_->addWidget(current_);
}

void VoiceToolsView::copyText(const std::string& text) {
    // Without a pasteboard the call does nothing. Otherwise the same bytes are offered under three
    // type names, because programs ask for plain text under different ones.
    if (!needs_.pasteboard) return;
    platform::Bytes bytes(text.begin(), text.end());
    platform::PasteboardItem item;
    for (const char* type : {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain"})
        item.representations.emplace_back(type, bytes);
    needs_.pasteboard->write({item});
}

// --- dictation ---
void VoiceToolsView::applyModel(const speech::LocalModel& model) {
    // A supplied setModel takes over the storing entirely and nothing is written here. Otherwise
    // the model is saved whole as one JSON value, so folder, language and translation change
    // together; a caller that wants to keep some of them starts from the saved model.
    if (needs_.setModel) {
        needs_.setModel(model);
        return;
    }
    auto bytes = model.jsonBytes();
    needs_.defaults.setData(speech::kLocalModelKey, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    // Cleared after the write, so that what was loaded for the previous choice does not stay in
    // use.
    speech::LocalModelCache::clear();
}

// The widgets are filled from one reading of the stored options. The handlers do not use that
// copy: they read again when they run.
QWidget* VoiceToolsView::buildDictation() {
    auto* page = new QWidget;
    auto* form = new QVBoxLayout(page);
    auto options = dictation::readVoiceOptions(needs_.defaults);
    // Reads, changes and writes in one go. The page can stay open for a long time while other
    // handlers change the options, and writing back the copy taken above would undo their changes.
    auto save = [this](auto change) {
        auto o = dictation::readVoiceOptions(needs_.defaults);
        change(o);
        dictation::saveVoiceOptions(needs_.defaults, o);
    };
    auto model = speech::LocalModel::saved(&needs_.defaults);
    // A supplied check takes precedence over the model's own answer; the files page asks in the
    // same way, so the two sections agree.
    bool ready = needs_.modelReady ? needs_.modelReady() : model.ready();
    // Only the two kinds that can have a language field are told apart. Any other model goes to
    // the rules as unknown and gets no such field.
    auto kind = model.whisper()      ? speech::LocalModelKind::whisper
                : model.senseVoice() ? speech::LocalModelKind::senseVoice
                                     : speech::LocalModelKind::unknown;
    auto controls = dictationControls({.live = options.live,
                                       .sendAudio = needs_.voice.provider().sendAudio,
                                       .modelFolder = model.folder,
                                       .kind = kind,
                                       .modelReady = ready,
                                       .streaming = options.streaming});

    auto* recording = new QGroupBox("Recording");
    auto* rows = new QVBoxLayout(recording);
    // Both the hook and the widget it returns may be missing, and the row is then left out.
    if (needs_.shortcutField)
        if (auto* field = needs_.shortcutField()) rows->addWidget(field);
    auto* toggle = optionSwitch("Press once to start and again to finish", options.toggle);
    toggle->setObjectName("toggle");
    connect(toggle, &QCheckBox::toggled, this, [save](bool on) { save([on](auto& o) { o.toggle = on; }); });
    rows->addWidget(toggle);
    auto* doubleTap = secondaryNote("A shortcut like Ctrl+Ctrl always toggles on a double tap.");
    QFont caption = doubleTap->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    doubleTap->setFont(caption);
    rows->addWidget(doubleTap);
    rows->addWidget(secondaryNote("Esc discards the recording or cancels transcription. Recording stops after ten minutes."));
    auto* live = optionSwitch("Preview the last few seconds while speaking", options.live);
    live->setObjectName("live");
    // Disabled while recordings go to the provider; the stored value stays as it was.
    live->setEnabled(controls.liveEnabled);
    connect(live, &QCheckBox::toggled, this, [save](bool on) { save([on](auto& o) { o.live = on; }); });
    rows->addWidget(live);
    auto* compact = optionSwitch("Hide the waveform", options.compact);
    compact->setObjectName("compact");
    connect(compact, &QCheckBox::toggled, this, [save](bool on) { save([on](auto& o) { o.compact = on; }); });
    rows->addWidget(compact);
    auto* placement = new QComboBox;
    placement->setObjectName("placement");
    for (const char* choice : kIndicatorPlacements) placement->addItem(choice);
    auto placed = placementIndex(options.placement);
    // A stored text that is none of the choices gives -1: the box shows no selection, and the
    // stored text stays until the user picks something.
    placement->setCurrentIndex(placed ? static_cast<int>(*placed) : -1);
    connect(placement, &QComboBox::activated, this, [save](int index) {
        // The index is cast to an unsigned type in the next line, where -1 would become a position
        // far outside the array.
        if (index < 0) return;
        save([index](auto& o) { o.placement = kIndicatorPlacements[static_cast<std::size_t>(index)]; });
    });
    auto* where = new QFormLayout;
    where->addRow("Recording indicator", placement);
    rows->addLayout(where);
    form->addWidget(recording);

    auto* vocabularyBox = new QGroupBox("Vocabulary");
    auto* vocabularyRows = new QVBoxLayout(vocabularyBox);
    auto* spellings = new QWidget;
    spellings->setObjectName("spellings");
    auto* spellingRows = new QVBoxLayout(spellings);
    spellingRows->setContentsMargins(0, 0, 0, 0);
    spellingRows->addWidget(secondaryNote("One spelling per line. Applied locally after recognition."));
    auto vocabulary = dictation::readVocabulary(needs_.defaults);
    auto* words = new QPlainTextEdit(qs(vocabulary.words));
    words->setObjectName("vocabulary");
    words->setFixedHeight(100);
    // Saves the whole list on each change. The vocabulary is read again first, so the stored
    // `learn` is kept here just as `words` is kept in the handler below. Connecting after the
    // constructor has put the text in means that opening the page saves nothing.
    connect(words, &QPlainTextEdit::textChanged, this, [this, words] {
        auto v = dictation::readVocabulary(needs_.defaults);
        v.words = words->toPlainText().toStdString();
        dictation::saveVocabulary(needs_.defaults, v);
    });
    spellingRows->addWidget(words);
    auto* learn = optionSwitch("Learn capitalization from my transcript edits", vocabulary.learn);
    learn->setObjectName("learn");
    connect(learn, &QCheckBox::toggled, this, [this](bool on) {
        auto v = dictation::readVocabulary(needs_.defaults);
        v.learn = on;
        dictation::saveVocabulary(needs_.defaults, v);
    });
    spellingRows->addWidget(learn);
    vocabularyRows->addWidget(disclosure("Names and preferred spellings", "spellingsToggle", spellings));
    vocabularyRows->addWidget(spellings);
    form->addWidget(vocabularyBox);

    auto* models = new QGroupBox("Local speech model");
    auto* modelRows = new QVBoxLayout(models);
    auto* active = new QFormLayout;
    auto* title = new QLabel(qs(model.title()));
    title->setObjectName("activeModel");
    active->addRow("Active model", title);
    modelRows->addLayout(active);
    if (needs_.downloader) modelRows->addWidget(new ModelCatalogueBox(*needs_.downloader, catalogueOpen_));
    if (controls.folderShown) {
        auto* path = secondaryNote(QString());
        path->setObjectName("modelFolder");
        path->setWordWrap(false);
        path->setText(QFontMetrics(path->font()).elidedText(qs(model.folder), Qt::ElideMiddle, 460));
        path->setToolTip(qs(model.folder));
        modelRows->addWidget(path);
    }
    auto* folderButtons = new QHBoxLayout;
    auto* chooseFolder = new QPushButton("Choose custom model folder…");
    chooseFolder->setObjectName("chooseModelFolder");
    connect(chooseFolder, &QPushButton::clicked, this, [this] {
        // The answer comes later, when this page may have been replaced, so the callback uses the
        // view and no widget of the page. The default chooser makes its dialog a child of the
        // view, so that dialog cannot answer once the view is gone.
        needs_.chooser->chooseFolder(this, [this](std::filesystem::path folder) {
            if (folder.empty()) return;
            // A usable folder replaces the whole model: its language and translation go.
            if (auto chosen = modelForFolder(folder))
                applyModel(*chosen);
            else
                needs_.voice.reportProblem(kModelFolderRefused);
            // Needed in both cases: it draws the new model, or shows the refusal, since refresh()
            // also updates the problem bar.
            refresh();
        });
    });
    folderButtons->addWidget(chooseFolder);
    if (controls.folderShown) {
        auto* useDefault = new QPushButton("Use default");
        useDefault->setObjectName("useDefault");
        connect(useDefault, &QPushButton::clicked, this, [this] {
            // A model made without arguments has an empty folder, which stands for the built-in
            // one. Its language and translation return to their initial values too.
            applyModel(speech::LocalModel{});
            refresh();
        });
        folderButtons->addWidget(useDefault);
    }
    folderButtons->addStretch();
    modelRows->addLayout(folderButtons);
    if (controls.languageShown) {
        auto* language = new QLineEdit(qs(model.language));
        language->setObjectName("languageCode");
        language->setPlaceholderText("Blank or auto for automatic detection");
        // No refresh() here, as it would replace the field being typed in. The saved model is read
        // again so that a translation switch flipped on the same page keeps its value.
        connect(language, &QLineEdit::textEdited, this, [this](const QString& text) {
            auto m = speech::LocalModel::saved(&needs_.defaults);
            m.language = text.toStdString();
            applyModel(m);
        });
        auto* f = new QFormLayout;
        f->addRow("Language code", language);
        modelRows->addLayout(f);
        // Placed inside the language block, so the translation switch does not appear without the
        // language field.
        if (controls.translateShown) {
            auto* translate = optionSwitch("Translate into English", model.translate);
            translate->setObjectName("translate");
            connect(translate, &QCheckBox::toggled, this, [this](bool on) {
                auto m = speech::LocalModel::saved(&needs_.defaults);
                m.translate = on;
                applyModel(m);
            });
            modelRows->addWidget(translate);
        }
    }
    auto* streaming = new QWidget;
    streaming->setObjectName("streaming");
    auto* streamingRows = new QVBoxLayout(streaming);
    streamingRows->setContentsMargins(0, 0, 0, 0);
    streamingRows->addWidget(secondaryNote("Choose an online sherpa-onnx transducer with encoder, decoder, joiner and "
                                           "tokens. Files still use the model above."));
    auto* streamingLine = new QHBoxLayout;
    // Offers one of two things: with a streaming folder chosen, its name and the way back to
    // offline dictation; without one, the button that picks a folder.
    if (!controls.streamingName.empty()) {
        auto* name = new QLabel(qs(controls.streamingName));
        name->setObjectName("streamingName");
        streamingLine->addWidget(name);
        auto* offline = new QPushButton("Use offline dictation");
        offline->setObjectName("useOffline");
        connect(offline, &QPushButton::clicked, this, [this, save] {
            save([](auto& o) { o.streaming = std::nullopt; });
            refresh();
        });
        streamingLine->addWidget(offline);
    } else {
        auto* choose = new QPushButton("Choose streaming model…");
        choose->setObjectName("chooseStreaming");
        connect(choose, &QPushButton::clicked, this, [this] {
            needs_.chooser->chooseFolder(this, [this](std::filesystem::path folder) {
                if (folder.empty()) return;
                // optionsWithStreaming() checks the folder and returns the changed options or
                // nothing. Saving happens only with a result, so a refused folder leaves the
                // stored options as they were, and refresh() shows the reported reason.
                if (auto o = optionsWithStreaming(dictation::readVoiceOptions(needs_.defaults), folder))
                    dictation::saveVoiceOptions(needs_.defaults, *o);
                else
                    needs_.voice.reportProblem(kStreamingFolderRefused);
                refresh();
            });
        });
        streamingLine->addWidget(choose);
    }
    streamingLine->addStretch();
    streamingRows->addLayout(streamingLine);
    modelRows->addWidget(disclosure("Stream local dictation", "streamingToggle", streaming));
    modelRows->addWidget(streaming);
    modelRows->addWidget(secondaryNote("Supports built-in Parakeet v2/v3, SenseVoice, and Whisper models, plus any local "
                                       "sherpa-onnx Parakeet, Whisper, SenseVoice, or Paraformer folder."));
    form->addWidget(models);
    form->addStretch();
    return page;
}

// --- modes ---
QWidget* VoiceToolsView::buildModes() {
    auto* page = new QWidget;
    auto* form = new QVBoxLayout(page);
    if (needs_.linkReview)
        if (auto* review = needs_.linkReview()) form->addWidget(review);
    auto options = dictation::readVoiceOptions(needs_.defaults);
    auto save = [this](const dictation::VoiceOptions& o) { dictation::saveVoiceOptions(needs_.defaults, o); };

    auto* head = new QGroupBox;
    auto* headRows = new QVBoxLayout(head);
    auto* pick = new QComboBox;
    pick->setObjectName("defaultMode");
    // The id goes along as item data because names can repeat and change while the page is open.
    // The handlers find a mode by its id alone.
    for (auto& mode : options.modes) pick->addItem(qs(mode.name), qs(mode.id));
    // findData() gives -1 when no mode has the selected id, and the box then shows no selection.
    // The handler is connected afterwards, so this line saves nothing.
    pick->setCurrentIndex(pick->findData(qs(options.selected)));
    connect(pick, &QComboBox::currentIndexChanged, this, [this, pick, save](int) {
        auto o = dictation::readVoiceOptions(needs_.defaults);
        o.selected = pick->currentData().toString().toStdString();
        save(o);
    });
    auto* pickRow = new QFormLayout;
    pickRow->addRow("Default mode", pick);
    headRows->addLayout(pickRow);
    headRows->addWidget(secondaryNote("Choose apps for a writing mode to switch automatically. File imports use the "
                                      "default mode and stay local."));
    auto* add = new QPushButton(QIcon::fromTheme("list-add"), "New mode");
    add->setObjectName("newMode");
    connect(add, &QPushButton::clicked, this, [this, save] {
        auto o = dictation::readVoiceOptions(needs_.defaults);
        // addMode() does its own saving through the function passed in, so there is no save here.
        // The refresh gives the new mode its box and shows it as the default.
        addMode(o, save);
        refresh();
    });
    headRows->addWidget(add, 0, Qt::AlignLeft);
    form->addWidget(head);

    for (auto& mode : options.modes) {
        auto* box = new QGroupBox(qs(mode.name));
        box->setObjectName("mode");
        auto* rows = new QVBoxLayout(box);
        // Changes one mode in a fresh reading of the options. The mode is found by id and not by
        // position, since others can be added or removed; if the id is gone, the options are
        // written back as read. The id is a copy because `mode` belongs to the local `options`,
        // which ends with this function.
        auto edit = [this, save, id = mode.id](auto change) {
            auto o = dictation::readVoiceOptions(needs_.defaults);
            for (auto& m : o.modes)
                if (m.id == id) change(m);
            save(o);
        };
        auto* name = new QLineEdit(qs(mode.name));
        name->setObjectName("modeName");
        // The default-mode picker and the group's title follow the name as it is typed.
        connect(name, &QLineEdit::textEdited, this, [edit, pick, box, id = mode.id](const QString& text) {
            edit([&text](auto& m) { m.name = text.toStdString(); });
            pick->setItemText(pick->findData(qs(id)), text);
            box->setTitle(text);
        });
        auto* nameRow = new QFormLayout;
        nameRow->addRow("Name", name);
        rows->addLayout(nameRow);
        // The picker gets a pair of functions and not a value, so it can read the stored apps at
        // any time and its writes go to this mode alone. A mode that no longer exists reads as an
        // empty text.
        auto getApps = [this, id = mode.id] {
            for (auto& m : dictation::readVoiceOptions(needs_.defaults).modes)
                if (m.id == id) return m.apps;
            return std::string();
        };
        auto setApps = [edit](const std::string& text) { edit([&text](auto& m) { m.apps = text; }); };
        QWidget* apps = needs_.appPicker ? needs_.appPicker(getApps, setApps) : nullptr;
        // Without a picker, or when the picker makes no widget, a plain field edits the same
        // stored text through setApps.
        if (!apps) {
            auto* field = new QLineEdit(qs(mode.apps));
            field->setPlaceholderText("No apps assigned. This mode is used only when chosen as the default.");
            connect(field, &QLineEdit::textEdited, this, [setApps](const QString& text) { setApps(text.toStdString()); });
            auto* appRow = new QFormLayout;
            appRow->addRow("Apply automatically in apps", field);
            apps = new QWidget;
            apps->setLayout(appRow);
            appRow->setContentsMargins(0, 0, 0, 0);
        }
        apps->setObjectName("modeApps");
        rows->addWidget(apps);
        struct Flag {
            const char* title;
            const char* name;
            bool dictation::WritingMode::*field;
        };
        // A pointer to member ties each switch to the flag it shows and stores, so one loop serves
        // all four. Turning on "fillers" sets WritingMode::fillers on the stored mode and leaves
        // its other flags alone.
        for (auto flag : {Flag{"Remove English filler words", "fillers", &dictation::WritingMode::fillers},
                          Flag{"Convert spoken punctuation and line breaks", "commands", &dictation::WritingMode::commands},
                          Flag{"Break paragraphs every three sentences", "paragraphs", &dictation::WritingMode::paragraphs},
                          Flag{"Copy dictation without inserting", "copyOnly", &dictation::WritingMode::copyOnly}}) {
            auto* box2 = optionSwitch(flag.title, mode.*flag.field);
            box2->setObjectName(flag.name);
            connect(box2, &QCheckBox::toggled, this,
                    [edit, field = flag.field](bool on) { edit([&](auto& m) { m.*field = on; }); });
            rows->addWidget(box2);
        }
        rows->addWidget(new QLabel("Word replacements"));
        auto* replacementNote =
            secondaryNote("One per line, like vesk kit => Brisklet. Start a pattern with re: for regex.");
        QFont caption = replacementNote->font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        replacementNote->setFont(caption);
        rows->addWidget(replacementNote);
        auto* replacements = new QPlainTextEdit(qs(mode.replacements));
        replacements->setObjectName("replacements");
        replacements->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        replacements->setFixedHeight(68);
        // The text is stored whole on each change and not checked here, so a half-typed line is
        // saved as it stands.
        connect(replacements, &QPlainTextEdit::textChanged, this, [edit, replacements] {
            edit([text = replacements->toPlainText().toStdString()](auto& m) { m.replacements = text; });
        });
        rows->addWidget(replacements);
        rows->addWidget(new QLabel("AI editing instructions"));
        auto* instructions = new QPlainTextEdit(qs(mode.instructions));
        instructions->setObjectName("instructions");
        instructions->setPlaceholderText("AI editing instructions");
        // One line to start, growing to four as the instructions do.
        auto fit = [instructions] {
            // With a line spacing of 17, a document margin of 4 and content margins of 1 above and
            // below, two lines give 2 * 17 + 2 * 4 + 2 = 44 pixels. Six lines are held to four,
            // which gives 78, and the box scrolls from there on.
            int lines = std::clamp(instructions->document()->lineCount(), 1, 4);
            auto margins = instructions->contentsMargins();
            instructions->setFixedHeight(lines * instructions->fontMetrics().lineSpacing() +
                                         2 * static_cast<int>(instructions->document()->documentMargin()) +
                                         margins.top() + margins.bottom());
        };
        fit();
        rows->addWidget(instructions);
        auto* editingOff = secondaryNote(kEditingOffNote);
        editingOff->setObjectName("editingOff");
        // Read once for the whole page and copied into the handler below. The switch for it sits
        // in the providers section, and coming back from there builds this page again with the new
        // value.
        bool sendText = needs_.voice.provider().sendText;
        editingOff->setVisible(showsEditingOffNote(mode, sendText));
        rows->addWidget(editingOff);
        connect(instructions, &QPlainTextEdit::textChanged, this, [edit, instructions, editingOff, fit, sendText] {
            auto text = instructions->toPlainText().toStdString();
            edit([&text](auto& m) { m.instructions = text; });
            // The rule takes a whole mode, but the note depends only on its instructions and on
            // sendText. A blank mode holding the typed text is enough, and no copy of the real one
            // has to be kept up to date.
            dictation::WritingMode shown;
            shown.instructions = text;
            editingOff->setVisible(showsEditingOffNote(shown, sendText));
            fit();
        });

        auto* automation = new QWidget;
        automation->setObjectName("automation");
        auto* automationRows = new QVBoxLayout(automation);
        automationRows->setContentsMargins(0, 0, 0, 0);
        auto* copyId = new QPushButton("Copy mode ID");
        copyId->setObjectName("copyModeId");
        connect(copyId, &QPushButton::clicked, this, [this, id = mode.id] { copyText(id); });
        automationRows->addWidget(copyId, 0, Qt::AlignLeft);
        automationRows->addWidget(modeScripts(mode.id));
        rows->addWidget(disclosure("Automation", "automationToggle", automation));
        rows->addWidget(automation);
        // A mode that has to stay gets no button at all. For the others, removeMode() also moves
        // the default away from the mode and does the saving, and the refresh takes the box off
        // the page.
        if (canRemoveMode(mode.id)) {
            auto* remove = new QPushButton("Remove mode");
            remove->setObjectName("removeMode");
            connect(remove, &QPushButton::clicked, this, [this, save, id = mode.id] {
                auto o = dictation::readVoiceOptions(needs_.defaults);
                // Its scripts go with it: a later mode has a new id and never inherits them.
                forgetScripts(needs_.voice.scripts, id);
                removeMode(o, id, save);
                refresh();
            });
            rows->addWidget(remove, 0, Qt::AlignRight);
        }
        form->addWidget(box);
    }
    form->addStretch();
    return page;
}

// A mode's scripts for this launch: each read in full and shown before it may run.
QWidget* VoiceToolsView::modeScripts(const std::string& id) {
    // Both slots follow one path: a file is chosen, read, shown in full and put into the slot only
    // when the sheet is accepted. The slots are in the runtime's map and not in the stored
    // options, so they outlast the page and are not saved with the modes.
    auto* scripts = new QWidget;
    scripts->setObjectName("modeScripts");
    auto* rows = new QVBoxLayout(scripts);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->addWidget(secondaryNote("Selected scripts run as you in zsh for each dictation in this mode. They can read "
                                  "files and access the network. Only use scripts you trust. Input is the transcript "
                                  "on stdin. Output replaces it."));
    // `before` picks the slot in the map as well as the matching label and object names. The lines
    // are independent: one slot can hold a script while the other is empty.
    for (bool before : {true, false}) {
        auto* line = new QHBoxLayout;
        line->addWidget(new QLabel(before ? "Before editing" : "After editing"));
        line->addStretch();
        if (hasScript(needs_.voice.scripts, id, before)) {
            auto* remove = new QPushButton("Remove");
            remove->setObjectName(before ? "removeBefore" : "removeAfter");
            connect(remove, &QPushButton::clicked, this, [this, id, before] {
                removeScript(needs_.voice.scripts, id, before);
                refresh();
            });
            line->addWidget(remove);
        } else {
            auto* review = new QPushButton("Review script…");
            review->setObjectName(before ? "reviewBefore" : "reviewAfter");
            connect(review, &QPushButton::clicked, this, [this, id, before] {
                needs_.chooser->chooseFile(this, [this, id, before](std::filesystem::path path) {
                    // Gives nothing when the file is refused. The slot and the page are then
                    // unchanged, so report() is enough to show the reason.
                    auto source = dictation::readScriptFile(path);
                    if (!source) {
                        needs_.voice.reportProblem(std::string(dictation::kScriptFileRefused));
                        report();
                        return;
                    }
                    auto* sheet = new ScriptReviewDialog(qs(*source), this);
                    sheet->setAttribute(Qt::WA_DeleteOnClose);
                    // The text read for the sheet is the text that goes into the slot. The file is
                    // not read again on acceptance, so a change made to it while the sheet was
                    // open has no effect.
                    connect(sheet, &QDialog::accepted, this, [this, id, before, text = *source] {
                        enableScript(needs_.voice.scripts, id, before, text);
                        refresh();
                    });
                    sheet->open();
                });
            });
            line->addWidget(review);
        }
        rows->addLayout(line);
    }
    auto* box = new QWidget;
    auto* boxRows = new QVBoxLayout(box);
    boxRows->setContentsMargins(0, 0, 0, 0);
    boxRows->addWidget(disclosure("Local scripts for this launch", "scriptsToggle", scripts), 0, Qt::AlignLeft);
    boxRows->addWidget(scripts);
    return box;
}

// --- files ---
QWidget* VoiceToolsView::buildFiles() {
    auto* page = new QWidget;
    auto* form = new QVBoxLayout(page);
    auto options = dictation::readVoiceOptions(needs_.defaults);
    // A function and not a value, because the answer changes while the page is open: a job starts,
    // or a model becomes ready. It is asked once for the button and afresh at each drop.
    auto state = [this] {
        auto o = dictation::readVoiceOptions(needs_.defaults);
        bool ready = needs_.modelReady ? needs_.modelReady() : speech::LocalModel::saved(&needs_.defaults).ready();
        return FileJobState{.busy = needs_.voice.fileJobs().busy(), .modelReady = ready, .speakers = speakers_,
                            .segmentation = o.segmentation, .embedding = o.embedding};
    };
    // speakers_ is read when the job starts, so files from the dialog and from a drop both get the
    // switch's current value. Without a transcribe hook nothing is started.
    auto start = [this](std::vector<std::filesystem::path> files) {
        if (needs_.transcribe) needs_.transcribe(std::move(files), speakers_);
    };
    auto* group = new QGroupBox("Local transcription");
    auto* rows = new QVBoxLayout(group);
    auto* choose = new QPushButton("Choose audio or video…");
    choose->setObjectName("chooseMedia");
    // Set once for this page. A job's change, the speaker switch and the choice of a speaker model
    // each rebuild the page, and the button is judged anew then.
    choose->setEnabled(canStartFileJob(state()));
    connect(choose, &QPushButton::clicked, this, [this, start] {
        // The switch's value when the dialog closes is the one the job gets.
        needs_.chooser->chooseMedia(this, [start](std::vector<std::filesystem::path> files) {
            if (!files.empty()) start(std::move(files));
        });
    });
    rows->addWidget(choose, 0, Qt::AlignLeft);
    rows->addWidget(new MediaDropArea([state, start](const std::vector<DroppedItem>& items) {
        // The start rule and all the items are checked before anything is handed on, so a refused
        // drop starts no job at all. The false result makes the drop area ignore the event.
        auto files = acceptDrop(state(), items);
        if (!files) return false;
        start(std::move(*files));
        return true;
    }));
    auto* speakers = optionSwitch("Label speakers", speakers_);
    speakers->setObjectName("labelSpeakers");
    connect(speakers, &QCheckBox::toggled, this, [this](bool on) {
        // The switch alters the page and the start rule together: when it is on, the two model
        // rows appear and a job needs both models set, so the choose button has to be judged
        // again.
        speakers_ = on;
        refresh();
    });
    rows->addWidget(speakers);
    if (speakers_) {
        rows->addWidget(secondaryNote("Select compatible 16 kHz ONNX models. Speaker labeling is limited to one hour per file."));
        struct ModelRow {
            const char* label;
            std::string dictation::VoiceOptions::*field;
        };
        // The member pointer says which stored path a row shows and changes. The label doubles as
        // the button's object name, so the two labels have to differ.
        for (auto row : {ModelRow{"Pyannote segmentation", &dictation::VoiceOptions::segmentation},
                         ModelRow{"Speaker embedding", &dictation::VoiceOptions::embedding}}) {
            auto* line = new QHBoxLayout;
            auto* button = new QPushButton(QString(row.label) + "…");
            button->setObjectName(row.label);
            connect(button, &QPushButton::clicked, this, [this, field = row.field] {
                needs_.chooser->chooseFile(this, [this, field](std::filesystem::path path) {
                    // Read after the file has been chosen and not when the dialog opened, so
                    // options changed in the meantime are kept.
                    auto o = dictation::readVoiceOptions(needs_.defaults);
                    o.*field = path.string();
                    dictation::saveVoiceOptions(needs_.defaults, o);
                    refresh();
                });
            });
            line->addWidget(button);
            auto* name = new QLabel(qs(modelFileName(options.*row.field)));
            name->setStyleSheet("color: palette(placeholder-text);");
            line->addWidget(name, 1);
            rows->addLayout(line);
        }
    }
    // While a job runs: its progress and the one way to stop it.
    auto& jobs = needs_.voice.fileJobs();
    // The status is a plain copy with no updating of its own: the jobs' `changed` callback
    // rebuilds this page, which then shows the new text or, once the job is over, no progress
    // line.
    if (jobs.busy()) {
        auto* progress = new QHBoxLayout;
        auto* spinner = new QProgressBar;
        spinner->setRange(0, 0);
        spinner->setFixedWidth(60);
        progress->addWidget(spinner);
        auto* status = new QLabel(qs(jobs.status()));
        status->setObjectName("jobStatus");
        progress->addWidget(status, 1);
        auto* cancel = new QPushButton("Cancel");
        cancel->setObjectName("cancelJob");
        connect(cancel, &QPushButton::clicked, this, [this] { needs_.voice.fileJobs().cancel(); });
        progress->addWidget(cancel);
        rows->addLayout(progress);
    }
    rows->addWidget(secondaryNote("Subtitle times are approximate. Export results before quitting, or enable history to "
                                  "save new transcripts."));
    form->addWidget(group);
    // This launch's results, newest first; they are not stored as such.
    for (const auto& entry : jobs.files()) form->addWidget(entryRow(entry, false));
    if (needs_.meetingControls)
        if (auto* meeting = needs_.meetingControls(needs_.chooser)) form->addWidget(meeting);
    form->addStretch();
    return page;
}

// --- history ---
QWidget* VoiceToolsView::buildHistory() {
    auto* page = new QWidget;
    auto* form = new QVBoxLayout(page);
    auto options = dictation::readVoiceOptions(needs_.defaults);
    auto save = [this](auto change) {
        auto o = dictation::readVoiceOptions(needs_.defaults);
        change(o);
        dictation::saveVoiceOptions(needs_.defaults, o);
    };
    auto* settingsBox = new QGroupBox;
    auto* settingsRows = new QVBoxLayout(settingsBox);
    auto* keep = optionSwitch("Save new transcripts on this computer", options.keepHistory);
    keep->setObjectName("keepHistory");
    connect(keep, &QCheckBox::toggled, this, [this, save](bool on) {
        save([on](auto& o) { o.keepHistory = on; });
        // The audio switch exists only while saving is on, so the page is built again. Its stored
        // value is not touched while it is hidden and shows again when saving is turned back on.
        refresh();
    });
    settingsRows->addWidget(keep);
    if (options.keepHistory) {
        auto* audio = optionSwitch("Also keep microphone audio for replay", options.keepAudio);
        connect(audio, &QCheckBox::toggled, this, [save](bool on) { save([on](auto& o) { o.keepAudio = on; }); });
        settingsRows->addWidget(audio);
    }
    auto* days = new QComboBox;
    days->setObjectName("retention");
    // The number of days goes along as item data, so the handler reads it directly and does not
    // depend on the order of kRetentionDays.
    for (auto d : kRetentionDays) days->addItem(qs(retentionLabel(d)), QVariant::fromValue<qlonglong>(d));
    // A value none of the choices names shows no selection and is not rewritten.
    days->setCurrentIndex(retentionIndex(options.days) ? static_cast<int>(*retentionIndex(options.days)) : -1);
    connect(days, &QComboBox::activated, this, [this, days, save](int) {
        // The new period is saved before expire() is called, so that the expiry goes by it:
        // changing from 90 days to 7 drops an entry 30 days old right away. The refresh comes last
        // and draws what is left.
        auto chosen = days->currentData().toLongLong();
        save([chosen](auto& o) { o.days = chosen; });
        needs_.voice.expire();
        refresh();
    });
    auto* daysRow = new QFormLayout;
    daysRow->addRow("Remove old entries after", days);
    settingsRows->addLayout(daysRow);
    settingsRows->addWidget(secondaryNote("Stored as local text and optional WAV files under Brisklet. Expiration runs when "
                                          "history opens or changes. Turning off saving keeps existing entries until expiry."));
    form->addWidget(settingsBox);

    const auto& entries = needs_.voice.history().entries();
    auto* summaryBox = new QGroupBox;
    auto* summaryRows = new QVBoxLayout(summaryBox);
    auto* summaryLine = new QHBoxLayout;
    // Counts the whole history and not the matches of the search, so the numbers stay the same
    // while the user types in the search field.
    auto* summary = new QLabel(qs(historySummary(entries.size(), historyWords(entries))));
    summary->setObjectName("summary");
    summaryLine->addWidget(summary);
    summaryLine->addStretch();
    auto* clear = new QPushButton("Clear history…");
    clear->setObjectName("clearHistory");
    clear->setEnabled(!entries.empty());
    connect(clear, &QPushButton::clicked, this, [this] {
        auto* confirm = new QMessageBox(QMessageBox::Warning, "Clear history", "Delete saved transcripts and audio?",
                                        QMessageBox::Cancel, this);
        confirm->setObjectName("confirmClear");
        // The box answers later through a signal, so the choice is recognised by comparing the
        // pressed button with this pointer. Any other button leaves the history as it is.
        auto* all = confirm->addButton("Delete all", QMessageBox::DestructiveRole);
        confirm->setWindowModality(Qt::WindowModal);
        confirm->setAttribute(Qt::WA_DeleteOnClose);
        connect(confirm, &QMessageBox::buttonClicked, this, [this, all](QAbstractButton* button) {
            if (button != all) return;
            // The ids are collected on confirmation and not when the question opens, so entries
            // saved in between go too. They are copied into a set first, because the removal
            // changes the very list being read.
            std::set<std::string> ids;
            for (auto& e : needs_.voice.history().entries()) ids.insert(e.id);
            needs_.voice.removeEntries(ids);
            refresh();
        });
        confirm->open();
    });
    summaryLine->addWidget(clear);
    summaryRows->addLayout(summaryLine);
    // search_ belongs to the view and survives refresh(), so deleting or editing an entry keeps
    // the search. The text goes in before textChanged is connected, and the first filling is done
    // by the fill() call below.
    auto* search = new QLineEdit(search_);
    search->setObjectName("search");
    search->setPlaceholderText("Search saved transcripts");
    summaryRows->addWidget(search);
    form->addWidget(summaryBox);

    auto* list = new QWidget;
    list->setObjectName("historyRows");
    auto* listRows = new QVBoxLayout(list);
    listRows->setContentsMargins(0, 0, 0, 0);
    // Rows are made a batch at a time as the list scrolls near its end: a thousand rows of
    // widgets would take seconds to open.
    auto fill = [this, list, listRows] {
        // takeAt() hands over the layout item but not its widget, so the two are freed separately.
        // The row is detached at once, which hides it from findChildren(), and deleted later by
        // the event loop.
        while (auto* item = listRows->takeAt(0)) {
            if (auto* w = item->widget()) {
                w->hide();
                w->setParent(nullptr);
                w->deleteLater();
            }
            delete item;
        }
        // The matches are fixed as ids at the time of the search. Entries can move or go while the
        // list is open, so no pointer into the history is kept from one batch to the next.
        auto ids = std::make_shared<std::vector<std::string>>();
        for (auto* entry : matchingEntries(needs_.voice.history().entries(), search_.toStdString()))
            ids->push_back(entry->id);
        // Shared with the function below and not captured by value, so each call, on whatever copy
        // of more_, goes on from where the last one stopped.
        auto next = std::make_shared<std::size_t>(0);
        more_ = [this, list, listRows, ids, next] {
            // Adds up to kRowBatch rows and then does nothing once the ids run out: if the batch
            // were 50, 120 matches would come as 50, 50 and 20. An id whose entry has gone is
            // passed over but still uses up a place in its batch.
            for (std::size_t end = std::min(ids->size(), *next + kRowBatch); *next < end; ++*next)
                if (auto* entry = storedEntry((*ids)[*next])) listRows->addWidget(entryRow(*entry, true));
            list->updateGeometry();
        };
        // The first batch is made at once, since a list without rows gives the user nothing to
        // scroll.
        more_();
    };
    // Only the rows are replaced and not the page, so the search field keeps its focus and cursor
    // while the user types.
    connect(search, &QLineEdit::textChanged, this, [this, fill](const QString& text) {
        search_ = text;
        fill();
    });
    fill();
    form->addWidget(list);
    form->addStretch();
    return page;
}

// Makes one row, either for a stored entry or for a file result of this launch. Both kinds get
// Copy, Edit, Actions and Export; `stored` adds Replay, where there is audio, and Delete, and the
// other kind gets Dismiss. `entry` is read only while the row is built.
QWidget* VoiceToolsView::entryRow(const Entry& entry, bool stored) {
    auto* row = new QGroupBox;
    row->setObjectName("entry");
    row->setProperty("entryId", qs(entry.id));
    auto* rows = new QVBoxLayout(row);
    auto* head = new QHBoxLayout;
    head->addWidget(elidedTitle(entry.title), 1);
    auto* when = new QLabel(shortDateTime(entry.when));
    when->setStyleSheet("color: palette(placeholder-text);");
    head->addWidget(when);
    rows->addLayout(head);
    auto* text = new QLabel(qs(plainText(entry)));
    text->setObjectName("entryText");
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    rows->addWidget(text);
    auto* buttons = new QHBoxLayout;
    auto* copy = new QPushButton("Copy");
    copy->setObjectName("copy");
    // Rows keep only the id: an entry may hold a megabyte of cues, and the library's copy (a
    // file result first, else the stored entry) is the one to act on.
    connect(copy, &QPushButton::clicked, this, [this, id = entry.id] {
        if (auto* e = needs_.voice.findEntry(id)) copyText(plainText(*e));
    });
    buttons->addWidget(copy);
    auto* edit = new QPushButton("Edit");
    edit->setObjectName("edit");
    connect(edit, &QPushButton::clicked, this, [this, id = entry.id] {
        if (auto* e = needs_.voice.findEntry(id)) editEntry(*e);
    });
    buttons->addWidget(edit);
    auto* actions = new QPushButton("Actions…");
    actions->setObjectName("actions");
    connect(actions, &QPushButton::clicked, this, [this, id = entry.id] {
        if (auto* e = needs_.voice.findEntry(id)) openActions(*e);
    });
    buttons->addWidget(actions);
    auto* exportButton = new QToolButton;
    exportButton->setObjectName("export");
    exportButton->setText("Export");
    exportButton->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(exportButton);
    for (const char* format : {"txt", "srt", "vtt"}) {
        // The proposed name is the title plus the format, such as Interview.srt. The export itself
        // goes by id once a destination is chosen, so an edit saved while the dialog was open is
        // in the file. `format` points to a string literal and can be captured as it is.
        menu->addAction(QString(format).toUpper(), this, [this, id = entry.id, format] {
            auto* e = needs_.voice.findEntry(id);
            if (!e) return;
            needs_.chooser->chooseSaveFile(this, qs(e->title) + "." + format,
                                           [this, id, format](std::filesystem::path destination) {
                                               needs_.voice.exportEntry(id, format, destination);
                                               report();
                                           });
        });
    }
    exportButton->setMenu(menu);
    buttons->addWidget(exportButton);
    if (stored && entry.audio) {
        const auto& playing = needs_.voice.replay().playingId();
        auto* replay = new QPushButton(playing == entry.id ? "Stop" : "Replay");
        replay->setObjectName("replay");
        // All replay buttons share one object name, so showReplayTitles() reads this property to
        // tell whose recording a button belongs to.
        replay->setProperty("entryId", qs(entry.id));
        // The handler is the same under both titles. Afterwards the titles of all rows are set
        // from what the runtime says is playing, as there is a single playing id and starting one
        // recording can change another row's button.
        connect(replay, &QPushButton::clicked, this, [this, id = entry.id] {
            needs_.voice.play(id);
            report();
            showReplayTitles();
        });
        buttons->addWidget(replay);
    }
    buttons->addStretch();
    if (stored) {
        auto* remove = new QPushButton("Delete");
        remove->setObjectName("delete");
        remove->installEventFilter(removalGuard_);
        connect(remove, &QPushButton::clicked, this, [this, id = entry.id] {
            needs_.voice.removeEntries({id});
            // The list is built again from its first batch with the search kept, so the rows below
            // move up and the guard installed above matters.
            refresh();
        });
        buttons->addWidget(remove);
    } else {
        // A file result leaves this list only: the history keeps what it stored.
        auto* dismiss = new QPushButton("Dismiss");
        dismiss->setObjectName("dismissFile");
        dismiss->installEventFilter(removalGuard_);
        connect(dismiss, &QPushButton::clicked, this, [this, id = entry.id] {
            needs_.voice.dismissFile(id);
            refresh();
        });
        buttons->addWidget(dismiss);
    }
    rows->addLayout(buttons);
    return row;
}

// Changes the titles in place, because a refresh() would cut a scrolled list back to its first
// batch. The view is searched from the top, but replaced pages are detached by then and not found.
// With nothing playing, every button reads "Replay".
void VoiceToolsView::showReplayTitles() {
    const auto& playing = needs_.voice.replay().playingId();
    for (auto* button : findChildren<QPushButton*>("replay")) {
        bool stops = playing && button->property("entryId").toString() == qs(*playing);
        button->setText(stops ? "Stop" : "Replay");
    }
}

const Entry* VoiceToolsView::storedEntry(const std::string& id) const {
    // Looks in the history only, one entry after another; findEntry() would also find file
    // results. The pointer is good until the history changes, so it is used at once and not kept.
    // A missing id gives null, which the caller has to check.
    auto& entries = needs_.voice.history().entries();
    auto it = std::ranges::find(entries, id, &Entry::id);
    return it == entries.end() ? nullptr : &*it;
}

void VoiceToolsView::editEntry(const Entry& entry) {
    // The dialog copies the entry, so the reference need not last beyond this call. On Save the
    // whole edited entry goes to the runtime first, and the refresh then draws the new title and
    // text.
    auto* editor = new TranscriptEditorDialog(
        entry,
        [this](Entry edited) {
            needs_.voice.editEntry(edited);
            refresh();
        },
        this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->open();
}

void VoiceToolsView::openActions(const Entry& entry) {
    // The sheet works on a copy taken now; its network replies find it gone once it closes.
    auto* sheet = new TranscriptActionsDialog(needs_.voice, entry, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

// --- providers ---
QWidget* VoiceToolsView::buildProviders() {
    auto* page = new QWidget;
    auto* form = new QVBoxLayout(page);
    // A copy that serves to fill the fields. The handlers do not write it back; they go through
    // `edit`, which starts from the provider as it is then.
    auto provider = needs_.voice.provider();
    // Gathers what the rules need from the current state, once for this page and again on each
    // change of the address. An address counts as acceptable when safeURL() gives a value.
    auto input = [this] {
        auto p = needs_.voice.provider();
        return ProviderInput{.sendAudio = p.sendAudio, .sendText = p.sendText,
                             .addressAcceptable = p.safeURL().has_value(), .deepgram = p.deepgram,
                             .keySaveFailed = needs_.voice.providerKey().lastSaveFailed()};
    };
    auto controls = providerControls(input());
    // Every keystroke goes to the library at once; only switches and presets redraw.
    auto edit = [this](auto change) {
        // Reading first keeps the fields the change does not name. Two fields typed in one after
        // the other therefore do not overwrite each other with older values.
        auto p = needs_.voice.provider();
        change(p);
        needs_.voice.setProvider(p);
    };

    auto* server = new QGroupBox("Optional dictation provider");
    auto* serverRows = new QVBoxLayout(server);
    serverRows->addWidget(secondaryNote("Local by default. Each switch sends the indicated dictation data to the address "
                                        "below. Provider charges and retention may apply. Files stay on this computer."));
    auto* settings = new QWidget;
    settings->setObjectName("serverSettings");
    // The protocol, address, key and model fields are switched as one. The sending switches are
    // outside this box and follow a rule of their own, sendingEnabled.
    settings->setEnabled(controls.serverEnabled);
    auto* fields = new QFormLayout(settings);
    fields->setContentsMargins(0, 0, 0, 0);
    auto* protocol = new QComboBox;
    protocol->setObjectName("protocol");
    protocol->addItems({"OpenAI compatible", "Deepgram"});
    protocol->setCurrentIndex(provider.deepgram ? 1 : 0);
    // A preset replaces the whole provider: address, models, prompt and key, sending off.
    connect(protocol, &QComboBox::activated, this, [this](int index) {
        needs_.voice.setProvider(index == 1 ? Provider::deepgramPreset() : Provider{});
        refresh();
    });
    fields->addRow("Protocol", protocol);
    auto* base = new QLineEdit(qs(provider.base));
    base->setObjectName("baseUrl");
    fields->addRow("Base URL", base);
    auto* key = new QLineEdit(qs(provider.key));
    key->setObjectName("apiKey");
    key->setEchoMode(QLineEdit::Password);
    // The key goes to the runtime with the rest of the provider on each keystroke, while its write
    // to the key store can come a moment later. The flush() calls bring that write forward.
    connect(key, &QLineEdit::textEdited, this,
            [edit](const QString& text) { edit([&](Provider& p) { p.key = text.toStdString(); }); });
    // Return and leaving the field both write at once.
    connect(key, &QLineEdit::editingFinished, this, [this] { needs_.voice.providerKey().flush(); });
    fields->addRow("API key", key);
    struct TextRow {
        const char* label;
        const char* name;
        std::string Provider::*field;
    };
    // Pointers to members let one loop build, fill and save these rows. The editing model is added
    // only when the rules show it; a model name stored for it is not changed by its absence.
    std::vector<TextRow> texts{{"Speech model", "speechModel", &Provider::speech},
                               {"Vocabulary prompt", "prompt", &Provider::prompt}};
    if (controls.chatShown) texts.push_back({"Editing model", "chatModel", &Provider::chat});
    for (auto row : texts) {
        auto* line = new QLineEdit(qs(provider.*row.field));
        line->setObjectName(row.name);
        connect(line, &QLineEdit::textEdited, this, [edit, field = row.field](const QString& text) {
            edit([&](Provider& p) { p.*field = text.toStdString(); });
        });
        fields->addRow(row.label, line);
    }
    serverRows->addWidget(settings);
    auto* warning = new QLabel(kAddressWarning);
    warning->setObjectName("addressWarning");
    warning->setStyleSheet("color: #e07b00;");
    warning->setVisible(controls.addressWarning);
    serverRows->addWidget(warning);
    form->addWidget(server);

    auto* cloud = new QGroupBox("Cloud provider");
    auto* cloudRows = new QVBoxLayout(cloud);
    // Remembers the switches made below, one or two of them, so that the address handler can
    // enable or disable them without rebuilding the page.
    std::vector<QCheckBox*> switches;
    // Captures by reference, which works because it is called only while this function runs. The
    // handler connected inside outlives it and takes copies of `edit` and `field`.
    auto addSwitch = [&](const char* title, const char* name, bool Provider::*field) {
        auto* box = optionSwitch(title, provider.*field);
        box->setObjectName(name);
        box->setEnabled(controls.sendingEnabled);
        // The switch is stored first and the page rebuilt last, because sending changes which
        // fields are enabled and what the note says, and refresh() reads both from the stored
        // provider.
        connect(box, &QCheckBox::toggled, this, [this, edit, field](bool on) {
            edit([&](Provider& p) { p.*field = on; });
            // A key typed a moment ago is stored before anything is sent with it.
            if (on) needs_.voice.providerKey().flush();
            refresh();
        });
        cloudRows->addWidget(box);
        switches.push_back(box);
    };
    addSwitch("Send microphone recordings for transcription", "sendAudio", &Provider::sendAudio);
    if (controls.chatShown) addSwitch("Send text for modes with AI instructions", "sendText", &Provider::sendText);
    // The address rule is checked as it is typed: the warning and the switches follow it.
    connect(base, &QLineEdit::textEdited, this, [edit, input, warning, switches](const QString& text) {
        edit([&](Provider& p) { p.base = text.toStdString(); });
        // The rules read the stored provider, so edit() has to come before this line. The warning
        // and the switches are then changed in place; a refresh() would take the address field
        // away from under the user.
        auto now = providerControls(input());
        warning->setVisible(now.addressWarning);
        for (auto* box : switches) box->setEnabled(now.sendingEnabled);
    });
    auto* note = secondaryNote(qs(controls.note));
    note->setObjectName("keyNote");
    cloudRows->addWidget(note);
    auto* clear = new QPushButton("Clear provider and use local models");
    clear->setObjectName("clearProvider");
    connect(clear, &QPushButton::clicked, this, [this] {
        // The key is held apart from the other provider settings, so it is cleared by its own call
        // and the stored settings are removed separately. The refresh then reads the provider
        // again and draws what is left.
        needs_.voice.providerKey().clear();
        needs_.defaults.remove(kProviderDefaultsKey);
        refresh();
    });
    cloudRows->addWidget(clear, 0, Qt::AlignLeft);
    form->addWidget(cloud);
    form->addStretch();
    return page;
}

void closeVoiceTools(settings::ui::Details& details) {
    // Does nothing when the window is not open. Deleting it here and not through the event loop
    // runs the view's destructor before this function returns, so a key just typed is written and
    // a replay stopped by then.
    if (auto* window = details.window(kVoiceToolsTitle)) {
        window->close();
        delete window;
    }
}

QWidget* showVoiceTools(settings::ui::Details& details, VoiceToolsNeeds needs) {
    // Every showing builds a fresh view: an empty search, no sheet, the speaker switch off.
    return details.show(kVoiceToolsTitle, new VoiceToolsView(std::move(needs)));
}

}  // namespace voice::ui
