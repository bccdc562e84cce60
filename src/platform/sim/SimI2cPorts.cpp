/*
 * Answers I2C traffic as a DDC/CI monitor would, from the SimMonitor attached to each bus. A get
 * takes two calls: write checks the request and leaves a reply in pendingReply_, and a later read
 * on that bus takes it away. Transfers are logged before their outcome is decided, so refused ones
 * show up as well.
 */
#include "platform/sim/SimI2cPorts.h"

#include <utility>

namespace platform::sim {

namespace {
// The seed stands for address bytes that are not in the span.
std::uint8_t xorOf(std::uint8_t seed, std::span<const std::uint8_t> bytes) {
    for (auto b : bytes) seed ^= b;
    return seed;
}
}  // namespace

void SimI2cPorts::attach(I2cBus bus, SimMonitor monitor) {
    std::lock_guard lock(mutex_);
    monitors_[bus] = std::move(monitor);
}

// Throws std::out_of_range when nothing is attached to the bus.
SimMonitor& SimI2cPorts::monitor(I2cBus bus) {
    std::lock_guard lock(mutex_);
    return monitors_.at(bus);
}

std::vector<I2cPortInfo> SimI2cPorts::ports() {
    std::lock_guard lock(mutex_);
    std::vector<I2cPortInfo> list;
    for (auto& [bus, m] : monitors_)
        list.push_back({bus, "/dev/i2c-" + std::to_string(bus), m.connector,
                        m.kernelEdid ? m.edid : std::vector<std::uint8_t>{}});
    return list;
}

// Callers already hold mutex_, so this must not lock it.
void SimI2cPorts::log(I2cBus bus, bool write, std::uint8_t chip, std::vector<std::uint8_t> bytes) {
    transfers_.push_back({bus, write, chip, std::move(bytes), clock_ ? clock_->now() : base::Instant{}});
}

I2cStatus SimI2cPorts::write(I2cBus bus, std::uint8_t chip, std::uint8_t dataAddress, std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    std::vector<std::uint8_t> wire{dataAddress};
    wire.insert(wire.end(), bytes.begin(), bytes.end());
    log(bus, true, chip, wire);
    auto it = monitors_.find(bus);
    if (it == monitors_.end()) return I2cStatus::failed;
    auto& m = it->second;
    if (m.denied) return I2cStatus::denied;
    // Two bytes at least, so that size() - 1 below cannot wrap round.
    if (m.mood == SimMonitorMood::silent || chip != 0x37 || dataAddress != 0x51 || bytes.size() < 2) return I2cStatus::failed;
    // The checksum over the destination and source addresses, as on the wire; a legacy-only
    // monitor sums the destination alone for its gets.
    std::uint8_t full = xorOf(0x6E ^ 0x51, bytes.first(bytes.size() - 1));
    // A get of code 0x10 is 82 01 10 and a sum: 0xAC in full, 0xFD for legacy.
    std::uint8_t legacy = xorOf(0x6E, bytes.first(bytes.size() - 1));
    std::uint8_t sum = bytes.back();
    // An unread reply is dropped, so a read cannot pick up the answer to an older request.
    pendingReply_.erase(bus);
    if (bytes.size() == 4 && bytes[0] == 0x82 && bytes[1] == 0x01) {
        bool ok = m.mood == SimMonitorMood::legacyOnly ? sum == legacy : sum == full;
        if (!ok) return I2cStatus::ok;  // taken on the bus, ignored by the monitor
        auto f = m.features.find(bytes[2]);
        // The override wins even for a code the monitor lacks, and is emptied so that it serves
        // once.
        if (!m.nextReply.empty()) {
            pendingReply_[bus] = std::exchange(m.nextReply, {});
        } else if (f != m.features.end()) {
            auto [current, maximum] = f->second;
            // High bytes go first: a current value of 50 and a maximum of 100 end the reply with
            // 00 64 00 32.
            std::vector<std::uint8_t> r{0x6E, 0x88, 0x02, 0x00, bytes[2], m.typeByte,
                                        std::uint8_t(maximum >> 8), std::uint8_t(maximum), std::uint8_t(current >> 8),
                                        std::uint8_t(current)};
            // With code 0x10 and type 0, that reply sums to 0xF2; tolerantSum turns it into 0xA8.
            std::uint8_t check = xorOf(0x50, r);
            if (m.mood == SimMonitorMood::tolerantSum) check ^= 0x5A;
            r.push_back(check);
            pendingReply_[bus] = std::move(r);
        }
        // An unknown code also ends here, with nothing left for the read to find.
        return I2cStatus::ok;
    }
    if (bytes.size() == 6 && bytes[0] == 0x84 && bytes[1] == 0x03 && sum == full) {
        // Value bytes 01 2C are 300; with a setDrift of -2 the feature settles at 298. The maximum
        // is not applied.
        if (auto f = m.features.find(bytes[2]); f != m.features.end())
            f->second.first = std::uint16_t((bytes[3] << 8 | bytes[4]) + m.setDrift);
    }
    return I2cStatus::ok;
}

I2cRead SimI2cPorts::read(I2cBus bus, std::uint8_t chip, std::size_t size) {
    std::lock_guard lock(mutex_);
    log(bus, false, chip, {});
    auto it = monitors_.find(bus);
    if (it == monitors_.end()) return {};
    if (it->second.denied) return {I2cStatus::denied, {}};
    auto reply = pendingReply_.find(bus);
    if (chip != 0x37 || it->second.mood == SimMonitorMood::silent || reply == pendingReply_.end()) return {};
    auto bytes = std::move(reply->second);
    pendingReply_.erase(reply);
    // Short replies are padded with zeros and long ones cut, so the caller gets exactly size
    // bytes.
    bytes.resize(size, 0);
    return {I2cStatus::ok, std::move(bytes)};
}

I2cRead SimI2cPorts::readEdid(I2cBus bus) {
    std::lock_guard lock(mutex_);
    log(bus, false, 0x50, {});
    auto it = monitors_.find(bus);
    // The copy below takes 128 bytes, one EDID base block, so a shorter one is turned away here.
    if (it == monitors_.end() || it->second.edid.size() < 128) return {};
    if (it->second.denied) return {I2cStatus::denied, {}};
    return {I2cStatus::ok, {it->second.edid.begin(), it->second.edid.begin() + 128}};
}

std::vector<SimI2cTransfer> SimI2cPorts::transfers() const {
    std::lock_guard lock(mutex_);
    return transfers_;
}

std::size_t SimI2cPorts::writeCount() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (auto& t : transfers_) n += t.write;
    return n;
}

void SimI2cPorts::clearTransfers() {
    std::lock_guard lock(mutex_);
    transfers_.clear();
}

}  // namespace platform::sim
