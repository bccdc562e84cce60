#include "platform/linux/QtLocaleClock.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTime>

namespace platform::linux_desktop {

std::string QtLocaleClock::shortTime(int hour, int minute) const {
    QLocale locale = localeName_.empty() ? QLocale::system() : QLocale(QString::fromStdString(localeName_));
    // Some locales (C among them) write seconds even in their short form; a time of day given
    // to the minute leaves them out, with the separator before them.
    auto format = locale.timeFormat(QLocale::ShortFormat);
    static const QRegularExpression seconds(QStringLiteral("[^A-Za-z' ]?s+"));
    format.remove(seconds);
    // Newer locale data puts a narrow no-break space before AM/PM; a plain one reads the same.
    return locale.toString(QTime(hour, minute), format).replace(QChar(0x202F), QChar(' ')).toStdString();
}

}  // namespace platform::linux_desktop
