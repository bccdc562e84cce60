#pragma once
// Menu, button and group titles take "&" as the mark of a keyboard mnemonic; a title that
// says "&" must double it to show it.
#include <QString>
#include <string>

namespace settings::ui {

inline QString literalTitle(const QString& text) {
    QString out = text;
    out.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return out;
}
inline QString literalTitle(const std::string& text) { return literalTitle(QString::fromStdString(text)); }

}  // namespace settings::ui
