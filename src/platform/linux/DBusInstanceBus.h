#pragma once
// The single instance on the session bus: the running program owns the name
// "com.corvantis.larkspin" and answers links and the scripting commands there.
#include <QObject>
#include <memory>

#include "platform/InstanceBus.h"

namespace platform::linux_desktop {

class InstanceAdaptor;

class DBusInstanceBus final : public InstanceBus {
public:
    DBusInstanceBus();
    ~DBusInstanceBus() override;

    bool claim() override;
    bool claimWaiting(int timeoutMs) override;
    void release() override;
    bool available() const override;
    std::optional<Pid> runningInstance() const override;
    bool handOverLinks(const std::vector<std::string>& links) override;
    void serve(InstanceHandlers handlers) override;

private:
    bool owned_ = false;
    std::unique_ptr<QObject> object_;
};

}  // namespace platform::linux_desktop
