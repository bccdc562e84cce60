#pragma once
// The floating panel of the desktop tools' windows: above ordinary windows on every desktop,
// shown without taking the user's application out of front, placed on the screen under the
// pointer, turning a few keys into callbacks for list-style views, and able to dismiss itself
// when it loses focus. Its owner forgets it in `onDismiss`; a discarded panel is never reused.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace settings::ui {

class ToolPanel final : public QWidget {
    Q_OBJECT
public:
    ToolPanel(const QString& title, QSize size, const QString& autosaveName = {});
    ~ToolPanel() override;

    bool dismissOnBlur = false;
    std::function<void()> onDismiss;
    std::function<void(int step)> chooseRow;
    std::function<void()> onSubmit;
    std::function<void(int index)> onQuickSelect;
    // Esc or the standard cancel key; true keeps the panel open.
    std::function<bool()> onCancel;
    std::function<bool()> onPaste;

    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    // Moves the panel onto the screen under the pointer (its current size when none is given).
    void positionOnActiveScreen(std::optional<QSize> size = std::nullopt);
    void discard();
    bool discarded() const { return discarded_; }

    static QScreen* activeScreen();
    static bool frameIntersectsAnyScreen(const QRect& frame);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool routeKey(QKeyEvent* event);
    void cancel();
    void saveFrame();

    // The focused field of this panel holds an input method's composition: its keys are the
    // input method's, not the panel's.
    bool composing_ = false;
    // The last key the panel left to its receiver, and where it last was: the same key
    // climbing to the parents is not looked at again. Only compared, never read through.
    const QKeyEvent* passedKey_ = nullptr;
    quint64 passedKeyTime_ = 0;
    QPointer<QWidget> passedFrom_;
    QRect lastSaved_;
    QString autosaveName_;
    QWidget* content_ = nullptr;
    bool discarded_ = false;
    bool placed_ = false;
};

}  // namespace settings::ui
