/*
 * Puts a window over the studio model: pick a mode and its options, queue files by dialog or drop,
 * run them and read the outcome. Control goes round in one direction: a widget's signal calls a
 * setter or action on the model, and the model's observer runs refresh(), which sets the controls
 * from the model again. The view itself keeps just the drag state and what it last drew. Row
 * pictures take a second path, decoded by decodePreview() on the runtime's preview queue and
 * announced straight to the row model. Teardown order matters, because the rows read the previews
 * and the model belongs to a runtime that may already be gone.
 */
#include "media/ui/StudioView.h"

#include <algorithm>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>

#include "settings/ui/PlainText.h"
#include <filesystem>
#include <system_error>

#include "settings/ui/Details.h"

namespace media::ui {

namespace {

// Passes the length explicitly, since a string_view need not end in a null byte.
QString text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

const char* barePrimary(StudioTab tab) {
    switch (tab) {
        case StudioTab::optimize: return "Optimize";
        case StudioTab::removeBackground: return "Remove BG";
        case StudioTab::convert: return "Convert";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new tab is left out.
    return "Optimize";
}

// The titles are fixed: the ffmpeg ones say so whether or not it is installed, and the note under
// the picker tells the current state. A value outside the enumerators gives an empty title.
QString presetTitle(ConvertPreset preset) {
    switch (preset) {
        case ConvertPreset::mp41080p: return "MP4 Video (1080p H.264)";
        case ConvertPreset::mp4720p: return "MP4 Video (720p Compact)";
        case ConvertPreset::mp4Medium: return "MP4 Video (Smallest Web)";
        case ConvertPreset::audioM4A: return "M4A Audio (Extract AAC)";
        case ConvertPreset::gif: return "Animated GIF (requires local ffmpeg)";
        case ConvertPreset::mp3: return "MP3 Audio (requires local ffmpeg)";
        case ConvertPreset::webm: return "WebM Video (requires local ffmpeg)";
        case ConvertPreset::wav: return "WAV Audio (requires local ffmpeg)";
    }
    return {};
}

// Looks at two fixed paths and not at PATH, so an ffmpeg installed elsewhere is not found.
// status() follows links, so a link to the program counts, and the error_code overload turns a
// missing file into a skipped entry instead of an exception. The execute bit tested is the one for
// other users.
bool localFfmpeg() {
    for (const char* path : {"/usr/local/bin/ffmpeg", "/usr/bin/ffmpeg"}) {
        std::error_code ec;
        auto status = std::filesystem::status(path, ec);
        if (!ec && std::filesystem::is_regular_file(status) &&
            (status.permissions() & std::filesystem::perms::others_exec) != std::filesystem::perms::none)
            return true;
    }
    return false;
}

QString fileCount(std::size_t n) { return QString::number(n) + (n == 1 ? " file" : " files"); }

}  // namespace

// An empty queue gives the bare verb. With three files the label is "Optimize 3" or "Convert 3",
// but "Remove BG (3)" in parentheses.
QString StudioView::primaryLabel(StudioTab tab, std::size_t count) {
    QString bare = barePrimary(tab);
    if (count == 0) return bare;
    if (tab == StudioTab::removeBackground) return bare + " (" + QString::number(count) + ")";
    return bare + " " + QString::number(count);
}

// Builds the widgets mostly without content: labels such as the count, the drop zone and the
// primary button get their text from the refresh() at the end. The handlers connected here write
// to the model and leave the redrawing to its observer.
StudioView::StudioView(MediaRuntime& runtime, QWidget* parent)
    : QWidget(parent), runtime_(runtime), model_(runtime.model), runtimeAlive_(runtime.lifetime()) {
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 13);

    // Header: badge, title and subtitle, the mode switch.
    auto* header = new QHBoxLayout;
    badge_ = new QLabel;
    badge_->setFixedSize(32, 32);
    badge_->setAlignment(Qt::AlignCenter);
    header->addWidget(badge_);
    auto* titles = new QVBoxLayout;
    auto* heading = new QLabel(text(kStudioTitle));
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    heading->setFont(headingFont);
    titles->addWidget(heading);
    auto* subtitle = new QLabel("100% local on this computer. Zero cloud upload, zero idle RAM.");
    // Disabled only to get the palette's muted text colour; a label has nothing to switch off.
    subtitle->setEnabled(false);
    titles->addWidget(subtitle);
    header->addLayout(titles);
    header->addStretch();
    layout->addLayout(header);
    auto* modeRow = new QHBoxLayout;
    modes_ = new QButtonGroup(this);
    for (auto tab : kAllStudioTabs) {
        auto* button = new QPushButton(settings::ui::literalTitle(std::string(title(tab))));
        button->setCheckable(true);
        button->setObjectName(QString("mode.%1").arg(int(tab)));
        // The button's id is the tab's numeric value. idClicked casts it back to a StudioTab, and
        // refresh() finds the button to check by the same number.
        modes_->addButton(button, int(tab));
        modeRow->addWidget(button);
    }
    connect(modes_, &QButtonGroup::idClicked, this, [this](int id) { model_.setTab(StudioTab(id)); });
    layout->addLayout(modeRow);

    // Options of each mode.
    options_ = new QStackedWidget;
    // refresh() selects a page by int(tab), so the pages must be added to options_ in the numeric
    // order of StudioTab: optimize, remove background, convert.
    auto* optimize = new QWidget;
    auto* optimizeLayout = new QVBoxLayout(optimize);
    auto* pickers = new QHBoxLayout;
    format_ = new QComboBox;
    format_->setObjectName("format");
    // The order is shared with two others: the handler uses the position as an index into
    // kAllImageFormats, and refresh() uses the format's numeric value as the position. A new
    // format has to fit all three.
    format_->addItems({"JPEG (smallest)", "HEIC (high efficiency)", "PNG (lossless)"});
    maxSize_ = new QComboBox;
    maxSize_->setObjectName("maxSize");
    // The limit in pixels travels as the item's data, so the handler and refresh() go by value and
    // the entries can be reordered. 0 stands for the original size.
    for (auto [label, value] : {std::pair{"Original size", 0}, std::pair{"2560 px (HiDPI)", 2560},
                                std::pair{"1920 px (HD)", 1920}, std::pair{"1280 px (Web)", 1280}})
        maxSize_->addItem(label, value);
    pickers->addWidget(new QLabel("Format"));
    pickers->addWidget(format_, 1);
    pickers->addWidget(new QLabel("Max size"));
    pickers->addWidget(maxSize_, 1);
    optimizeLayout->addLayout(pickers);
    auto* qualityRow = new QHBoxLayout;
    qualityLabel_ = new QLabel("Quality");
    quality_ = new QSlider(Qt::Horizontal);
    quality_->setObjectName("quality");
    quality_->setRange(8, 19);  // 40 % to 95 % in steps of 5
    qualityValue_ = new QLabel;
    qualityValue_->setMinimumWidth(34);
    qualityValue_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The doubled ampersand shows as one; a single one would mark a keyboard shortcut.
    strip_ = new QCheckBox("Strip EXIF && GPS");
    strip_->setObjectName("strip");
    qualityRow->addWidget(qualityLabel_);
    qualityRow->addWidget(quality_, 1);
    qualityRow->addWidget(qualityValue_);
    qualityRow->addWidget(strip_);
    optimizeLayout->addLayout(qualityRow);
    options_->addWidget(optimize);
    auto* removeNote = new QLabel(
        "Uses subject segmentation on this computer (OpenCV GrabCut). Outputs crisp transparent PNGs next to "
        "originals with 0 MB model download.");
    removeNote->setObjectName("removeBackgroundNote");
    removeNote->setWordWrap(true);
    options_->addWidget(removeNote);
    auto* convert = new QWidget;
    auto* convertLayout = new QVBoxLayout(convert);
    preset_ = new QComboBox;
    preset_->setObjectName("preset");
    // An entry's position serves as index into kAllConvertPresets and, in refresh(), as the
    // preset's numeric value, so the two orders must agree.
    for (auto preset : kAllConvertPresets) preset_->addItem(presetTitle(preset));
    ffmpegNote_ = new QLabel;
    ffmpegNote_->setWordWrap(true);
    convertLayout->addWidget(preset_);
    convertLayout->addWidget(ffmpegNote_);
    options_->addWidget(convert);
    layout->addWidget(options_);
    connect(format_, &QComboBox::activated, this, [this](int i) { model_.setImageFormat(kAllImageFormats[i]); });
    connect(maxSize_, &QComboBox::activated, this,
            [this](int i) { model_.setMaxDimension(maxSize_->itemData(i).toInt()); });
    // A slider step is a twentieth: 17 becomes 0.85. The model is written only when its own
    // quality rounds to another step, so one at 0.83 (16.6, rounded to 17) is not moved to 0.85 by
    // a signal for step 17.
    connect(quality_, &QSlider::valueChanged, this, [this](int v) {
        if (std::lround(model_.quality() * 20) != v) model_.setQuality(v / 20.0);
    });
    // toggled also fires when refresh() sets the box. The model already holds that value then, and
    // the comparison keeps it from being set again.
    connect(strip_, &QCheckBox::toggled, this, [this](bool on) {
        if (model_.stripMetadata() != on) model_.setStripMetadata(on);
    });
    connect(preset_, &QComboBox::activated, this, [this](int i) { model_.setConvertPreset(kAllConvertPresets[i]); });

    // The queue: a drop zone while empty, rows otherwise. Rows are painted, not built of
    // widgets: only those on screen cost anything, and only their pictures are decoded, on the
    // runtime's queue (not the window's: closing it waits for no decode), at the row's size.
    int tileSide = int(std::ceil(StudioRowDelegate::kTile * devicePixelRatioF()));
    // The decoder captures the tile's side by value and nothing of the window, so a decode that
    // outlives the window touches none of its members. The side is in real pixels, rounded up: 38
    // at a ratio of 1.25 is 47.5, so 48. The ratio is read once, here.
    previews_ = std::make_unique<StudioPreviews>(
        runtime.needs.scheduler, runtime.previewQueue,
        [tileSide](const std::filesystem::path& path, int side) -> std::optional<Preview> {
            auto decoded = decodePreview(path, side);
            return decoded ? cropToTile(*decoded, tileSide) : std::nullopt;
        });
    queueArea_ = new QStackedWidget;
    dropZone_ = new QPushButton;
    dropZone_->setObjectName("dropZone");
    dropZone_->setFlat(true);
    dropZone_->setMinimumHeight(160);
    connect(dropZone_, &QPushButton::clicked, this, [this] { chooseFiles(); });
    // The drop zone must be page 0 and the list page 1, the numbers refresh() switches between.
    queueArea_->addWidget(dropZone_);
    queue_ = new QListView;
    queue_->setObjectName("queue");
    // The view takes one row's size for all of them, so the delegate's sizeHint() must not differ
    // between rows.
    queue_->setUniformItemSizes(true);
    // Rows are never selected, but the list still has a current index, which is what the keys in
    // eventFilter() act on.
    queue_->setSelectionMode(QAbstractItemView::NoSelection);
    queue_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    queue_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    queue_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    queue_->setFrameShape(QFrame::NoFrame);
    queue_->viewport()->setAutoFillBackground(false);
    queue_->setAcceptDrops(false);  // drops are the window's
    // The row model and the delegate are children of the list, so deleting the list in the
    // destructor takes both along.
    rows_ = new StudioQueueModel(model_, *previews_, queue_);
    rowDelegate_ = new StudioRowDelegate(queue_);
    rowDelegate_->onReveal = [this](const std::filesystem::path& output) { runtime_.showInFolder(output); };
    rowDelegate_->onRemove = [this](std::uint64_t id) { model_.remove(id); };
    queue_->setItemDelegate(rowDelegate_);
    queue_->setModel(rows_);
    // Lets eventFilter() see the list's key presses before the list does.
    queue_->installEventFilter(this);
    queueArea_->addWidget(queue_);
    layout->addWidget(queueArea_, 1);

    // Footer.
    summary_ = new QLabel;
    summary_->setObjectName("summary");
    layout->addWidget(summary_);
    auto* buttons = new QHBoxLayout;
    add_ = new QPushButton(QIcon::fromTheme("list-add"), "Add files…");
    clear_ = new QPushButton("Clear");
    count_ = new QLabel;
    count_->setObjectName("count");
    primary_ = new QPushButton;
    primary_->setObjectName("primary");
    primary_->setDefault(true);
    connect(add_, &QPushButton::clicked, this, [this] { chooseFiles(); });
    connect(clear_, &QPushButton::clicked, this, [this] { model_.clear(); });
    connect(primary_, &QPushButton::clicked, this, [this] { model_.runAll(); });
    buttons->addWidget(add_);
    buttons->addWidget(clear_);
    buttons->addStretch();
    buttons->addWidget(count_);
    buttons->addWidget(primary_);
    layout->addLayout(buttons);

    // The first drawing of a scroll bar in this style loads and tints its pictures, some
    // milliseconds; a hundred dropped files would pay it in the turn that shows their rows.
    // One drawing of a spare bar, off screen and in a turn of its own, pays it beforehand.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // As a child of the list the bar takes on its style settings. It is a local, so it is
            // destroyed and detached from the list when this turn ends. With the window as the
            // call's context, the call is dropped if the window goes first.
            QScrollBar spare(Qt::Vertical, queue_);
            spare.setRange(0, 100);
            spare.resize(spare.sizeHint().width(), 200);
            QImage canvas(spare.size(), QImage::Format_ARGB32_Premultiplied);
            spare.render(&canvas);
        },
        Qt::QueuedConnection);
    // A decoded picture concerns only the rows, so it bypasses refresh(). Both observers are
    // registered after the widgets they use exist.
    previewObserver_ = previews_->observe([this] { rows_->previewsArrived(); });
    observer_ = model_.observe([this] { refresh(); });
    refresh();
}

// The preview observer goes first, as its callback uses rows_, which is deleted with the list.
StudioView::~StudioView() {
    previews_->unobserve(previewObserver_);
    delete queue_;  // its rows read the previews, which go before the window's children
    // model_ is a reference into the runtime, so it may be touched only while the runtime's
    // lifetime token is still held.
    if (!runtimeAlive_.expired()) model_.unobserve(observer_);
}

// open() returns at once and the choice arrives later through filesSelected; cancelling sends
// nothing. The dialog deletes itself on closing. The tab picks the filters when the dialog opens,
// and application/octet-stream adds an entry for all files, so other types can still reach
// addFiles(). The chosen files go in as one call, unlike a drop.
void StudioView::chooseFiles() {
    auto* dialog = new QFileDialog(this);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (model_.tab() == StudioTab::convert)
        dialog->setMimeTypeFilters({"video/mp4", "video/quicktime", "video/x-matroska", "video/webm", "audio/mpeg",
                                    "audio/mp4", "audio/x-wav", "audio/flac", "application/octet-stream"});
    else
        dialog->setMimeTypeFilters({"image/jpeg", "image/png", "image/heif", "image/webp", "image/tiff", "image/gif",
                                    "image/bmp", "application/octet-stream"});
    connect(dialog, &QFileDialog::filesSelected, this, [this](const QStringList& files) {
        std::vector<std::filesystem::path> paths;
        for (const auto& f : files) paths.emplace_back(f.toStdString());
        model_.addFiles(paths);
    });
    dialog->open();
}

// A drag that is not accepted here gets no drop. URLs of any kind are accepted, remote ones too,
// which dropEvent() then skips.
void StudioView::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasUrls()) return;
    event->acceptProposedAction();
    dropTargeted_ = true;
    refresh();
}

void StudioView::dragLeaveEvent(QDragLeaveEvent*) {
    dropTargeted_ = false;
    refresh();
}

void StudioView::dropEvent(QDropEvent* event) {
    // Qt sends no leave event after a drop, so the highlight has to be cleared here as well.
    dropTargeted_ = false;
    event->acceptProposedAction();
    // One file per call, in the order of the drop; anything but a local file is skipped.
    for (const auto& url : event->mimeData()->urls())
        if (url.isLocalFile()) model_.addFiles({std::filesystem::path(url.toLocalFile().toStdString())});
    // Needed when the drop held no local file: no model change would then redraw the zone, and it
    // would keep its "Release" text.
    refresh();
}

// Brings the whole window in line with the model and the drag state. It runs on each notification
// from the model, so costly steps such as theme icons and style sheets are skipped when their
// result is already on screen.
void StudioView::refresh() {
    auto tab = model_.tab();
    if (auto* button = modes_->button(int(tab))) button->setChecked(true);
    if (shownTab_ != int(tab)) {
        static const char* symbols[] = {"image-x-generic", "avatar-default", "video-x-generic"};
        static const char* colours[] = {"#2f7de1", "#8e44ad", "#e67e22"};
        badge_->setPixmap(QIcon::fromTheme(symbols[int(tab)]).pixmap(18, 18));
        restyle(badge_, QString("border-radius: 9px; background: %1;").arg(colours[int(tab)]));
        shownTab_ = int(tab);
    }
    options_->setCurrentIndex(int(tab));

    // Setting an index from code does not emit activated, so the combo boxes don't write back to
    // the model.
    format_->setCurrentIndex(int(model_.imageFormat()));
    // findData() gives -1 for a limit that is not in the list; the first entry is shown then,
    // rather than a blank box.
    maxSize_->setCurrentIndex(std::max(0, maxSize_->findData(model_.maxDimension())));
    bool lossy = model_.imageFormat() != ImageFormat::png;
    qualityLabel_->setVisible(lossy);
    quality_->setVisible(lossy);
    qualityValue_->setVisible(lossy);
    {
        // setValue() clamps to the slider's range, and the signal would carry the clamped step
        // back: a model at 0.3 gives step 6, shown as 8, which would overwrite it with 0.4.
        QSignalBlocker block(quality_);
        quality_->setValue(int(std::lround(model_.quality() * 20)));
    }
    // Taken from the model and not from the slider, so 0.83 reads "83%" although the slider stands
    // at the step for 85.
    qualityValue_->setText(QString::number(std::lround(model_.quality() * 100)) + "%");
    strip_->setChecked(model_.stripMetadata());
    preset_->setCurrentIndex(int(model_.convertPreset()));
    if (tab == StudioTab::convert) {
        // Checked again on each refresh in this mode, so a newly installed ffmpeg is noticed
        // without reopening the window.
        bool ffmpeg = localFfmpeg();
        ffmpegNote_->setText(ffmpeg ? "✓ Local ffmpeg detected: GIF, WebM, MP3, and WAV unlocked."
                                    : "Install ffmpeg (sudo apt install ffmpeg) to also unlock GIF, WebM, MP3, "
                                      "and WAV.");
        restyle(ffmpegNote_, ffmpeg ? "color: #2e9d4f;" : "");
    }

    if (shownDropState_ != int(dropTargeted_)) {
        dropZone_->setText(dropTargeted_ ? "Release to add to queue"
                                         : "Drop images, videos, or audio here\nOr click to browse files (supports bulk "
                                           "batches)");
        dropZone_->setIcon(QIcon::fromTheme(dropTargeted_ ? "go-down" : "image-x-generic"));
        shownDropState_ = int(dropTargeted_);
    }
    queueArea_->setCurrentIndex(model_.items().empty() ? 0 : 1);
    rows_->sync();

    bool running = model_.processing();
    auto tone = model_.summaryTone();
    summary_->setVisible(!model_.summary().empty());
    summary_->setText((tone == SummaryTone::warning ? "⚠ " : "✓ ") + text(model_.summary()));
    restyle(summary_, tone == SummaryTone::warning ? "color: #d9822b; font-weight: 500;"
                                                   : "color: #2e9d4f; font-weight: 500;");
    summary_->setProperty("tone", tone == SummaryTone::warning ? "warning" : "success");
    add_->setEnabled(!running);
    clear_->setEnabled(!running && !model_.items().empty());
    count_->setText(fileCount(model_.items().size()));
    primary_->setEnabled(!running && !model_.items().empty());
    primary_->setText(running ? "Processing…" : primaryLabel(tab, model_.items().size()));
}

// Setting a style sheet makes Qt work out the widget's style again even when the text is the same,
// hence the comparison.
void StudioView::restyle(QWidget* widget, const QString& sheet) {
    if (widget->styleSheet() != sheet) widget->setStyleSheet(sheet);
}

// The button's rectangle in the list's viewport coordinates. It is empty for a row that does not
// exist or is scrolled out of sight, and when the row has no such button.
QRect StudioView::rowButton(int row, RowButton which) const {
    auto index = rows_->index(row);
    QRect rect = queue_->visualRect(index);
    if (!index.isValid() || !rect.intersects(queue_->viewport()->rect())) return {};
    QStyleOptionViewItem option;
    option.initFrom(queue_);
    // Must follow initFrom(), which sets the rectangle to that of the whole list.
    option.rect = rect;
    return rowDelegate_->partRect(option, index, which == RowButton::reveal ? StudioRowDelegate::Part::reveal
                                                                            : StudioRowDelegate::Part::remove);
}

// Returning true consumes the key; false lets the list handle it, so arrow keys still move the
// current row. Each action asks the same role that tells whether the row has the matching button.
bool StudioView::eventFilter(QObject* watched, QEvent* event) {
    // From the keyboard: Delete takes the current file off the queue, Return shows a finished
    // one's output in the file manager.
    if (watched != queue_ || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    auto current = queue_->currentIndex();
    if (!current.isValid()) return false;
    if ((key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) &&
        current.data(StudioQueueModel::RemovableRole).toBool()) {
        // The id is read before the call, and removal goes by id: once the rows are synced,
        // `current` may no longer point at this file.
        model_.remove(current.data(StudioQueueModel::IdRole).toULongLong());
        return true;
    }
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        current.data(StudioQueueModel::RevealRole).toBool()) {
        runtime_.showInFolder(current.data(StudioQueueModel::OutputRole).toString().toStdString());
        return true;
    }
    return false;
}

// Returns a picture fitted into side × side pixels as packed RGBA, or nothing when the file can't
// be read, reports no size or exceeds kMaxImagePixels. The size is checked before the pixels are
// decoded, so an oversized image costs no memory for them. The product is taken in 64 bits: 50000
// × 50000 is 2.5 billion, beyond a 32-bit int.
std::optional<Preview> decodePreview(const std::filesystem::path& path, int side) {
    QImageReader reader(QString::fromStdString(path.string()));
    // Applies the orientation stored in the file. The size used for scaling is the one before
    // rotation, which does no harm as the box is square: 4000 × 3000 at side 100 is read as 100 ×
    // 75 and may come out as 75 × 100.
    reader.setAutoTransform(true);
    auto size = reader.size();
    if (!size.isValid() || size.isEmpty() || std::int64_t(size.width()) * size.height() > kMaxImagePixels)
        return std::nullopt;
    // Scaled while reading where the format can (JPEG at an eighth), never enlarged.
    if (size.width() > side || size.height() > side) reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatio));
    auto image = reader.read();
    if (image.isNull()) return std::nullopt;
    // Fixes the byte order as R, G, B, A on any machine, four bytes a pixel, which the copy below
    // relies on.
    image = image.convertToFormat(QImage::Format_RGBA8888);
    Preview out{image.width(), image.height(), {}};
    out.rgba.reserve(std::size_t(image.width()) * image.height() * 4);
    // Copied line by line, so the result has no gaps whatever the image's line stride is: 100 × 75
    // pixels give exactly 30000 bytes.
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = image.constScanLine(y);
        out.rgba.insert(out.rgba.end(), row, row + std::size_t(image.width()) * 4);
    }
    return out;
}

void showStudio(settings::ui::Details& details, MediaRuntime& runtime) {
    // The title doubles as the key by which closeStudio() finds the window.
    details.show(text(kStudioTitle), new StudioView(runtime));
}

// Does nothing when no window has the title. The window is deleted directly and not left to the
// event loop, so it is gone when this returns.
void closeStudio(settings::ui::Details& details) {
    if (auto* window = details.window(text(kStudioTitle))) {
        window->close();
        delete window;
    }
}

}  // namespace media::ui
