/*
 * Reads the panel's brightness from sysfs as a percentage and sets it with a blocking call to
 * logind. Both directions first pick a device by rescanning the backlight folder, so a device that
 * appears or goes away is noticed at the next call. The device's own maximum converts between
 * percent and raw steps.
 */
#include "platform/linux/LogindBacklight.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <algorithm>
#include <cmath>
#include <fstream>

#include "base/Log.h"

namespace platform::linux_desktop {

namespace {

// logind answers at once; a hung bus must not hold the panel.
constexpr int kBacklightCallTimeoutMs = 2000;

// A missing file, text that is no number and a negative value all give nullopt.
std::optional<long> readNumber(const std::filesystem::path& file) {
    std::ifstream in(file);
    long v = -1;
    if (!(in >> v) || v < 0) return std::nullopt;
    return v;
}

// Lower ranks win; an unreadable type ranks with the raw devices.
int typeRank(const std::filesystem::path& folder) {
    std::ifstream in(folder / "type");
    std::string type;
    in >> type;
    if (type == "firmware") return 0;
    if (type == "platform") return 1;
    return 2;
}

}  // namespace

LogindBacklight::LogindBacklight(std::filesystem::path sysfsRoot) : sysfs_(std::move(sysfsRoot)) {}

std::optional<LogindBacklight::Device> LogindBacklight::device() const {
    std::error_code ec;
    std::optional<Device> best;
    // One worse than the worst rank, so the first usable device is taken whatever its type.
    int bestRank = 3;
    for (const auto& entry : std::filesystem::directory_iterator(sysfs_ / "class/backlight", ec)) {
        auto maximum = readNumber(entry.path() / "max_brightness");
        // Later code divides by the maximum, so a device without a positive one is skipped.
        if (!maximum || *maximum <= 0) continue;
        int rank = typeRank(entry.path());
        auto name = entry.path().filename().string();
        // Equal ranks go to the alphabetically first name, which keeps the choice independent of
        // the directory's order.
        if (rank < bestRank || (rank == bestRank && best && name < best->name)) {
            best = Device{name, *maximum, entry.path()};
            bestRank = rank;
        }
    }
    return best;
}

std::optional<double> LogindBacklight::percent() {
    auto d = device();
    if (!d) return std::nullopt;
    // actual_brightness is what the hardware holds; brightness what was last asked for.
    auto now = readNumber(d->folder / "actual_brightness");
    if (!now) now = readNumber(d->folder / "brightness");
    if (!now) return std::nullopt;
    // 300 of 1200 steps give 25; a reading above the maximum is capped at 100.
    return std::min(100.0, double(*now) * 100 / double(d->maximum));
}

bool LogindBacklight::setPercent(double percent) {
    // The finite test is needed for NaN, which passes both comparisons.
    if (!std::isfinite(percent) || percent < 0 || percent > 100) return false;
    auto d = device();
    if (!d) return false;
    // Rounds to the nearest step: 33 percent of 937 is 309.21, so 309. The unsigned 32-bit type
    // matters too, as Qt derives the D-Bus signature from it.
    auto raw = static_cast<std::uint32_t>(std::lround(percent * double(d->maximum) / 100));
    auto message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
                                                  QStringLiteral("/org/freedesktop/login1/session/auto"),
                                                  QStringLiteral("org.freedesktop.login1.Session"),
                                                  QStringLiteral("SetBrightness"));
    message << QStringLiteral("backlight") << QString::fromStdString(d->name) << raw;
    auto reply = QDBusConnection::systemBus().call(message, QDBus::Block, kBacklightCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        base::log("logind did not set the backlight of {}: {}", d->name, reply.errorMessage().toStdString());
        return false;
    }
    return true;
}

}  // namespace platform::linux_desktop
