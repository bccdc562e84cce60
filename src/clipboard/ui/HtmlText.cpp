#include "clipboard/ui/HtmlText.h"

#include <QTextDocument>

namespace clipboard::ui {

std::optional<std::string> htmlToPlainText(std::string_view html) {
    QTextDocument document;
    document.setHtml(QString::fromUtf8(html.data(), static_cast<qsizetype>(html.size())));
    // Qt keeps non-breaking spaces and paragraph separators as their own characters.
    auto text = document.toPlainText();
    text.replace(QChar::Nbsp, u' ');
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    if (text.trimmed().isEmpty()) return std::nullopt;
    return text.toStdString();
}

}  // namespace clipboard::ui
