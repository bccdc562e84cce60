#pragma once
// The "Automatic rules" tab: the all-or-any switch, one row per rule with its condition,
// value, live matching badge and switch. Every edit replaces the engine's options.
#include <QWidget>

#include "awake/AwakeRules.h"

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace awake::ui {

class RulesEditor final : public QWidget {
    Q_OBJECT
public:
    explicit RulesEditor(AwakeRules& rules, QWidget* parent = nullptr);
    // Rebuilds the rows from the engine's options (after a change made elsewhere).
    void refresh();

    QComboBox* startWhen() const { return startWhen_; }

private:
    QWidget* row(const AwakeRule& rule);
    void change(const std::string& id, const std::function<void(AwakeRule&)>& edit);

    AwakeRules& rules_;
    QComboBox* startWhen_;
    QLabel* problem_;
    QVBoxLayout* rows_;
    AwakeOptions shown_;
    std::set<std::string> shownMatches_;
};

}  // namespace awake::ui
