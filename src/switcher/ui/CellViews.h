#pragma once
// The switcher's cells: the list row and the grid thumbnail cell, on a common base that
// draws selection and hover and reports clicks and pointer movement.
#include <QImage>
#include <QLabel>
#include <QWidget>
#include <functional>

#include "switcher/SwitcherPanel.h"

namespace switcher::ui {

class CellView : public QWidget {
    Q_OBJECT
public:
    explicit CellView(QWidget* parent = nullptr);

    std::function<void()> onClick;
    std::function<void()> onHover;
    void setSelected(bool selected);
    void setHovered(bool hovered);
    bool isSelected() const { return selected_; }
    bool isHovered() const { return hovered_; }
    void configureAccessibility(const std::string& title, const std::string& detail);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Children never take the pointer: the whole cell is one target.
    void childEvent(QChildEvent* event) override;

private:
    bool selected_ = false;
    bool hovered_ = false;
};

// The application's icon, from the icon theme by its identifier.
QPixmap applicationIcon(const std::string& bundleId, int size);
// The icon the desktop gave the entry, else the icon theme's by its identifier.
QPixmap applicationIcon(const WindowLabel& label, int size);
// The same pixels without a copy, valid while `image` lives: for a picture used at once.
QImage imageView(const Image& image);

class RowView final : public CellView {
    Q_OBJECT
public:
    RowView(const WindowLabel& label, QSize size, QWidget* parent = nullptr);
};

class ThumbnailCell final : public CellView {
    Q_OBJECT
public:
    // `example` stands in for a capture (the settings preview draws its own).
    ThumbnailCell(const WindowLabel& label, QSize size, const QImage* example, QWidget* parent = nullptr);
    void setPreview(const QImage& image);
    QLabel* preview() const { return preview_; }
    QLabel* icon() const { return icon_; }

private:
    QLabel* preview_;
    QLabel* icon_;
};

}  // namespace switcher::ui
