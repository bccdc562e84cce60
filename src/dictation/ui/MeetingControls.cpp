/*
 * Builds a group box whose visible widgets follow one meeting's state. The constructor registers
 * refresh() with the meeting and runs it once; from then on the buttons only make requests, and
 * the widgets change when refresh() reads the meeting again. Recording takes two steps: record()
 * asks the chooser for a path, and the chooser's callback hands that path to the meeting. After
 * construction, the meeting's lifetime token is tested before each use of the meeting.
 */
#include "dictation/ui/MeetingControls.h"

#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <ctime>

#include "dictation/Meeting.h"

namespace dictation::ui {

namespace {
QLabel* meetingNote(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setStyleSheet("color: palette(placeholder-text);");
    return label;
}
}  // namespace

MeetingControls::MeetingControls(Meeting& meeting, SaveChooser chooseSave, QWidget* parent)
    : QGroupBox("Meeting recording", parent),
      meeting_(meeting),
      meetingAlive_(meeting.lifetime()),
      chooseSave_(std::move(chooseSave)) {
    setObjectName("meetingControls");
    auto* rows = new QVBoxLayout(this);
    stop_ = new QPushButton("Stop recording and transcribe");
    stop_->setObjectName("meetingStop");
    connect(stop_, &QPushButton::clicked, this, [this] {
        if (!meetingAlive_.expired()) meeting_.stop(true);
    });
    rows->addWidget(stop_, 0, Qt::AlignLeft);
    // Off each time the view is made; kept nowhere (the window carries it over when it makes
    // the same section again).
    microphone_ = new QCheckBox("Include my microphone");
    microphone_->setObjectName("meetingMicrophone");
    rows->addWidget(microphone_);
    note_ = meetingNote(QString::fromUtf8(meeting_text::kConsent));
    rows->addWidget(note_);
    record_ = new QPushButton(QString::fromUtf8("Choose location and record…"));
    record_->setObjectName("meetingRecord");
    connect(record_, &QPushButton::clicked, this, [this] { record(); });
    rows->addWidget(record_, 0, Qt::AlignLeft);
    message_ = meetingNote({});
    message_->setObjectName("meetingMessage");
    rows->addWidget(message_);
    // Registered only now because refresh() touches all five widgets. `this` is also the key the
    // destructor unregisters with.
    meeting_.watch(this, [this] { refresh(); });
    refresh();
}

MeetingControls::~MeetingControls() {
    if (!meetingAlive_.expired()) meeting_.unwatch(this);
}

void MeetingControls::refresh() {
    if (meetingAlive_.expired()) return;
    bool recording = meeting_.recording();
    stop_->setVisible(recording);
    // The casts give the braced list one element type, without which it would not compile.
    for (QWidget* w : {static_cast<QWidget*>(microphone_), static_cast<QWidget*>(note_), static_cast<QWidget*>(record_)})
        w->setVisible(!recording);
    message_->setText(QString::fromStdString(meeting_.message()));
    message_->setVisible(!meeting_.message().empty());
}

void MeetingControls::record() {
    // Read before the dialog opens: ticking the box meanwhile does not alter this request.
    bool microphone = microphone_->isChecked();
    if (!chooseSave_ || meetingAlive_.expired()) return;
    // Without a sound server or the microphone asked for, no dialog opens.
    if (!meeting_.canRecord(microphone)) return;
    auto now = QDateTime::currentDateTime();
    // std::tm counts years from 1900 and months from 0: March 2025 becomes 125 and 2.
    std::tm local{};
    local.tm_year = now.date().year() - 1900;
    local.tm_mon = now.date().month() - 1;
    local.tm_mday = now.date().day();
    local.tm_hour = now.time().hour();
    local.tm_min = now.time().minute();
    // The dialog may outlive the view; the meeting outlives both.
    chooseSave_(this, QString::fromStdString(Meeting::defaultFilename(local)),
                [view = QPointer<MeetingControls>(this), meeting = &meeting_, alive = meetingAlive_,
                 microphone](std::filesystem::path path) {
                    // The QPointer turns null when the view is destroyed, so a path chosen after
                    // that is dropped.
                    if (view && !alive.expired()) meeting->choose(path, microphone);
                });
}

}  // namespace dictation::ui
