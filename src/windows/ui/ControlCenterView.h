#pragma once
// The tray dashboard drawn in Qt: a frameless popup, 364 px wide, as tall as its content,
// closed by a click outside. It only draws what the controller presents and hands every
// click back to it. Its widgets are made once: a change, or an opening of the hidden view,
// writes the controller's state into them, and only the rows that come and go (banners, the
// divider guide, "Off") are made or removed.
#include <QFrame>

#include <vector>

#include "windows/ControlCenter.h"

class QAbstractButton;
class QHBoxLayout;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace windows::ui {

class ControlCenterView final : public QFrame {
public:
    // Opens the controller's state afresh. Closing hides the view; the controller hears of
    // the close at once.
    explicit ControlCenterView(ControlCenterController& controller, QWidget* parent = nullptr);
    ~ControlCenterView() override;

    // A new opening of a closed view: fresh state from the owners, drawn into its widgets.
    // An open view stays as it is.
    void reopen();

    // The theme icon a symbol name maps to.
    static QString themeIcon(const std::string& symbol);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void open();
    // Writes the controller's state into the widgets; makes them at the first drawing and
    // when the setup card and the dashboard take turns.
    void redraw();
    QWidget* dashboard();
    QWidget* setupCard();
    void refreshDashboard();
    // Puts a section that comes and goes at its place in the column.
    void insertSection(int at, QWidget* section);
    QWidget* bannerRow(const Banner& banner);
    QWidget* dividerCard();

    ControlCenterController& controller_;
    int opening_ = 0;
    bool open_ = false;
    QVBoxLayout* outer_ = nullptr;
    QWidget* body_ = nullptr;
    bool bodyIsDashboard_ = false;
    // The dashboard's changing parts.
    QVBoxLayout* column_ = nullptr;
    QPushButton* search_ = nullptr;
    std::vector<QWidget*> banners_;
    std::vector<Banner> bannersShown_;
    QWidget* tileGrid_ = nullptr;
    std::vector<std::pair<TileKind, QToolButton*>> tiles_;
    QWidget* dividerCard_ = nullptr;
    std::vector<std::pair<AwakeSession, QPushButton*>> pills_;
    std::vector<bool> pillsLit_;
    QHBoxLayout* stripRow_ = nullptr;
    QPushButton* awakeOff_ = nullptr;
};

}  // namespace windows::ui
