/*
 * Carries the request and reply exchange with one monitor over its I2C bus. A get sends a request,
 * reads a reply of fixed size and decodes it, moving on to another request form or pass when any
 * of these fails. Bus refusals are recorded in the DdcBus that ports share. Waits block the
 * calling thread, so cancellation takes effect between transactions.
 */
#include "tools/DdcPort.h"

namespace tools {

void DdcPort::note(platform::I2cStatus status) {
    if (status == platform::I2cStatus::denied) bus_->deniedDevice = info_.device;
}

bool DdcPort::send(std::span<const std::uint8_t> bytes, const CancelFlag& cancel, int retries) {
    for (int attempt = 0; attempt <= retries; ++attempt) {
        if (cancel.cancelled()) return false;
        auto status = bus_->ports.write(info_.bus, kDdcChip, kDdcHostAddress, bytes);
        note(status);
        // The monitor needs the pause whether or not the write went through.
        bus_->wait(kAfterWrite);
        if (status == platform::I2cStatus::ok) return true;
        if (attempt < retries) bus_->wait(kBeforeRetry);
    }
    return false;
}

std::optional<std::vector<std::uint8_t>> DdcPort::receive(std::uint8_t chip, std::size_t size) {
    auto r = bus_->ports.read(info_.bus, chip, size);
    note(r.status);
    // A reply of another length counts as a failed read, so decoding sees exactly the size asked
    // for.
    if (r.status != platform::I2cStatus::ok || r.bytes.size() != size) return std::nullopt;
    return std::move(r.bytes);
}

std::optional<MonitorValue> DdcPort::get(MonitorFeature feature, const CancelFlag& cancel) {
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1 && !cancel.cancelled()) bus_->wait(kBetweenPasses);
        // One retry per send bounds a silent monitor to 2 passes × 2 forms × 2 writes = 8 writes.
        for (bool legacy : {false, true}) {
            if (cancel.cancelled()) return std::nullopt;
            if (!send(request(feature, std::nullopt, legacy), cancel, 1)) continue;
            auto reply = receive(kDdcChip, kReplySize);
            if (!reply) continue;
            if (auto v = decode(feature, *reply, false)) return v;
            if (auto v = decode(feature, *reply, true)) return v;
        }
    }
    return std::nullopt;
}

}  // namespace tools
