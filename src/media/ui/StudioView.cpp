#include "media/ui/StudioView.h"

#include <algorithm>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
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

QString text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

const char* barePrimary(StudioTab tab) {
    switch (tab) {
        case StudioTab::optimize: return "Optimize";
        case StudioTab::removeBackground: return "Remove BG";
        case StudioTab::convert: return "Convert";
    }
    return "Optimize";
}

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

// The theme's icon for a file's type, looked up once per extension: the lookup reads the
// theme from disk, and a queue of a hundred files would wait for it a hundred times.
QPixmap fileTypeIcon(const std::filesystem::path& path) {
    static QHash<QString, QPixmap> byExtension;
    QFileInfo info(QString::fromStdString(path.string()));
    QString key = info.isDir() ? QStringLiteral("/") : info.suffix().toLower();
    auto found = byExtension.find(key);
    if (found != byExtension.end()) return *found;
    QFileIconProvider icons;
    return *byExtension.insert(key, icons.icon(info).pixmap(30, 30));
}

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

QString StudioView::primaryLabel(StudioTab tab, std::size_t count) {
    QString bare = barePrimary(tab);
    if (count == 0) return bare;
    if (tab == StudioTab::removeBackground) return bare + " (" + QString::number(count) + ")";
    return bare + " " + QString::number(count);
}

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
        modes_->addButton(button, int(tab));
        modeRow->addWidget(button);
    }
    connect(modes_, &QButtonGroup::idClicked, this, [this](int id) { model_.setTab(StudioTab(id)); });
    layout->addLayout(modeRow);

    // Options of each mode.
    options_ = new QStackedWidget;
    auto* optimize = new QWidget;
    auto* optimizeLayout = new QVBoxLayout(optimize);
    auto* pickers = new QHBoxLayout;
    format_ = new QComboBox;
    format_->setObjectName("format");
    format_->addItems({"JPEG (smallest)", "HEIC (high efficiency)", "PNG (lossless)"});
    maxSize_ = new QComboBox;
    maxSize_->setObjectName("maxSize");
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
    strip_ = new QCheckBox("Strip EXIF && GPS");
    strip_->setObjectName("strip");
    qualityRow->addWidget(qualityLabel_);
    qualityRow->addWidget(quality_, 1);
    qualityRow->addWidget(qualityValue_);
    qualityRow->addWidget(strip_);
    optimizeLayout->addLayout(qualityRow);
    options_->addWidget(optimize);
    auto* removeNote = new QLabel(
        "Cuts the subject out of each photo on this computer and writes a transparent PNG next to the original. "
        "Not available in this build yet.");
    removeNote->setWordWrap(true);
    options_->addWidget(removeNote);
    auto* convert = new QWidget;
    auto* convertLayout = new QVBoxLayout(convert);
    preset_ = new QComboBox;
    preset_->setObjectName("preset");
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
    connect(quality_, &QSlider::valueChanged, this, [this](int v) {
        if (std::lround(model_.quality() * 20) != v) model_.setQuality(v / 20.0);
    });
    connect(strip_, &QCheckBox::toggled, this, [this](bool on) {
        if (model_.stripMetadata() != on) model_.setStripMetadata(on);
    });
    connect(preset_, &QComboBox::activated, this, [this](int i) { model_.setConvertPreset(kAllConvertPresets[i]); });

    // The queue: a drop zone while empty, rows otherwise.
    queueArea_ = new QStackedWidget;
    dropZone_ = new QPushButton;
    dropZone_->setObjectName("dropZone");
    dropZone_->setFlat(true);
    dropZone_->setMinimumHeight(160);
    connect(dropZone_, &QPushButton::clicked, this, [this] { chooseFiles(); });
    queueArea_->addWidget(dropZone_);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    rowsHost_ = new QWidget;
    rows_ = new QVBoxLayout(rowsHost_);
    rows_->setSpacing(7);
    rows_->addStretch();
    scroll->setWidget(rowsHost_);
    queueArea_->addWidget(scroll);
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

    // Decoded on the runtime's queue, not the window's: closing it waits for no decode.
    previews_ = std::make_unique<StudioPreviews>(runtime.needs.scheduler, runtime.previewQueue, decodePreview);
    previewObserver_ = previews_->observe([this] { rebuildRows(); });
    observer_ = model_.observe([this] { refresh(); });
    refresh();
}

StudioView::~StudioView() {
    previews_->unobserve(previewObserver_);
    if (!runtimeAlive_.expired()) model_.unobserve(observer_);
}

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
    dropTargeted_ = false;
    event->acceptProposedAction();
    // One file per call, in the order of the drop; anything but a local file is skipped.
    for (const auto& url : event->mimeData()->urls())
        if (url.isLocalFile()) model_.addFiles({std::filesystem::path(url.toLocalFile().toStdString())});
    refresh();
}

void StudioView::refresh() {
    auto tab = model_.tab();
    if (auto* button = modes_->button(int(tab))) button->setChecked(true);
    static const char* symbols[] = {"image-x-generic", "avatar-default", "video-x-generic"};
    static const char* colours[] = {"#2f7de1", "#8e44ad", "#e67e22"};
    badge_->setPixmap(QIcon::fromTheme(symbols[int(tab)]).pixmap(18, 18));
    badge_->setStyleSheet(QString("border-radius: 9px; background: %1;").arg(colours[int(tab)]) + "");
    options_->setCurrentIndex(int(tab));

    format_->setCurrentIndex(int(model_.imageFormat()));
    maxSize_->setCurrentIndex(std::max(0, maxSize_->findData(model_.maxDimension())));
    bool lossy = model_.imageFormat() != ImageFormat::png;
    qualityLabel_->setVisible(lossy);
    quality_->setVisible(lossy);
    qualityValue_->setVisible(lossy);
    {
        QSignalBlocker block(quality_);
        quality_->setValue(int(std::lround(model_.quality() * 20)));
    }
    qualityValue_->setText(QString::number(std::lround(model_.quality() * 100)) + "%");
    strip_->setChecked(model_.stripMetadata());
    preset_->setCurrentIndex(int(model_.convertPreset()));
    ffmpegNote_->setText(localFfmpeg() ? "✓ Local ffmpeg detected: GIF, WebM, MP3, and WAV unlocked."
                                       : "Install ffmpeg (sudo apt install ffmpeg) to also unlock GIF, WebM, MP3, "
                                         "and WAV.");
    ffmpegNote_->setStyleSheet(localFfmpeg() ? "color: #2e9d4f;" : "");

    dropZone_->setText(dropTargeted_ ? "Release to add to queue"
                                     : "Drop images, videos, or audio here\nOr click to browse files (supports bulk batches)");
    dropZone_->setIcon(QIcon::fromTheme(dropTargeted_ ? "go-down" : "image-x-generic"));
    queueArea_->setCurrentIndex(model_.items().empty() ? 0 : 1);
    rebuildRows();

    bool running = model_.processing();
    auto tone = model_.summaryTone();
    summary_->setVisible(!model_.summary().empty());
    summary_->setText((tone == SummaryTone::warning ? "⚠ " : "✓ ") + text(model_.summary()));
    summary_->setStyleSheet(tone == SummaryTone::warning ? "color: #d9822b; font-weight: 500;"
                                                         : "color: #2e9d4f; font-weight: 500;");
    summary_->setProperty("tone", tone == SummaryTone::warning ? "warning" : "success");
    add_->setEnabled(!running);
    clear_->setEnabled(!running && !model_.items().empty());
    count_->setText(fileCount(model_.items().size()));
    primary_->setEnabled(!running && !model_.items().empty());
    primary_->setText(running ? "Processing…" : primaryLabel(tab, model_.items().size()));
}

void StudioView::rebuildRows() {
    const auto& items = model_.items();
    std::vector<std::filesystem::path> queued;
    for (const auto& item : items) queued.push_back(item.path);
    previews_->keepOnly(queued);
    bool sameFiles = shownRows_.size() == items.size() &&
                     std::equal(items.begin(), items.end(), shownRows_.begin(),
                                [](const StudioItem& item, const ShownRow& row) { return item.id == row.id; });
    if (sameFiles) {
        // Only the rows that changed are made again: a run over many files changes one or two
        // at a time, and so does every preview that arrives.
        for (std::size_t i = 0; i < items.size(); ++i) {
            auto key = rowKey(items[i]);
            if (key == shownRows_[i].key) continue;
            auto* fresh = makeRow(items[i]);
            delete rows_->replaceWidget(shownRows_[i].widget, fresh);
            shownRows_[i].widget->deleteLater();
            shownRows_[i] = {items[i].id, fresh, key};
        }
        return;
    }
    while (rows_->count() > 1) {
        auto* item = rows_->takeAt(0);
        if (auto* w = item->widget()) w->deleteLater();
        delete item;
    }
    shownRows_.clear();
    int at = 0;
    for (const auto& item : items) {
        auto* row = makeRow(item);
        rows_->insertWidget(at++, row);
        shownRows_.push_back({item.id, row, rowKey(item)});
    }
}

QString StudioView::rowKey(const StudioItem& item) {
    return QString::number(int(item.status)) + '|' + QString::number(int(model_.tab())) + '|' +
           (previews_->preview(item.path) ? "p" : "-") + '|' + QString::fromStdString(item.message) + '|' +
           (item.result ? QString::number(item.result->outputBytes) + QString::fromStdString(item.result->output.string())
                        : QString());
}

QWidget* StudioView::makeRow(const StudioItem& item) {
    auto* row = new QFrame;
    row->setObjectName("row");
    row->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(11);
    auto* preview = new QLabel;
    preview->setObjectName("preview");
    preview->setFixedSize(38, 38);
    preview->setAlignment(Qt::AlignCenter);
    if (const auto* decoded = previews_->preview(item.path)) {
        // Fills the tile, the overflow cropped.
        QImage image(decoded->rgba.data(), decoded->width, decoded->height, decoded->width * 4,
                     QImage::Format_RGBA8888);
        auto tile = QPixmap::fromImage(image).scaled(38, 38, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        preview->setPixmap(tile.copy((tile.width() - 38) / 2, (tile.height() - 38) / 2, 38, 38));
        preview->setProperty("decoded", true);
    } else {
        preview->setPixmap(fileTypeIcon(item.path));
    }
    layout->addWidget(preview);
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    auto* name = new QLabel;
    name->setObjectName("name");
    auto fileName = QString::fromStdString(item.path.filename().string());
    name->setText(name->fontMetrics().elidedText(fileName, Qt::ElideMiddle, 320));
    name->setToolTip(fileName);
    column->addWidget(name);
    auto* status = new QLabel;
    status->setObjectName("status");
    auto tab = model_.tab();
    switch (item.status) {
        case StudioItem::Status::pending: status->setText(text(fileSizeText(fileSize(item.path)))); break;
        case StudioItem::Status::processing: status->setText("Processing…"); break;
        case StudioItem::Status::done:
            if (tab == StudioTab::removeBackground)
                status->setText("Saved " + QString::fromStdString(item.result->output.filename().string()) + " (" +
                                text(fileSizeText(item.result->outputBytes)) + ")");
            else
                status->setText(text(fileSizeText(item.result->originalBytes)) + " -> " +
                                text(fileSizeText(item.result->outputBytes)));
            break;
        case StudioItem::Status::failed:
            status->setText(text(item.message));
            status->setStyleSheet("color: #d9822b;");
            break;
    }
    column->addWidget(status);
    layout->addLayout(column, 1);
    auto id = item.id;
    if (item.status == StudioItem::Status::done) {
        auto* badge = new QLabel;
        badge->setObjectName("badge");
        int p = item.result->savedPercent();
        if (tab == StudioTab::removeBackground)
            badge->setText("Transparent PNG");
        else
            badge->setText(p < 0 ? "+" + QString::number(-p) + "%" : "-" + QString::number(p) + "%");
        badge->setStyleSheet(tab != StudioTab::removeBackground && p < 0 ? "color: #d9822b; font-weight: bold;"
                                                                          : "color: #2e9d4f; font-weight: bold;");
        layout->addWidget(badge);
        auto* reveal = new QPushButton("Show in Folder");
        reveal->setObjectName("reveal");
        connect(reveal, &QPushButton::clicked, this,
                [this, output = item.result->output] { runtime_.showInFolder(output); });
        layout->addWidget(reveal);
    } else if (item.status != StudioItem::Status::processing && !model_.processing()) {
        auto* remove = new QPushButton(QIcon::fromTheme("window-close"), "");
        remove->setObjectName("remove");
        remove->setToolTip("Remove from queue");
        remove->setFlat(true);
        remove->setFixedSize(22, 22);
        connect(remove, &QPushButton::clicked, this, [this, id] { model_.remove(id); });
        layout->addWidget(remove);
    }
    return row;
}

std::optional<Preview> decodePreview(const std::filesystem::path& path, int side) {
    QImageReader reader(QString::fromStdString(path.string()));
    reader.setAutoTransform(true);
    auto size = reader.size();
    if (!size.isValid() || size.isEmpty() || std::int64_t(size.width()) * size.height() > kMaxImagePixels)
        return std::nullopt;
    // Scaled while reading where the format can (JPEG at an eighth), never enlarged.
    if (size.width() > side || size.height() > side) reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatio));
    auto image = reader.read();
    if (image.isNull()) return std::nullopt;
    image = image.convertToFormat(QImage::Format_RGBA8888);
    Preview out{image.width(), image.height(), {}};
    out.rgba.reserve(std::size_t(image.width()) * image.height() * 4);
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = image.constScanLine(y);
        out.rgba.insert(out.rgba.end(), row, row + std::size_t(image.width()) * 4);
    }
    return out;
}

void showStudio(settings::ui::Details& details, MediaRuntime& runtime) {
    details.show(text(kStudioTitle), new StudioView(runtime));
}

void closeStudio(settings::ui::Details& details) {
    if (auto* window = details.window(text(kStudioTitle))) {
        window->close();
        delete window;
    }
}

}  // namespace media::ui
