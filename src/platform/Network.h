#pragma once
// The network as the connection manager sees it: the connections that are up, with their
// kind, Wi-Fi network name, addresses and DNS servers, and the addresses of every network
// interface.
#include <optional>
#include <string>
#include <vector>

#include "platform/ChangeWatch.h"

namespace platform {

struct NetworkConnection {
    std::string name;  // what the user calls it ("Home", "Office VPN")
    std::string type;  // "802-11-wireless", "802-3-ethernet", "vpn", "wireguard", ...
    bool vpn = false;
    std::string wifiName;  // the network name of a Wi-Fi connection
    std::vector<std::string> addresses;
    std::vector<std::string> dnsServers;
    friend bool operator==(const NetworkConnection&, const NetworkConnection&) = default;
};

struct NetworkInterface {
    std::string name;  // "wlan0", "tun0", "ppp0"
    std::vector<std::string> ipv4;
    std::vector<std::string> ipv6;
    friend bool operator==(const NetworkInterface&, const NetworkInterface&) = default;
};

struct NetworkState {
    std::vector<NetworkConnection> connections;  // only those fully connected
    std::vector<NetworkInterface> interfaces;
};

class Network : public ChangeWatch {
public:
    // Nothing when the network state cannot be read at all.
    virtual std::optional<NetworkState> read() const = 0;
};

}  // namespace platform
