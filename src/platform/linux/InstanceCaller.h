#pragma once
// The running instance as another process sees it: the owner of the session-bus name, and
// the links handed to it. Plain libdbus rather than Qt, so a start that only hands links
// over (or samples the instance) loads no toolkit. It never claims or serves the name.
#include <memory>

#include "platform/InstanceBus.h"

struct DBusConnection;

namespace platform::linux_desktop {

class InstanceCaller final : public InstanceBus {
public:
    InstanceCaller();
    ~InstanceCaller() override;
    InstanceCaller(const InstanceCaller&) = delete;
    InstanceCaller& operator=(const InstanceCaller&) = delete;

    bool claim() override { return false; }
    bool claimWaiting(int) override { return false; }
    void release() override {}
    bool available() const override;
    std::optional<Pid> runningInstance() const override;
    bool handOverLinks(const std::vector<std::string>& links) override;
    void serve(InstanceHandlers) override {}

private:
    DBusConnection* bus() const;
    mutable DBusConnection* bus_ = nullptr;
    mutable bool tried_ = false;
};

}  // namespace platform::linux_desktop
