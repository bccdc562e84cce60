#pragma once
// Mounted volumes from the kernel's mount table: block devices and network shares, without
// the system's own mounts (/, /boot, /usr, ...) and without snap and loop images. Labels
// come from /dev/disk/by-label. The mount table reports each mount and unmount.
#include <QObject>
#include <memory>
#include <string>

#include "platform/Volumes.h"

class QSocketNotifier;

namespace platform::linux_desktop {

class BusChangeRelay;

class MountTableVolumes final : public QObject, public Volumes {
    Q_OBJECT
public:
    explicit MountTableVolumes(std::string mountTable = "/proc/self/mounts", std::string labels = "/dev/disk/by-label");
    ~MountTableVolumes() override;
    std::optional<std::vector<MountedVolume>> mounted() const override;
    Token watch(std::function<void()> changed) override;
    void unwatch(Token token) override;

private slots:
    void tableChanged();

private:
    std::string table_;
    std::string labels_;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<BusChangeRelay> relay_;
};

// The volumes of a mount table's text; `labelOf` names a device's label ("" for none).
std::vector<MountedVolume> volumesFromMountTable(const std::string& text,
                                                 const std::function<std::string(const std::string&)>& labelOf);

}  // namespace platform::linux_desktop
