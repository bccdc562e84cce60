/*
 * Builds a snapshot of the network from two sources: the kernel's interface list, and
 * NetworkManager's active connections read property by property over the system bus. Each read()
 * asks again and keeps nothing between calls. Change signals carry no data to the watchers; they
 * only pass through the shared relay, so a watcher calls read() to learn what is new. The bus
 * signals are connected on the first watch().
 */
#include "platform/linux/NetworkManagerNetwork.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <algorithm>

#include "platform/linux/SystemBusWatch.h"

namespace platform::linux_desktop {

namespace {

const QString kNM = QStringLiteral("org.freedesktop.NetworkManager");
const QString kNMPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kActive = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString kAccessPoint = QStringLiteral("org.freedesktop.NetworkManager.AccessPoint");
const QString kIp4 = QStringLiteral("org.freedesktop.NetworkManager.IP4Config");
const QString kIp6 = QStringLiteral("org.freedesktop.NetworkManager.IP6Config");
constexpr uint kActivated = 2;  // NM_ACTIVE_CONNECTION_STATE_ACTIVATED

// Qt can deliver the array still packed in a QDBusArgument, which has to be unpacked by cast, or
// already as a list; both forms are accepted.
QList<QDBusObjectPath> objectPaths(const QVariant& v) {
    if (v.canConvert<QDBusArgument>()) return qdbus_cast<QList<QDBusObjectPath>>(v.value<QDBusArgument>());
    return v.value<QList<QDBusObjectPath>>();
}

QString pathOf(const QVariant& v) { return v.value<QDBusObjectPath>().path(); }

// D-Bus has no null object path, so NetworkManager sends "/" where there is no object. An empty
// path comes from a property that is missing.
bool isObject(const QString& path) { return !path.isEmpty() && path != QLatin1String("/"); }

std::string ipv4Text(quint32 networkOrder) {
    char buffer[INET_ADDRSTRLEN] = {};
    in_addr a{networkOrder};
    return inet_ntop(AF_INET, &a, buffer, sizeof buffer) ? buffer : "";
}

// The length check protects the copy below, which writes straight into the 16 bytes of in6_addr.
std::string ipv6Text(const QByteArray& bytes) {
    if (bytes.size() != 16) return {};
    char buffer[INET6_ADDRSTRLEN] = {};
    in6_addr a{};
    std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(&a));
    return inet_ntop(AF_INET6, &a, buffer, sizeof buffer) ? buffer : "";
}

// Addresses and name servers of one IP configuration object.
void readConfig(const QString& path, const QString& interface, NetworkConnection& c) {
    // A connection without this IP version has no configuration object, and c then stays as it
    // was.
    if (!isObject(path)) return;
    auto p = systemProperties(kNM, path, interface);
    for (auto& m : listOfMaps(p.value(QStringLiteral("AddressData"))))
        c.addresses.push_back(m.value(QStringLiteral("address")).toString().toStdString());
    auto data = listOfMaps(p.value(QStringLiteral("NameserverData")));
    for (auto& m : data) c.dnsServers.push_back(m.value(QStringLiteral("address")).toString().toStdString());
    // Nameservers is the fallback for when NameserverData is missing or empty. Reading both would
    // list the same servers twice.
    if (!data.isEmpty() || !p.contains(QStringLiteral("Nameservers"))) return;
    auto servers = p.value(QStringLiteral("Nameservers"));
    // The fallback property differs by version: one 32-bit number per IPv4 server, one byte array
    // per IPv6 server.
    if (interface == kIp4) {
        for (auto n : qdbus_cast<QList<uint>>(servers.value<QDBusArgument>())) c.dnsServers.push_back(ipv4Text(n));
    } else {
        for (auto& b : qdbus_cast<QList<QByteArray>>(servers.value<QDBusArgument>())) c.dnsServers.push_back(ipv6Text(b));
    }
}

}  // namespace

// getifaddrs gives one entry per address, so entries with the same name are merged into one
// interface, in the order first seen. On failure the list is empty.
std::vector<NetworkInterface> interfaceAddresses() {
    std::vector<NetworkInterface> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (auto* a = list; a; a = a->ifa_next) {
        if (!a->ifa_name) continue;
        auto it = std::ranges::find_if(out, [&](auto& i) { return i.name == a->ifa_name; });
        if (it == out.end()) {
            out.push_back({a->ifa_name, {}, {}});
            // push_back may move the vector's storage, so the iterator is taken again before it is
            // used below.
            it = out.end() - 1;
        }
        // An interface that is down or has no address stays in the list with empty address lists.
        // The null test must come before sa_family is read.
        if (!a->ifa_addr || !(a->ifa_flags & IFF_UP)) continue;
        char buffer[INET6_ADDRSTRLEN] = {};
        if (a->ifa_addr->sa_family == AF_INET) {
            auto* sin = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
            if (inet_ntop(AF_INET, &sin->sin_addr, buffer, sizeof buffer)) it->ipv4.push_back(buffer);
        } else if (a->ifa_addr->sa_family == AF_INET6) {
            auto* sin6 = reinterpret_cast<sockaddr_in6*>(a->ifa_addr);
            if (inet_ntop(AF_INET6, &sin6->sin6_addr, buffer, sizeof buffer)) it->ipv6.push_back(buffer);
        }
    }
    freeifaddrs(list);
    return out;
}

NetworkManagerNetwork::NetworkManagerNetwork() : relay_(std::make_unique<BusChangeRelay>()) {}
NetworkManagerNetwork::~NetworkManagerNetwork() = default;

// The result always holds a value. If the active connections cannot be read, the state returns
// with its interfaces and an empty connection list.
std::optional<NetworkState> NetworkManagerNetwork::read() const {
    NetworkState state;
    state.interfaces = interfaceAddresses();
    auto active = systemProperty(kNM, kNMPath, kNM, QStringLiteral("ActiveConnections"));
    if (!active) return state;
    for (auto& path : objectPaths(*active)) {
        auto p = systemProperties(kNM, path.path(), kActive);
        // Skips connections still coming up or going down. A connection that vanished since the
        // list was read has no State, which converts to 0 and is skipped as well.
        if (p.value(QStringLiteral("State")).toUInt() != kActivated) continue;
        NetworkConnection c;
        c.name = p.value(QStringLiteral("Id")).toString().toStdString();
        c.type = p.value(QStringLiteral("Type")).toString().toStdString();
        // WireGuard has its own connection type, so it is counted as a VPN by type even if the Vpn
        // property is false.
        c.vpn = p.value(QStringLiteral("Vpn")).toBool() || c.type == "vpn" || c.type == "wireguard";
        if (c.type == "802-11-wireless") {
            auto ap = pathOf(p.value(QStringLiteral("SpecificObject")));
            // For a Wi-Fi connection the specific object is its access point. Without one, or if
            // its Ssid cannot be read, wifiName stays empty and the connection is still reported.
            if (isObject(ap))
                if (auto ssid = systemProperty(kNM, ap, kAccessPoint, QStringLiteral("Ssid")))
                    c.wifiName = QString::fromUtf8(ssid->toByteArray()).toStdString();
        }
        // Both calls append to the same lists, so IPv4 addresses and servers come before the IPv6
        // ones.
        readConfig(pathOf(p.value(QStringLiteral("Ip4Config"))), kIp4, c);
        readConfig(pathOf(p.value(QStringLiteral("Ip6Config"))), kIp6, c);
        state.connections.push_back(std::move(c));
    }
    return state;
}

// The signals are connected once and shared by all watchers. The empty path in some connects
// matches every object of the service, so connections that appear later are covered too.
ChangeWatch::Token NetworkManagerNetwork::watch(std::function<void()> changed) {
    if (!connected_) {
        auto bus = QDBusConnection::systemBus();
        // The manager announces its own changes; connections and IP configurations announce
        // theirs through the standard properties signal.
        connected_ = bus.connect(kNM, QString(), kNM, QStringLiteral("PropertiesChanged"), relay_.get(),
                                 SLOT(changed()));
        bus.connect(kNM, QString(), QStringLiteral("org.freedesktop.DBus.Properties"),
                    QStringLiteral("PropertiesChanged"), relay_.get(), SLOT(changed()));
        bus.connect(kNM, kNMPath, kNM, QStringLiteral("StateChanged"), relay_.get(), SLOT(changed()));
        bus.connect(kNM, QString(), kActive, QStringLiteral("StateChanged"), relay_.get(), SLOT(changed()));
    }
    // Token 0 means that nothing was registered. connected_ is then still false, so the next
    // watch() tries the bus again.
    return connected_ ? relay_->add(std::move(changed)) : 0;
}

void NetworkManagerNetwork::unwatch(Token token) { relay_->remove(token); }

}  // namespace platform::linux_desktop
