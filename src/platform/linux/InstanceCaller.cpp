#include "platform/linux/InstanceCaller.h"

#include <dbus/dbus.h>
#include <unistd.h>

#include <cstdint>

#include "base/Paths.h"
#include "base/Utf8.h"

namespace platform::linux_desktop {

namespace {
constexpr const char* kInstancePath = "/com/corvantis/larkspin";
constexpr const char* kInstanceInterface = "com.corvantis.larkspin.Instance";
// As the toolkit's side waits: a running instance answers at once; one that is stopped or
// stuck must not hold up the start that hands it links.
constexpr int kCallerHandOverTimeoutMs = 5000;
constexpr int kBusTimeoutMs = 5000;

// libdbus refuses (and may abort on) text that is not UTF-8: each malformed sequence, and
// each NUL, becomes U+FFFD, as the toolkit's side converts it.
std::string validUtf8(const std::string& text) {
    if (dbus_validate_utf8(text.c_str(), nullptr) && text.find('\0') == std::string::npos) return text;
    std::string out;
    std::string_view rest = text;
    while (!rest.empty()) {
        auto [length, cp] = base::decodeUtf8(rest);
        if (cp && *cp != 0)
            out += rest.substr(0, length);
        else
            out += "\xEF\xBF\xBD";
        rest.remove_prefix(length);
    }
    return out;
}
}  // namespace

InstanceCaller::InstanceCaller() = default;

InstanceCaller::~InstanceCaller() {
    if (!bus_) return;
    dbus_connection_close(bus_);
    dbus_connection_unref(bus_);
}

DBusConnection* InstanceCaller::bus() const {
    if (tried_) return bus_;
    tried_ = true;
    DBusError error;
    dbus_error_init(&error);
    // A private connection: closing it at the end is ours to do, and losing the bus must
    // not end the process.
    bus_ = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    dbus_error_free(&error);
    if (bus_) dbus_connection_set_exit_on_disconnect(bus_, FALSE);
    return bus_;
}

bool InstanceCaller::available() const { return bus() != nullptr; }

std::optional<Pid> InstanceCaller::runningInstance() const {
    auto* c = bus();
    if (!c) return std::nullopt;
    auto* call = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS,
                                              "GetConnectionUnixProcessID");
    if (!call) return std::nullopt;
    const char* name = base::kBundleIdentifier;
    dbus_message_append_args(call, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    DBusError error;
    dbus_error_init(&error);
    auto* reply = dbus_connection_send_with_reply_and_block(c, call, kBusTimeoutMs, &error);
    dbus_message_unref(call);
    std::optional<Pid> pid;
    dbus_uint32_t value = 0;
    if (reply && dbus_message_get_args(reply, &error, DBUS_TYPE_UINT32, &value, DBUS_TYPE_INVALID) &&
        static_cast<Pid>(value) != ::getpid())
        pid = static_cast<Pid>(value);
    if (reply) dbus_message_unref(reply);
    dbus_error_free(&error);
    return pid;
}

bool InstanceCaller::handOverLinks(const std::vector<std::string>& links) {
    auto* c = bus();
    if (!c) return false;
    auto* call = dbus_message_new_method_call(base::kBundleIdentifier, kInstancePath, kInstanceInterface, "OpenLinks");
    if (!call) return false;
    DBusMessageIter args, list;
    dbus_message_iter_init_append(call, &args);
    bool built = dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING, &list);
    for (auto& link : links) {
        if (!built) break;
        auto text = validUtf8(link);
        const char* value = text.c_str();
        built = dbus_message_iter_append_basic(&list, DBUS_TYPE_STRING, &value);
    }
    built = built && dbus_message_iter_close_container(&args, &list);
    if (!built) {
        dbus_message_unref(call);
        return false;
    }
    DBusError error;
    dbus_error_init(&error);
    auto* reply = dbus_connection_send_with_reply_and_block(c, call, kCallerHandOverTimeoutMs, &error);
    dbus_message_unref(call);
    dbus_error_free(&error);
    if (!reply) return false;
    dbus_message_unref(reply);
    return true;
}

}  // namespace platform::linux_desktop
