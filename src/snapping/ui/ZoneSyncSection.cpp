/*
 * Shows the shared layouts folder in a collapsible section and lets the user link or unlink one.
 * The buttons act on SharedLayouts, while refresh() reads the folder and the issue back from it:
 * once at construction, on each notification and on every resize. The open state is also written
 * to an optional flag owned by the caller, which has to outlive the section.
 */
#include "snapping/ui/ZoneSyncSection.h"

#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace snapping::ui {

ZoneSyncSection::ZoneSyncSection(SharedLayouts& sync, QWidget* parent, bool* expanded)
    : QWidget(parent), sync_(sync) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    disclosure_ = new QToolButton(this);
    disclosure_->setObjectName("syncDisclosure");
    disclosure_->setText("Sync custom layouts");
    disclosure_->setCheckable(true);
    disclosure_->setAutoRaise(true);
    disclosure_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure_->setArrowType(Qt::RightArrow);
    layout->addWidget(disclosure_);

    content_ = new QWidget(this);
    auto* inner = new QVBoxLayout(content_);
    inner->setContentsMargins(16, 0, 0, 0);
    help_ = new QLabel(kHelp, content_);
    help_->setWordWrap(true);
    help_->setStyleSheet("color: palette(mid);");
    inner->addWidget(help_);
    path_ = new QLabel(content_);
    path_->setObjectName("syncPath");
    // Plain text keeps a folder name that contains markup from being shown as rich text.
    path_->setTextFormat(Qt::PlainText);
    inner->addWidget(path_);
    disconnect_ = new QPushButton("Disconnect and keep local layouts", content_);
    inner->addWidget(disconnect_, 0, Qt::AlignLeft);
    choose_ = new QPushButton("Choose a shared folder…", content_);
    inner->addWidget(choose_, 0, Qt::AlignLeft);
    layout->addWidget(content_);
    content_->setVisible(false);
    problem_ = new QLabel(this);
    problem_->setObjectName("syncProblem");
    problem_->setWordWrap(true);
    problem_->setTextFormat(Qt::PlainText);
    problem_->setStyleSheet("color: orange;");
    problem_->setContentsMargins(16, 0, 0, 0);
    layout->addWidget(problem_);

    connect(disclosure_, &QToolButton::toggled, this, [this, expanded](bool open) {
        disclosure_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        content_->setVisible(open);
        if (expanded) *expanded = open;
    });
    // Must follow the connection above: the toggled signal is what shows the content and turns the
    // arrow.
    if (expanded && *expanded) disclosure_->setChecked(true);
    connect(disconnect_, &QPushButton::clicked, this, [this] { sync_.disconnect(); });
    connect(choose_, &QPushButton::clicked, this, [this] { choose(); });
    observer_ = sync_.observe([this] { refresh(); });
    refresh();
}

// The observer's callback captures this, so it has to be removed here. The dialog has no parent
// that would delete it.
ZoneSyncSection::~ZoneSyncSection() {
    sync_.unobserve(observer_);
    if (chooser_) chooser_->deleteLater();
}

void ZoneSyncSection::choose() {
    // A free-standing dialog: the page stays usable while it is open.
    if (!chooser_) {
        chooser_ = new QFileDialog(nullptr);
        chooser_->setFileMode(QFileDialog::Directory);
        chooser_->setOption(QFileDialog::ShowDirsOnly);
        chooser_->setAttribute(Qt::WA_DeleteOnClose);
        connect(chooser_, &QFileDialog::fileSelected, this, [this](const QString& folder) {
            if (!folder.isEmpty()) sync_.link(folder.toStdString());
        });
        // The dialog deletes itself on close; clearing the pointer makes the next click create a
        // new one instead of raising a dead one.
        connect(chooser_, &QObject::destroyed, this, [this] { chooser_ = nullptr; });
    }
    chooser_->show();
    chooser_->raise();
    chooser_->activateWindow();
}

void ZoneSyncSection::refresh() {
    bool linked = !sync_.folder().empty();
    auto full = QString::fromStdString(sync_.folder());
    // At most two lines, with the middle left out when longer.
    QFontMetrics metrics(path_->font());
    // Lines are at least 120 px wide. A content width of 300 gives 276 and an elision limit of
    // 552; a width of 100 gives 120.
    int width = std::max(120, content_->width() - 24);
    auto elided = metrics.elidedText(full, Qt::ElideMiddle, 2 * width);
    // Walks back to the longest prefix that fits the first line. If the whole text fits, split
    // stays at its size and no line break is added.
    int split = elided.size();
    while (split > 0 && metrics.horizontalAdvance(elided.left(split)) > width) --split;
    path_->setText(split < elided.size() ? elided.left(split) + "\n" + elided.mid(split) : elided);
    path_->setToolTip(full);
    path_->setVisible(linked);
    disconnect_->setVisible(linked);
    choose_->setVisible(!linked);
    problem_->setText(QString::fromStdString(sync_.issue()));
    // The label sits outside the collapsible content, so a problem shows even while the section is
    // closed.
    problem_->setVisible(!sync_.issue().empty());
}

void ZoneSyncSection::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refresh();
}

}  // namespace snapping::ui
