#pragma once
// Small widgets the Keep Awake pages share: a section box, secondary and orange notes, and
// the observation of the rules engine that redraws a page.
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>
#include <functional>
#include <string_view>

#include "awake/AwakeRules.h"

namespace awake::ui {

// Our texts are UTF-8.
inline QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QGroupBox* section(const QString& title, QWidget* parent = nullptr);
QLabel* note(const QString& text, QWidget* parent = nullptr);     // secondary text
QLabel* warning(const QString& text, QWidget* parent = nullptr);  // orange text

// Calls `redraw` whenever the rules engine publishes a change, while `owner` lives.
void followRules(QObject* owner, AwakeRules& rules, std::function<void()> redraw);

}  // namespace awake::ui
