// The switcher panel on screen: a borderless, never-focused window over everything, with the
// cells in a scroll area and a footer of key hints and the position counter.
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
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
        cells_.clear();
        for (int i = 0; i < static_cast<int>(content.labels.size()); ++i) {
            auto f = g.cellFrame(i);
            QSize size(static_cast<int>(f.width), static_cast<int>(f.height));
            CellView* cell;
            if (g.grid) {
                QImage cached;
                if (content.thumbnails[i]) cached = toQImage(*content.thumbnails[i]);
                cell = new ThumbnailCell(content.labels[i], size, cached.isNull() ? nullptr : &cached, list_);
            } else {
                cell = new RowView(content.labels[i], size, list_);
            }
            cell->move(static_cast<int>(f.x), static_cast<int>(f.y));
            cell->onClick = [this, i] { model_.cellClicked(i); };
            cell->onHover = [this, i] { model_.pointerMovedInCell(i); };
            cell->show();
            cells_.push_back(cell);
        }
        scroll_->verticalScrollBar()->setValue(0);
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
        for (int i = 0; i < static_cast<int>(cells_.size()); ++i) {
            cells_[i]->setSelected(i == selected);
            cells_[i]->setHovered(hovered && *hovered == i);
        }
        if (selected >= 0 && selected < static_cast<int>(cells_.size())) {
            auto* c = cells_[selected];
            scroll_->ensureVisible(c->x() + c->width() / 2, c->y() + c->height() / 2, c->width() / 2,
                                   c->height() / 2);
        }
        countBadge_->setText(QString::fromStdString(counter));
    }

    void showThumbnail(int index, const std::shared_ptr<const Image>& image) override {
        if (index < 0 || index >= static_cast<int>(cells_.size()) || !image) return;
        if (auto* cell = dynamic_cast<ThumbnailCell*>(cells_[index])) cell->setPreview(toQImage(*image));
    }

    void orderOut() override {
        window_.hide();
        for (auto* c : cells_) delete c;
        cells_.clear();
        countBadge_->hide();
    }

private:
    SwitcherPanel& model_;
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
