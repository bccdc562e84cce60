#include "platform/linux/QtLocaleClock.h"

#include <QLocale>
#include <QTime>

namespace platform::linux_desktop {

std::string QtLocaleClock::shortTime(int hour, int minute) const {
    QLocale locale = localeName_.empty() ? QLocale::system() : QLocale(QString::fromStdString(localeName_));
    // Newer locale data puts a narrow no-break space before AM/PM; a plain one reads the same.
    return locale.toString(QTime(hour, minute), QLocale::ShortFormat).replace(QChar(0x202F), QChar(' ')).toStdString();
}

}  // namespace platform::linux_desktop
