/*
 * Draws the updates window and the feedback form with Qt widgets. A view passes user input to the
 * checker or the form, whose observers run refresh(), and refresh() asks the presenter for a fresh
 * model and sets the widgets from it. The views hold Shared by shared pointer, so the callbacks in
 * it last as long as the last view. The checker is only referenced and has to outlive the views,
 * which is why the UpdatesViews destructor deletes their windows at once.
 */
#include "updates/ui/UpdatesViews.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QFormLayout>
#include <QGroupBox>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "settings/ui/Details.h"
#include "updates/FeedbackForm.h"
#include "updates/UpdateChecker.h"
#include "updates/UpdatesPresenter.h"

namespace updates::ui {

struct UpdatesViews::Shared {
    UpdatesViewsNeeds needs;
    void open(const std::string& address) const {
        if (needs.openAddress) return needs.openAddress(address);
        QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
    }
    // Takes the owning pointer as an argument because the new view needs a share of it, which a
    // plain this cannot give.
    void showFeedback(const std::shared_ptr<Shared>& self);
};

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

QLabel* caption(const QString& text = {}) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    auto font = label->font();
    // Scales the default font, so a 10 point font becomes 9 point and a larger desktop font still
    // gives a larger caption.
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    return label;
}

QProgressBar* spinner() {
    auto* bar = new QProgressBar;
    // An empty range, 0 to 0, makes Qt show a moving busy bar instead of a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(48, 10);
    return bar;
}

std::string shortTime(base::WallTime when) {
    // Qt wants whole seconds, so the fraction is cut off; fromSecsSinceEpoch then gives local
    // time, and only its time of day is formatted.
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
    return QLocale().toString(QDateTime::fromSecsSinceEpoch(seconds).time(), QLocale::ShortFormat).toStdString();
}

// The view keeps no copy of the update state: clicks go to the checker, and refresh() reads the
// result back. It registers one observer, whose id the destructor needs to take it off again.
class UpdatesView : public QWidget {
public:
    UpdatesView(std::shared_ptr<UpdatesViews::Shared> shared, std::function<void()> showFeedback)
        : shared_(std::move(shared)), checker_(shared_->needs.checker) {
        setObjectName("updatesView");
        auto* outer = new QVBoxLayout(this);

        // Widgets here are created without a parent. Adding them to a layout that belongs to a
        // widget gives them one, so Qt deletes them together with the view.
        auto* updates = new QGroupBox("Updates");
        auto* form = new QVBoxLayout(updates);
        auto* versionRow = new QFormLayout;
        version_ = new QLabel;
        versionRow->addRow("Version", version_);
        form->addLayout(versionRow);
        automatic_ = new QCheckBox("Check for updates automatically (once daily)");
        // Set before the signal is connected, so that showing the stored choice does not write it
        // back to the checker.
        automatic_->setChecked(checker_.automaticChecksEnabled());
        connect(automatic_, &QCheckBox::toggled, this, [this](bool on) { checker_.setAutomaticChecksEnabled(on); });
        form->addWidget(automatic_);
        auto* checkRow = new QHBoxLayout;
        check_ = new QPushButton("Check for Updates");
        check_->setObjectName("checkForUpdates");
        connect(check_, &QPushButton::clicked, this, [this] { checker_.check(false); });
        checkRow->addWidget(check_);
        checkingSpinner_ = spinner();
        checkRow->addWidget(checkingSpinner_);
        checkingText_ = caption("Checking…");
        checkRow->addWidget(checkingText_);
        checkRow->addStretch();
        form->addLayout(checkRow);
        auto* statusRow = new QHBoxLayout;
        progressSpinner_ = spinner();
        statusRow->addWidget(progressSpinner_);
        status_ = caption();
        status_->setObjectName("updateStatus");
        statusRow->addWidget(status_, 1);
        form->addLayout(statusRow);
        releaseBox_ = new QWidget;
        releaseBox_->setObjectName("releaseBlock");
        // Passing the box to the constructor installs the layout on it; showRelease() gets it back
        // through layout() and fills it.
        new QVBoxLayout(releaseBox_);
        form->addWidget(releaseBox_);
        outer->addWidget(updates);

        auto* support = new QGroupBox("Support and feature requests");
        auto* supportLayout = new QVBoxLayout(support);
        supportLayout->addWidget(caption(
            "Tell us what to build next or report an issue directly from Brisklet. Diagnostics never include "
            "window titles, clipboard history, or personal files."));
        auto* buttons = new QHBoxLayout;
        auto* feedback = new QPushButton("Send feedback or feature request…");
        feedback->setDefault(true);
        connect(feedback, &QPushButton::clicked, this, [showFeedback] { showFeedback(); });
        buttons->addWidget(feedback);
        copy_ = new QPushButton(qs(copyDiagnosticsCaption(false)));
        copy_->setObjectName("copyDiagnostics");
        connect(copy_, &QPushButton::clicked, this, [this] {
            auto& needs = shared_->needs;
            // The caption changes only when both callbacks are set and the copy reports success.
            // This view never sets it back; a newly opened one starts with the first caption
            // again.
            if (needs.copyText && needs.diagnostics && needs.copyText(needs.diagnostics()))
                copy_->setText(qs(copyDiagnosticsCaption(true)));
        });
        buttons->addWidget(copy_);
        auto* mail = new QPushButton("Email support");
        connect(mail, &QPushButton::clicked, this, [this] {
            // The address is read at the click, and one that supportMailLink() refuses makes the
            // button do nothing.
            if (auto link = supportMailLink(checker_.settings().supportAddress)) shared_->open(*link);
        });
        buttons->addWidget(mail);
        buttons->addStretch();
        supportLayout->addLayout(buttons);
        outer->addWidget(support);
        outer->addStretch();

        // Comes after the last widget is built, since refresh() touches nearly all of them. The
        // direct call draws the current state, which no notification would bring until the next
        // change.
        observer_ = checker_.observe([this] { refresh(); });
        refresh();
    }
    // Closing the window or replacing this view ends a check, never an install.
    ~UpdatesView() override {
        // The observer goes first, so that a change caused by the cancel is not drawn by a view
        // that is being destroyed.
        checker_.unobserve(observer_);
        checker_.cancelCheckIfNeeded();
    }

protected:
    // The window closing or the host swapping this view out hides it at once; its deletion
    // comes later. A minimized window's hide is the window system's and ends nothing.
    void hideEvent(QHideEvent* event) override {
        QWidget::hideEvent(event);
        if (!event->spontaneous()) checker_.cancelCheckIfNeeded();
    }

private:
    void refresh() {
        using Tone = UpdatesViewModel::Tone;
        auto m = presentUpdates(checker_, shortTime);
        version_->setText(qs(m.versionLine));
        // The checker's value wins over the box. Setting the box emits toggled, whose handler
        // passes the same value back to the checker, so the two agree afterwards.
        if (automatic_->isChecked() != checker_.automaticChecksEnabled())
            automatic_->setChecked(checker_.automaticChecksEnabled());
        check_->setEnabled(m.checkEnabled);
        checkingSpinner_->setVisible(m.checking);
        checkingText_->setVisible(m.checking);
        // The tone doubles as the sign of a running install: the presenter gives progress to that
        // state alone. The check has its own spinner in the row above.
        progressSpinner_->setVisible(m.tone == Tone::progress);
        status_->setVisible(!m.statusText.empty());
        status_->setText(qs(m.statusText));
        // The last colour serves the caption and progress tones, so an install's text looks like
        // the idle one and differs only by its spinner.
        status_->setStyleSheet(m.tone == Tone::warning   ? "color: orange;"
                               : m.tone == Tone::success ? "color: green;"
                                                         : "color: palette(mid);");
        showRelease(m.release);
    }

    // Rebuilds the whole block on each refresh instead of updating it, so nothing of an earlier
    // release, such as a longer list of notes, can stay behind.
    void showRelease(const std::optional<ReleaseBlock>& release) {
        auto* layout = releaseBox_->layout();
        // takeAt() hands over the layout item but leaves its widget in the box, so both are
        // deleted. Deleting the button row's widget takes its buttons along.
        while (auto* item = layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        releaseBox_->setVisible(release.has_value());
        if (!release) return;
        auto* headline = new QLabel(qs(release->headline));
        auto font = headline->font();
        font.setBold(true);
        headline->setFont(font);
        layout->addWidget(headline);
        for (const auto& note : release->notes) layout->addWidget(caption(qs(note)));
        if (!release->checksumLine.empty()) {
            auto* sum = caption(qs(release->checksumLine));
            // A fixed-width font in the caption's reduced size, given as whole points.
            sum->setFont(QFont("monospace", sum->font().pointSize()));
            sum->setTextInteractionFlags(Qt::TextSelectableByMouse);
            layout->addWidget(sum);
        }
        auto* row = new QWidget;
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        auto* install = new QPushButton("Install and Relaunch");
        install->setEnabled(release->installEnabled);
        connect(install, &QPushButton::clicked, this, [this] {
            // Asks the checker at the click instead of keeping the release that was drawn, so a
            // click does nothing once the state is no longer available or has no manifest.
            if (checker_.state().kind == UpdateState::Kind::available && checker_.state().manifest)
                checker_.installAndRelaunch(*checker_.state().manifest);
        });
        rowLayout->addWidget(install);
        if (release->downloadAddress) {
            auto* download = new QPushButton("Download release");
            connect(download, &QPushButton::clicked, this,
                    [this, address = *release->downloadAddress] { shared_->open(address); });
            rowLayout->addWidget(download);
        }
        rowLayout->addStretch();
        layout->addWidget(row);
    }

    std::shared_ptr<UpdatesViews::Shared> shared_;
    UpdateChecker& checker_;
    base::ObserverId observer_{};
    QLabel* version_;
    QCheckBox* automatic_;
    QPushButton* check_;
    QProgressBar* checkingSpinner_;
    QLabel* checkingText_;
    QProgressBar* progressSpinner_;
    QLabel* status_;
    QWidget* releaseBox_;
    QPushButton* copy_;
};

// Owns the form it edits. Each field's handler writes straight into the form, so submit() needs no
// gathering of values, and the form's observer brings sending, success and error back through
// refresh().
class FeedbackView : public QWidget {
public:
    FeedbackView(std::shared_ptr<UpdatesViews::Shared> shared, std::unique_ptr<FeedbackForm> form)
        : shared_(std::move(shared)), form_(std::move(form)) {
        setObjectName("feedbackView");
        setMinimumSize(500, 440);
        auto* outer = new QVBoxLayout(this);
        auto* fields = new QGroupBox("What can we improve or build for you?");
        auto* layout = new QVBoxLayout(fields);
        auto* type = new QComboBox;
        for (auto kind : {FeedbackKind::feature, FeedbackKind::bug, FeedbackKind::support})
            type->addItem(updates::caption(kind), updates::rawValue(kind));
        // Connected after the items are added: the first addItem() selects that item, and this
        // selection should not count as the user's choice.
        connect(type, &QComboBox::currentIndexChanged, this, [this, type](int) {
            if (auto kind = feedbackKindOf(type->currentData().toString().toStdString())) form_->kind = *kind;
        });
        auto* typeRow = new QFormLayout;
        typeRow->addRow("Type", type);
        layout->addLayout(typeRow);
        subject_ = new QLineEdit;
        subject_->setPlaceholderText("Short summary (optional)");
        connect(subject_, &QLineEdit::textChanged, this, [this](const QString& t) { form_->subject = t.toStdString(); });
        layout->addWidget(subject_);
        layout->addWidget(new QLabel("Details"));
        message_ = new QPlainTextEdit;
        message_->setObjectName("feedbackMessage");
        message_->setMinimumHeight(110);
        connect(message_, &QPlainTextEdit::textChanged, this, [this] {
            // The form has to get the text before refresh() runs. refresh() clears the box when
            // the form's message is empty and the box is not, so in the other order the first
            // letter typed would vanish. The redraw is needed here because it asks canSubmit()
            // again.
            form_->message = message_->toPlainText().toStdString();
            refresh();
        });
        layout->addWidget(message_);
        auto* email = new QLineEdit;
        email->setPlaceholderText("Reply email (optional, so we can follow up)");
        connect(email, &QLineEdit::textChanged, this, [this](const QString& t) { form_->email = t.toStdString(); });
        layout->addWidget(email);
        auto* diagnostics = new QCheckBox("Include anonymized system diagnostics (OS, app version, enabled tools)");
        // Shows the form's own default and, being set before the connection, does not write to it.
        diagnostics->setChecked(form_->includeDiagnostics);
        connect(diagnostics, &QCheckBox::toggled, this, [this](bool on) { form_->includeDiagnostics = on; });
        layout->addWidget(diagnostics);
        outer->addWidget(fields);

        received_ = new QLabel;
        received_->setObjectName("feedbackReceived");
        received_->setWordWrap(true);
        received_->setStyleSheet("color: green;");
        outer->addWidget(received_);
        error_ = caption();
        error_->setObjectName("feedbackError");
        error_->setStyleSheet("color: orange;");
        outer->addWidget(error_);

        auto* buttons = new QHBoxLayout;
        send_ = new QPushButton;
        send_->setObjectName("sendFeedback");
        send_->setDefault(true);
        connect(send_, &QPushButton::clicked, this, [this] { form_->submit(); });
        buttons->addWidget(send_);
        buttons->addStretch();
        auto* web = new QPushButton("Open web form");
        connect(web, &QPushButton::clicked, this, [this] {
            if (auto page = form_->supportPage()) shared_->open(*page);
        });
        buttons->addWidget(web);
        outer->addLayout(buttons);
        outer->addStretch();
        // Registered once the widgets that refresh() uses exist. The callback holds a plain this,
        // which works because the view owns the form.
        form_->observe([this] { refresh(); });
        refresh();
    }

private:
    void refresh() {
        auto m = presentFeedback(*form_);
        send_->setText(qs(m.sendCaption));
        send_->setEnabled(m.sendEnabled);
        received_->setVisible(!m.receivedText.empty());
        received_->setText(qs(m.receivedText));
        error_->setVisible(!m.errorText.empty());
        error_->setText(qs(m.errorText));
        // An accepted submission empties the summary and the message.
        if (form_->subject.empty() && !subject_->text().isEmpty()) subject_->clear();
        // clear() emits textChanged, which stores the empty text and enters refresh() a second
        // time. That inner call finds the box empty already, so it goes no deeper.
        if (form_->message.empty() && !message_->toPlainText().isEmpty()) message_->clear();
    }

    std::shared_ptr<UpdatesViews::Shared> shared_;
    std::unique_ptr<FeedbackForm> form_;
    QLineEdit* subject_;
    QPlainTextEdit* message_;
    QLabel* received_;
    QLabel* error_;
    QPushButton* send_;
};

}  // namespace

void UpdatesViews::Shared::showFeedback(const std::shared_ptr<Shared>& self) {
    // Without a factory there is no form to show, and the request is dropped.
    if (!needs.makeFeedbackForm) return;
    needs.details.show(kFeedbackTitle, new FeedbackView(self, needs.makeFeedbackForm()));
}

UpdatesViews::UpdatesViews(UpdatesViewsNeeds needs) : shared_(std::make_shared<Shared>(Shared{std::move(needs)})) {}
// The views read the checker and the exchange of the runtime that outlives this, not the windows.
UpdatesViews::~UpdatesViews() {
    // window() may return null for a title that is not open, and such a title is skipped.
    for (const char* title : {kUpdatesTitle, kFeedbackTitle})
        if (auto* window = shared_->needs.details.window(title)) {
            window->close();
            // Deleted directly rather than with deleteLater(), because the updates view's
            // destructor still calls the checker and has to run before this destructor returns.
            delete window;
        }
}

void UpdatesViews::showUpdates() {
    // The callback holds the state weakly, since the view's own shared_ already keeps it alive.
    // lock() yields the owning pointer that showFeedback() hands on to the new form's view.
    std::weak_ptr<Shared> weak = shared_;
    shared_->needs.details.show(kUpdatesTitle, new UpdatesView(shared_, [weak] {
                                    if (auto s = weak.lock()) s->showFeedback(s);
                                }));
}

void UpdatesViews::showFeedback() { shared_->showFeedback(shared_); }

}  // namespace updates::ui
