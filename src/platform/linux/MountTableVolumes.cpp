#include "platform/linux/MountTableVolumes.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/linux/SystemBusWatch.h"

namespace platform::linux_desktop {

namespace fs = std::filesystem;

namespace {

// The mount table escapes blanks and backslashes as three octal digits.
std::string unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
            out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 3), nullptr, 8)));
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

bool systemMountPoint(const std::string& m) {
    static const std::set<std::string> exact{"/", "/boot", "/boot/efi", "/efi", "/usr", "/var", "/home", "/tmp", "/opt",
                                             "/srv", "/nix"};
    if (exact.contains(m)) return true;
    for (auto* prefix : {"/proc", "/sys", "/dev", "/run/user/", "/snap/", "/var/lib/", "/boot/"})
        if (m.starts_with(prefix)) return true;
    // /run holds the system's own memory file systems; removable media mount under /run/media.
    return (m == "/run" || m.starts_with("/run/")) && !m.starts_with("/run/media/");
}

}  // namespace

std::vector<MountedVolume> volumesFromMountTable(const std::string& text,
                                                 const std::function<std::string(const std::string&)>& labelOf) {
    static const std::set<std::string> network{"nfs", "nfs4", "cifs", "smb3", "sshfs", "fuse.sshfs", "9p", "afpfs"};
    // A RAM disk mounted by the user is a volume too.
    static const std::set<std::string> memory{"tmpfs", "ramfs"};
    std::vector<MountedVolume> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string device, mountPoint, type;
        if (!(fields >> device >> mountPoint >> type)) continue;
        device = unescape(device);
        mountPoint = unescape(mountPoint);
        // Disk images and ISOs mounted by file managers come through loop devices.
        bool block = device.starts_with("/dev/");
        if ((!block && !network.contains(type) && !memory.contains(type)) || systemMountPoint(mountPoint)) continue;
        // A name that starts with a dot is a hidden volume.
        auto last = fs::path(mountPoint).filename().string();
        if (last.starts_with(".")) continue;
        out.push_back({block ? labelOf(device) : "", mountPoint});
    }
    return out;
}

MountTableVolumes::MountTableVolumes(std::string mountTable, std::string labels)
    : table_(std::move(mountTable)), labels_(std::move(labels)), relay_(std::make_unique<BusChangeRelay>()) {}

MountTableVolumes::~MountTableVolumes() {
    notifier_.reset();
    if (fd_ >= 0) ::close(fd_);
}

std::optional<std::vector<MountedVolume>> MountTableVolumes::mounted() const {
    std::ifstream in(table_);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    auto labelOf = [this](const std::string& device) {
        std::error_code ec;
        std::error_code canonicalError;
        auto target = fs::canonical(device, canonicalError);
        for (fs::directory_iterator it(labels_, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code linkError;
            if (fs::canonical(it->path(), linkError) == target && !linkError) {
                // udev escapes characters of labels in link names (a space is \x20).
                auto name = it->path().filename().string();
                std::string out;
                for (std::size_t i = 0; i < name.size(); ++i) {
                    if (name.compare(i, 2, "\\x") == 0 && i + 3 < name.size()) {
                        out.push_back(static_cast<char>(std::stoi(name.substr(i + 2, 2), nullptr, 16)));
                        i += 3;
                    } else {
                        out.push_back(name[i]);
                    }
                }
                return out;
            }
        }
        return std::string();
    };
    return volumesFromMountTable(text.str(), labelOf);
}

ChangeWatch::Token MountTableVolumes::watch(std::function<void()> changed) {
    if (!notifier_) {
        // The kernel marks the mount table exceptional (POLLPRI) after every change.
        fd_ = ::open(table_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) return 0;
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Exception);
        connect(notifier_.get(), &QSocketNotifier::activated, this, &MountTableVolumes::tableChanged);
    }
    return relay_->add(std::move(changed));
}

void MountTableVolumes::unwatch(Token token) { relay_->remove(token); }

void MountTableVolumes::tableChanged() {
    // Reading the table to its end acknowledges the change.
    char buffer[4096];
    ::lseek(fd_, 0, SEEK_SET);
    while (::read(fd_, buffer, sizeof buffer) > 0) {
    }
    relay_->changed();
}

}  // namespace platform::linux_desktop
