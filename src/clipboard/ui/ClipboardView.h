#pragma once
// The clipboard panel's content: a search field and the Pause button, the rows (or an empty
// state), the footer line and the bottom bar. It holds no clipboard state: it draws the
// history's published state again after every change and calls the history's operations.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QWidget>

#include <functional>

#include "clipboard/ClipboardHistory.h"

namespace clipboard::ui {

class ClipboardView final : public QWidget {
    Q_OBJECT
public:
    explicit ClipboardView(ClipboardHistory& history, QWidget* parent = nullptr);
    ~ClipboardView() override;

    // Redraws from the history (the history's observer calls it).
    void refresh();

    // For tests and the keyboard: what the view shows.
    QLineEdit* searchField() const { return search_; }
    QPushButton* pauseButton() const { return pause_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* clearButton() const { return clear_; }
    QPushButton* pasteButton() const { return paste_; }
    // The current entry's action buttons, in order.
    const std::vector<QPushButton*>& entryButtons() const { return entryButtons_; }
    QLabel* countLabel() const { return count_; }
    QLabel* footerLabel() const { return footer_; }
    QLabel* emptyTitle() const { return emptyTitle_; }
    QLabel* emptyDescription() const { return emptyDescription_; }
    bool showsEmptyState() const;
    // The rows in order: the title, the badge text ("Ctrl+1"..., empty from the tenth on),
    // whether it is highlighted.
    struct RowView {
        QString title;
        QString badge;
        QString subtitle;
        bool selected;
        QWidget* widget;
    };
    std::vector<RowView> rows() const { return rows_; }

    // Whether Alt is held now (Alt+Return and Alt+click copy without pasting).
    static bool altHeld();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeRow(const ClipStore::Entry& entry, int index, bool selected);

    ClipboardHistory& history_;
    std::uint64_t observer_ = 0;
    QLineEdit* search_;
    QPushButton* pause_;
    QStackedWidget* stack_;
    QScrollArea* scroll_;
    QWidget* list_;
    QLabel* emptyTitle_;
    QLabel* emptyDescription_;
    QLabel* footer_;
    QPushButton* add_;
    QPushButton* clear_;
    QLabel* count_;
    QPushButton* paste_;
    QWidget* actionBar_;
    std::vector<QPushButton*> entryButtons_;
    std::vector<RowView> rows_;
    std::optional<std::string> shownCurrent_;
};

}  // namespace clipboard::ui
