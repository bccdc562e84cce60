#include "switcher/ui/CellViews.h"

#include <QChildEvent>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <map>
#include <string>
#include <cmath>

namespace switcher::ui {

namespace {
QLabel* textLabel(QWidget* parent, const std::string& text, int points, QFont::Weight weight, QPalette::ColorRole role,
                  Qt::Alignment align) {
    auto* l = new QLabel(parent);
    QFont f = l->font();
    f.setPixelSize(points);
    f.setWeight(weight);
    l->setFont(f);
    l->setForegroundRole(role);
    l->setAlignment(align | Qt::AlignVCenter);
    l->setText(QString::fromStdString(text));
    l->setTextFormat(Qt::PlainText);
    return l;
}

// One line, cut with an ellipsis at the end to fit `width`.
void elide(QLabel* l, int width) {
    QFontMetrics m(l->font());
    l->setText(m.elidedText(l->text(), Qt::ElideRight, width));
}

// Centres a label of its natural height vertically in a band.
void placeInBand(QLabel* l, int x, int y, int width, int height) {
    int natural = l->sizeHint().height();
    int top = static_cast<int>(std::floor(y + (height - natural) / 2.0));
    l->setGeometry(x, top, width, natural);
    elide(l, width);
}
}  // namespace

QPixmap applicationIcon(const std::string& bundleId, int size) {
    // A theme lookup reads the theme's folders and draws the icon: with many windows of few
    // applications, each is drawn once per size. The theme does not change while we run.
    // Kept for the life of the process: pixmaps must not be destroyed after the application.
    static auto& drawn = *new std::map<std::pair<std::string, int>, QPixmap>;
    auto key = std::pair(bundleId, size);
    if (auto it = drawn.find(key); it != drawn.end()) return it->second;
    QIcon icon = QIcon::fromTheme(QString::fromStdString(bundleId));
    if (icon.isNull()) icon = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    auto pixmap = icon.isNull() ? QPixmap() : icon.pixmap(size, size);
    if (drawn.size() > 512) drawn.clear();
    drawn.emplace(std::move(key), pixmap);
    return pixmap;
}

QPixmap applicationIcon(const WindowLabel& label, int size) {
    if (!label.icon || label.icon->empty()) return applicationIcon(label.bundleId, size);
    return QPixmap::fromImage(imageView(*label.icon).scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

QImage imageView(const Image& image) {
    if (image.empty()) return {};
    return QImage(reinterpret_cast<const uchar*>(image.pixels.data()), image.width, image.height, image.width * 4,
                  QImage::Format_ARGB32_Premultiplied);
}

CellView::CellView(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setAccessibleDescription(QStringLiteral("button"));
}

void CellView::childEvent(QChildEvent* event) {
    if (event->added() && event->child()->isWidgetType())
        static_cast<QWidget*>(event->child())->setAttribute(Qt::WA_TransparentForMouseEvents);
    QWidget::childEvent(event);
}

void CellView::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    update();
}

void CellView::setHovered(bool hovered) {
    if (hovered == hovered_) return;
    hovered_ = hovered;
    update();
}

void CellView::configureAccessibility(const std::string& title, const std::string& detail) {
    setAccessibleName(QString::fromStdString(detail.empty() ? title : title + ", " + detail));
}

void CellView::mouseMoveEvent(QMouseEvent*) {
    if (onHover)
        onHover();
    else
        setHovered(true);
}

void CellView::leaveEvent(QEvent*) { setHovered(false); }

void CellView::mousePressEvent(QMouseEvent*) {
    if (onClick) onClick();
}

void CellView::paintEvent(QPaintEvent*) {
    if (!selected_ && !hovered_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 8, 8);
    if (selected_) {
        QColor accent = palette().color(QPalette::Highlight);
        QColor fill = accent;
        fill.setAlphaF(0.14);
        p.fillPath(path, fill);
        p.setPen(QPen(accent, 2));
        p.drawPath(path);
    } else {
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.06);
        p.fillPath(path, fill);
    }
}

RowView::RowView(const WindowLabel& label, QSize size, QWidget* parent) : CellView(parent) {
    resize(size);
    int w = size.width(), h = size.height();
    auto* icon = new QLabel(this);
    icon->setGeometry(10, (h - 24) / 2, 24, 24);
    icon->setPixmap(applicationIcon(label, 24));
    icon->setScaledContents(true);

    int kept = 14;
    auto detail = label.detail();
    if (!detail.empty()) {
        auto* d = textLabel(this, detail, 12, QFont::Normal, QPalette::PlaceholderText, Qt::AlignRight);
        int column = std::min(static_cast<int>(std::floor(w * 0.35)), 180);
        int natural = d->sizeHint().width();
        placeInBand(d, w - column - 14, 0, column, h);
        kept = std::min(natural, column) + 30;
    }
    auto* title = textLabel(this, label.displayTitle(), 13, QFont::Medium, QPalette::WindowText, Qt::AlignLeft);
    placeInBand(title, 42, 0, std::max(w - kept - 42, 0), h);
    configureAccessibility(label.displayTitle(), detail);
}

ThumbnailCell::ThumbnailCell(const WindowLabel& label, QSize size, const QImage* example, QWidget* parent)
    : CellView(parent) {
    resize(size);
    int w = size.width(), h = size.height();
    preview_ = new QLabel(this);
    preview_->setGeometry(9, 9, w - 18, h - 56);
    preview_->setAlignment(Qt::AlignCenter);
    if (example && !example->isNull())
        setPreview(*example);
    else
        preview_->setPixmap(applicationIcon(label, std::min(w - 18, h - 56)));

    icon_ = new QLabel(this);
    icon_->setGeometry(9, h - 36, 25, 25);
    icon_->setPixmap(applicationIcon(label, 25));
    icon_->setScaledContents(true);

    auto detail = label.detail();
    auto* title = textLabel(this, label.displayTitle(), 12, QFont::Medium, QPalette::WindowText, Qt::AlignLeft);
    if (!detail.empty()) {
        placeInBand(title, 40, h - 40, w - 50, 16);
        auto* d = textLabel(this, detail, 11, QFont::Normal, QPalette::PlaceholderText, Qt::AlignLeft);
        placeInBand(d, 40, h - 24, w - 50, 15);
    } else {
        placeInBand(title, 40, h - 36, w - 50, 25);
    }
    configureAccessibility(label.displayTitle(), detail);
}

void ThumbnailCell::setPreview(const QImage& image) {
    // Scaled as an image, before it becomes a pixmap: only the small picture is converted.
    auto pixmap = QPixmap::fromImage(image.scaled(preview_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // Rounded corners of 6 points.
    QPixmap rounded(pixmap.size());
    rounded.fill(Qt::transparent);
    QPainter p(&rounded);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rounded.rect()), 6, 6);
    p.setClipPath(path);
    p.drawPixmap(0, 0, pixmap);
    p.end();
    preview_->setPixmap(rounded);
}

}  // namespace switcher::ui
