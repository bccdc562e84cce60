// The switcher panel on screen: a borderless, never-focused window over everything, with the
// cells in a scroll area and a footer of key hints and the position counter.
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <vector>

#include "switcher/ui/CellViews.h"
#include "switcher/ui/SwitcherViews.h"

namespace switcher::ui {

namespace {

class PanelWindow final : public QWidget {
public:
    PanelWindow()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setObjectName(QStringLiteral("switcherPanel"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 16, 16);
        QColor fill = palette().color(QPalette::Window);
        fill.setAlphaF(0.94);
        p.fillPath(path, fill);
        // The border follows the appearance: the text colour at 16%.
        QColor border = palette().color(QPalette::WindowText);
        border.setAlphaF(0.16);
        p.setPen(QPen(border, 0.5));
        p.drawPath(path);
    }
};

class QtPanelView final : public PanelView {
public:
    explicit QtPanelView(SwitcherPanel& model) : model_(model) {
        scroll_ = new QScrollArea(&window_);
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll_->setAttribute(Qt::WA_TranslucentBackground);
        scroll_->viewport()->setAutoFillBackground(false);
        list_ = new QWidget;
        list_->setAutoFillBackground(false);
        scroll_->setWidget(list_);
        scroll_->setWidgetResizable(false);
        // Rows scrolled into sight by the wheel get their cells too, not only the selected one.
        QObject::connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, &window_,
                         [this] { makeCellsInSight(); });

        auto footerFont = [](QLabel* l) {
            QFont f = l->font();
            f.setPixelSize(11);
            f.setWeight(QFont::Medium);
            l->setFont(f);
        };
        keyHints_ = new QLabel(QString::fromUtf8(kKeyHints), &window_);
        keyHints_->setForegroundRole(QPalette::PlaceholderText);
        footerFont(keyHints_);
        keyHints_->hide();
        countBadge_ = new QLabel(&window_);
        countBadge_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        countBadge_->setForegroundRole(QPalette::PlaceholderText);
        footerFont(countBadge_);
        countBadge_->hide();
        model_.setView(this);
    }
    ~QtPanelView() override { model_.setView(nullptr); }

    void present(const PanelContent& content, bool fadeIn) override {
        auto& g = content.geometry;
        window_.setGeometry(static_cast<int>(g.frame.x), static_cast<int>(g.frame.y), static_cast<int>(g.frame.width),
                            static_cast<int>(g.frame.height));
        scroll_->setGeometry(static_cast<int>(g.scrollFrame.x), static_cast<int>(g.scrollFrame.y),
                             static_cast<int>(g.scrollFrame.width), static_cast<int>(g.scrollFrame.height));
        list_->resize(static_cast<int>(g.frame.width), static_cast<int>(g.contentHeight));
        for (auto* c : cells_) delete c;
        // Cells are made for the rows in sight, and for the others as the selection scrolls to
        // them: with many windows most are never seen.
        content_ = &content;
        cells_.assign(content.labels.size(), nullptr);
        scroll_->verticalScrollBar()->setValue(0);
        makeCellsInSight();
        if (g.footerShown) {
            keyHints_->setVisible(g.hintsVisible);
            keyHints_->setGeometry(static_cast<int>(g.hintsFrame.x), static_cast<int>(g.hintsFrame.y),
                                   static_cast<int>(g.hintsFrame.width), static_cast<int>(g.hintsFrame.height));
            countBadge_->setGeometry(static_cast<int>(g.badgeFrame.x), static_cast<int>(g.badgeFrame.y),
                                     static_cast<int>(g.badgeFrame.width), static_cast<int>(g.badgeFrame.height));
            countBadge_->show();
        } else {
            keyHints_->hide();
            countBadge_->hide();
        }
        if (fadeIn) {
            window_.setWindowOpacity(0);
            window_.show();
            window_.raise();
            auto* fade = new QPropertyAnimation(&window_, "windowOpacity", &window_);
            fade->setDuration(90);
            fade->setStartValue(0.0);
            fade->setEndValue(1.0);
            fade->setEasingCurve(QEasingCurve::OutCubic);
            fade->start(QAbstractAnimation::DeleteWhenStopped);
        } else {
            window_.setWindowOpacity(1);
            window_.show();
            window_.raise();
        }
    }

    void showSelection(int selected, std::optional<int> hovered, const std::string& counter) override {
        selected_ = selected;
        hovered_ = hovered;
        if (content_ && selected >= 0 && selected < static_cast<int>(cells_.size())) {
            auto f = content_->geometry.cellFrame(selected);
            scroll_->ensureVisible(static_cast<int>(f.x + f.width / 2), static_cast<int>(f.y + f.height / 2),
                                   static_cast<int>(f.width / 2), static_cast<int>(f.height / 2));
        }
        makeCellsInSight();
        for (int i = 0; i < static_cast<int>(cells_.size()); ++i) {
            if (!cells_[i]) continue;
            cells_[i]->setSelected(i == selected);
            cells_[i]->setHovered(hovered && *hovered == i);
        }
        countBadge_->setText(QString::fromStdString(counter));
    }

    void showThumbnail(int index, const std::shared_ptr<const Image>& image) override {
        if (index < 0 || index >= static_cast<int>(cells_.size()) || !image) return;
        // A cell not made yet takes its picture from the model when it is made.
        if (auto* cell = dynamic_cast<ThumbnailCell*>(cells_[index])) cell->setPreview(imageView(*image));
    }

    void orderOut() override {
        window_.hide();
        for (auto* c : cells_) delete c;
        cells_.clear();
        content_ = nullptr;
        countBadge_->hide();
    }

private:
    // Makes the cells of the rows the scroll area shows now.
    void makeCellsInSight() {
        if (!content_) return;
        auto& g = content_->geometry;
        if (g.cellHeight <= 0) return;
        int top = scroll_->verticalScrollBar()->value();
        int firstRow = std::max(0, static_cast<int>(top / g.cellHeight));
        int lastRow = static_cast<int>((top + g.scrollHeight) / g.cellHeight);
        int count = static_cast<int>(cells_.size());
        for (int i = firstRow * g.columns; i < std::min(count, (lastRow + 1) * g.columns); ++i) {
            if (cells_[i]) continue;
            auto f = g.cellFrame(i);
            QSize size(static_cast<int>(f.width), static_cast<int>(f.height));
            CellView* cell;
            if (g.grid) {
                QImage picture;
                auto& delivered = model_.delivered();
                // The model keeps these pictures alive while the cell takes its copy.
                if (auto it = delivered.find(i); it != delivered.end() && it->second)
                    picture = imageView(*it->second);
                else if (content_->thumbnails[i])
                    picture = imageView(*content_->thumbnails[i]);
                cell = new ThumbnailCell(content_->labels[i], size, picture.isNull() ? nullptr : &picture, list_);
            } else {
                cell = new RowView(content_->labels[i], size, list_);
            }
            cell->move(static_cast<int>(f.x), static_cast<int>(f.y));
            cell->onClick = [this, i] { model_.cellClicked(i); };
            cell->onHover = [this, i] { model_.pointerMovedInCell(i); };
            cell->setSelected(i == selected_);
            cell->setHovered(hovered_ && *hovered_ == i);
            cell->show();
            cells_[i] = cell;
        }
    }

    SwitcherPanel& model_;
    const PanelContent* content_ = nullptr;
    int selected_ = -1;
    std::optional<int> hovered_;
    PanelWindow window_;
    QScrollArea* scroll_;
    QWidget* list_;
    QLabel* keyHints_;
    QLabel* countBadge_;
    std::vector<CellView*> cells_;
};

}  // namespace

std::unique_ptr<PanelView> makePanelView(SwitcherPanel& model) { return std::make_unique<QtPanelView>(model); }

}  // namespace switcher::ui
