/*
 * Lists the I2C buses that may lead to a monitor and carries single transfers over them. ports()
 * works from sysfs alone and opens no device node. write(), read() and readEdid() each build a
 * Node, which opens the bus and selects the chip, check its status, and then make their transfers.
 * The Node closes the descriptor on return, so nothing stays open between calls.
 */
#include "platform/linux/DevI2cPorts.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <optional>

namespace platform::linux_desktop {

namespace fs = std::filesystem;

namespace {

// A hung monitor holds the bus no longer than this (the ioctl counts tens of milliseconds).
constexpr unsigned long kTimeoutTens = 10;

std::string firstLine(const fs::path& p) {
    std::ifstream in(p);
    std::string line;
    std::getline(in, line);
    return line;
}

// A file that can't be opened gives an empty vector, so a connector without a readable EDID is
// still listed.
std::vector<std::uint8_t> contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// "i2c-7" gives 7.
std::optional<I2cBus> busOf(const std::string& name) {
    if (!name.starts_with("i2c-") || name.size() == 4) return std::nullopt;
    int n = 0;
    for (char c : name.substr(4)) {
        // The limit is checked before the digit is added, so n never passes 1000009 and can't
        // overflow an int.
        if (c < '0' || c > '9' || n > 100000) return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

// One open node with the chip chosen; closed when it goes.
class Node {
public:
    Node(const fs::path& dev, I2cBus bus, std::uint8_t chip) : path_(dev / ("i2c-" + std::to_string(bus))) {
        // O_NOFOLLOW makes the open fail when the node's name is a symbolic link, and O_CLOEXEC
        // keeps the descriptor out of programs this process executes.
        fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd_ < 0) {
            status_ = errno == EACCES || errno == EPERM ? I2cStatus::denied : I2cStatus::failed;
            return;
        }
        ::ioctl(fd_, I2C_TIMEOUT, kTimeoutTens);
        // This fails, for one, when a kernel driver has claimed the chip's address. The descriptor
        // is open by now, and the destructor closes it.
        if (::ioctl(fd_, I2C_SLAVE, static_cast<unsigned long>(chip)) < 0) {
            status_ = I2cStatus::failed;
            return;
        }
        status_ = I2cStatus::ok;
    }
    ~Node() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor a second time.
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    I2cStatus status() const { return status_; }
    bool put(std::span<const std::uint8_t> bytes) {
        // A short write counts as a failure. Call put() and take() only when status() is ok.
        return ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    I2cRead take(std::size_t size) {
        std::vector<std::uint8_t> buffer(size, 0);
        // A short read is dropped whole; the caller never gets part of an answer.
        if (::read(fd_, buffer.data(), size) != static_cast<ssize_t>(size)) return {};
        return {I2cStatus::ok, std::move(buffer)};
    }

private:
    fs::path path_;
    int fd_ = -1;
    I2cStatus status_ = I2cStatus::failed;
};

}  // namespace

DevI2cPorts::DevI2cPorts(fs::path sysfsRoot, fs::path devRoot) : sysfs_(std::move(sysfsRoot)), dev_(std::move(devRoot)) {}

std::vector<I2cPortInfo> DevI2cPorts::ports() {
    std::vector<I2cPortInfo> found;
    std::error_code ec;
    std::vector<fs::path> connectors;
    for (auto& e : fs::directory_iterator(sysfs_ / "class/drm", ec)) {
        auto name = e.path().filename().string();
        // "card0-DP-1": a connector; "card0" itself and render nodes are not.
        if (name.starts_with("card") && name.find('-') != std::string::npos) connectors.push_back(e.path());
    }
    // Directory iteration has no fixed order; sorting keeps the list the same from call to call.
    std::ranges::sort(connectors);
    for (auto& c : connectors) {
        if (firstLine(c / "status") != "connected") continue;
        std::optional<I2cBus> bus;
        std::error_code linkError;
        auto ddc = fs::read_symlink(c / "ddc", linkError);
        // Only the last part of the link's target is used: "../../i2c-7" gives bus 7.
        if (!linkError) bus = busOf(ddc.filename().string());
        // Some drivers hang the connector's own adapter under it instead of linking it.
        for (auto& e : fs::directory_iterator(c, ec)) {
            if (bus) break;
            bus = busOf(e.path().filename().string());
        }
        if (!bus) continue;
        auto name = c.filename().string();
        // Cutting after the first dash takes the card off the name: "card0-DP-1" becomes "DP-1".
        found.push_back({*bus, (dev_ / ("i2c-" + std::to_string(*bus))).string(), name.substr(name.find('-') + 1),
                         contents(c / "edid")});
    }
    if (!found.empty()) return found;
    // No connector says where its monitor is: every adapter, which discovery keeps only when
    // an EDID answers.
    std::vector<I2cBus> buses;
    for (auto& e : fs::directory_iterator(sysfs_ / "class/i2c-dev", ec))
        if (auto b = busOf(e.path().filename().string())) buses.push_back(*b);
    std::ranges::sort(buses);
    // The connector name and the EDID stay empty here, as nothing ties these adapters to a
    // connector.
    for (auto b : buses) found.push_back({b, (dev_ / ("i2c-" + std::to_string(b))).string(), {}, {}});
    return found;
}

I2cStatus DevI2cPorts::write(I2cBus bus, std::uint8_t chip, std::uint8_t dataAddress, std::span<const std::uint8_t> bytes) {
    Node node(dev_, bus, chip);
    if (node.status() != I2cStatus::ok) return node.status();
    // One transfer: the host's address, then the message.
    std::vector<std::uint8_t> wire{dataAddress};
    wire.insert(wire.end(), bytes.begin(), bytes.end());
    return node.put(wire) ? I2cStatus::ok : I2cStatus::failed;
}

I2cRead DevI2cPorts::read(I2cBus bus, std::uint8_t chip, std::size_t size) {
    Node node(dev_, bus, chip);
    if (node.status() != I2cStatus::ok) return {node.status(), {}};
    return node.take(size);
}

I2cRead DevI2cPorts::readEdid(I2cBus bus) {
    Node node(dev_, bus, 0x50);
    if (node.status() != I2cStatus::ok) return {node.status(), {}};
    const std::uint8_t offset = 0;
    // Writing the offset first makes the chip start at byte 0; otherwise the read would go on from
    // wherever the last one stopped. The 128 bytes are the EDID's base block, without extensions.
    if (!node.put({&offset, 1})) return {};
    return node.take(128);
}

}  // namespace platform::linux_desktop
