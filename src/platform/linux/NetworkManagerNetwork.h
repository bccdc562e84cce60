#pragma once
// The network from NetworkManager on the system D-Bus (active connections with their kind,
// Wi-Fi network name, addresses and DNS servers) and the addresses of every interface from
// the kernel. Without NetworkManager only the interfaces are known.
#include <memory>

#include "platform/Network.h"

namespace platform::linux_desktop {

class BusChangeRelay;

class NetworkManagerNetwork final : public Network {
public:
    NetworkManagerNetwork();
    ~NetworkManagerNetwork() override;
    std::optional<NetworkState> read() const override;
    Token watch(std::function<void()> changed) override;
    void unwatch(Token token) override;

private:
    std::unique_ptr<BusChangeRelay> relay_;
    bool connected_ = false;
};

// The kernel's view: every interface with its IPv4 and IPv6 addresses.
std::vector<NetworkInterface> interfaceAddresses();

}  // namespace platform::linux_desktop
