// A monitor on a made-up I2C bus, for programs run with this library in LD_PRELOAD: opening
// /dev/i2c-N (N from BRISKLET_FAKE_I2C_BUS) gives a descriptor whose ioctl, read and write
// calls are answered here as the kernel's i2c-dev node and a DDC/CI monitor would answer them.
// Every other path and descriptor goes to the C library untouched.
//
// The monitor: an EDID at chip 0x50 (its byte offset set by a one-byte write), and at chip 0x37
// the MCCS commands Get VCP Feature, Set VCP Feature, Capabilities and Save Settings, requests
// checked against the standard checksum (destination and source addresses included). Features:
// brightness (0x10) 50 of 100, speaker volume (0x62) 30 of 100, the MCCS version (0xDF) 2.2;
// any other code answers "unsupported". A read with no reply waiting gets the null message.
//
// Environment (read at the first open, again after brisklet_fake_i2c_reset()):
//   BRISKLET_FAKE_I2C_BUS       the bus number; unset: nothing is faked
//   BRISKLET_FAKE_I2C_EDID      a file of 128 bytes to serve instead of the built-in EDID
//   BRISKLET_FAKE_I2C_FEATURES  starting values, "10=50/100,62=30/100"
//   BRISKLET_FAKE_I2C_LOG       a file each transfer is appended to: "w 37: 51 82 01 10 ac"
//   BRISKLET_FAKE_I2C_LOG_CLOCK when set, each line starts with the monotonic clock's
//                               microseconds: "@81234567 w 37: 51 82 01 10 ac"
//   BRISKLET_FAKE_I2C_STATE     a file the values live in, as FEATURES writes them, so that
//                               processes share one monitor: read at every open, written by sets
//   BRISKLET_FAKE_I2C_OPEN_ERROR  read at every open: an errno name (EACCES, EBUSY, ENOENT)
//                                 or number that opening the node fails with
//   BRISKLET_FAKE_I2C_SYSFS     a folder standing in for the root: /sys/class/drm and
//                               /sys/class/i2c-dev are read from FOLDER/sys/class/... instead,
//                               so a whole program finds its connectors in a fixture tree
// Programs that look for nodes by listing /dev (ddcutil) see i2c-N listed there too, and
// stat, access and sysfs's name file agree that it exists.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The C library's own functions, found once.
template <class F>
F next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);
using CloseFn = int (*)(int);
using ReadFn = ssize_t (*)(int, void*, size_t);
using WriteFn = ssize_t (*)(int, const void*, size_t);
using IoctlFn = int (*)(int, unsigned long, ...);
using OpenDirFn = DIR* (*)(const char*);
using ReadDirFn = dirent* (*)(DIR*);
using ReadDir64Fn = dirent64* (*)(DIR*);
using CloseDirFn = int (*)(DIR*);
using StatFn = int (*)(const char*, struct stat*);
using FstatAtFn = int (*)(int, const char*, struct stat*, int);
using AccessFn = int (*)(const char*, int);
using ReadLinkFn = ssize_t (*)(const char*, char*, size_t);
using FopenFn = FILE* (*)(const char*, const char*);

struct Feature {
    std::uint16_t current = 0;
    std::uint16_t maximum = 0;
};

constexpr std::size_t kMaxFds = 4096;
constexpr std::uint8_t kDdcChip = 0x37;
constexpr std::uint8_t kEdidChip = 0x50;

struct Bus {
    std::mutex mutex;
    bool loaded = false;
    int number = -1;
    std::string device;  // "/dev/i2c-77"
    std::string sysfsName;  // "/sys/bus/i2c/devices/i2c-77/name"
    std::vector<std::uint8_t> edid;
    std::map<std::uint8_t, Feature> features;
    std::string capabilities;
    std::string log;
    bool logClock = false;
    std::string state;
    // Per open descriptor: the chip chosen with I2C_SLAVE (-1: none yet).
    int chip[kMaxFds];
    std::uint8_t edidOffset = 0;
    std::vector<std::uint8_t> reply;  // the monitor's answer to the last request, until read
    std::map<DIR*, bool> devListings;  // listings of /dev, true once i2c-N was handed out
    dirent extraEntry{};
    dirent64 extraEntry64{};
};

std::atomic<bool> gOpen[kMaxFds];  // descriptors that are the fake node

Bus& bus() {
    static Bus* b = new Bus();  // never destroyed: calls may arrive during exit
    return *b;
}

std::uint8_t xorOf(std::uint8_t seed, const std::uint8_t* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) seed ^= bytes[i];
    return seed;
}

std::vector<std::uint8_t> builtInEdid() {
    std::vector<std::uint8_t> e(128, 0);
    const std::uint8_t header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::memcpy(e.data(), header, 8);
    e[8] = 0x0A;  // "BRK"
    e[9] = 0x4B;
    e[10] = 0x34;  // model 0x1234
    e[11] = 0x12;
    e[12] = 0xEE;  // serial 0xC0FFEE
    e[13] = 0xFF;
    e[14] = 0xC0;
    e[16] = 1;  // week, year 2022
    e[17] = 32;
    e[18] = 1;
    e[19] = 4;
    e[20] = 0xA5;  // digital, 8 bits a colour, DisplayPort
    e[21] = 60;
    e[22] = 34;
    // A monitor name descriptor.
    const char name[] = "Fake Monitor";
    std::uint8_t head[] = {0, 0, 0, 0xFC, 0};
    std::memcpy(&e[72], head, 5);
    std::memset(&e[77], 0x20, 13);
    std::memcpy(&e[77], name, sizeof(name) - 1);
    e[77 + sizeof(name) - 1] = 0x0A;
    std::uint8_t sum = 0;
    for (int i = 0; i < 127; ++i) sum = std::uint8_t(sum + e[i]);
    e[127] = std::uint8_t(0x100 - sum);
    return e;
}

std::vector<std::uint8_t> fileBytes(const char* path) {
    std::vector<std::uint8_t> bytes;
    int fd = next<OpenFn>("open")(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    std::uint8_t buffer[512];
    auto readFn = next<ReadFn>("read");
    for (ssize_t n; (n = readFn(fd, buffer, sizeof buffer)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    next<CloseFn>("close")(fd);
    return bytes;
}

// "10=50/100,62=30/100"
void parseFeatures(Bus& b, const char* text) {
    while (text && *text) {
        char* end = nullptr;
        unsigned long code = std::strtoul(text, &end, 16);
        if (*end != '=') return;
        unsigned long current = std::strtoul(end + 1, &end, 10);
        if (*end != '/') return;
        unsigned long maximum = std::strtoul(end + 1, &end, 10);
        b.features[std::uint8_t(code)] = {std::uint16_t(current), std::uint16_t(maximum)};
        text = *end == ',' ? end + 1 : end;
    }
}

// Under the lock.
void load(Bus& b) {
    if (b.loaded) return;
    b.loaded = true;
    const char* number = std::getenv("BRISKLET_FAKE_I2C_BUS");
    b.number = number && *number ? std::atoi(number) : -1;
    if (b.number < 0) return;
    b.device = "/dev/i2c-" + std::to_string(b.number);
    b.sysfsName = "/sys/bus/i2c/devices/i2c-" + std::to_string(b.number) + "/name";
    b.edid.clear();
    if (const char* path = std::getenv("BRISKLET_FAKE_I2C_EDID")) b.edid = fileBytes(path);
    if (b.edid.size() < 128) b.edid = builtInEdid();
    b.edid.resize(128);
    b.features = {{0x10, {50, 100}}, {0x62, {30, 100}}, {0xDF, {0x0202, 0xFFFF}}};
    parseFeatures(b, std::getenv("BRISKLET_FAKE_I2C_FEATURES"));
    b.capabilities = "(prot(monitor)type(lcd)model(Fake Monitor)cmds(01 02 03 0C E3 F3)vcp(10 62)mccs_ver(2.2))";
    const char* log = std::getenv("BRISKLET_FAKE_I2C_LOG");
    b.log = log ? log : "";
    const char* clock = std::getenv("BRISKLET_FAKE_I2C_LOG_CLOCK");
    b.logClock = clock && *clock;
    const char* state = std::getenv("BRISKLET_FAKE_I2C_STATE");
    b.state = state ? state : "";
    b.reply.clear();
    b.edidOffset = 0;
    std::snprintf(b.extraEntry.d_name, sizeof b.extraEntry.d_name, "i2c-%d", b.number);
    std::snprintf(b.extraEntry64.d_name, sizeof b.extraEntry64.d_name, "i2c-%d", b.number);
    b.extraEntry.d_type = b.extraEntry64.d_type = DT_CHR;
    b.extraEntry.d_ino = b.extraEntry64.d_ino = 0x7FFF0000u + unsigned(b.number);
    b.extraEntry.d_reclen = sizeof b.extraEntry;
    b.extraEntry64.d_reclen = sizeof b.extraEntry64;
}

bool isDevice(Bus& b, const char* path) {
    std::lock_guard lock(b.mutex);
    load(b);
    return b.number >= 0 && path && b.device == path;
}

void logTransfer(Bus& b, char kind, int chip, const std::uint8_t* bytes, std::size_t n) {
    if (b.log.empty()) return;
    std::string line;
    if (b.logClock) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "@%lld ", static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000);
        line += stamp;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "%c %02x:", kind, chip);
    line += hex;
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(hex, sizeof hex, " %02x", bytes[i]);
        line += hex;
    }
    line += '\n';
    int fd = next<OpenFn>("open")(b.log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    [[maybe_unused]] auto written = next<WriteFn>("write")(fd, line.data(), line.size());
    next<CloseFn>("close")(fd);
}

// Under the lock: the values another process may have set.
void readState(Bus& b) {
    if (b.state.empty()) return;
    auto text = fileBytes(b.state.c_str());
    if (text.empty()) return;
    text.push_back(0);
    parseFeatures(b, reinterpret_cast<const char*>(text.data()));
}

void writeState(Bus& b) {
    if (b.state.empty()) return;
    std::string text;
    char hex[32];
    for (auto& [code, f] : b.features) {
        std::snprintf(hex, sizeof hex, "%s%02x=%u/%u", text.empty() ? "" : ",", code, f.current, f.maximum);
        text += hex;
    }
    std::string temporary = b.state + ".new";
    int fd = next<OpenFn>("open")(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    [[maybe_unused]] auto written = next<WriteFn>("write")(fd, text.data(), text.size());
    next<CloseFn>("close")(fd);
    std::rename(temporary.c_str(), b.state.c_str());
}

// What the monitor makes of a request written to chip 0x37 (the source address first).
void request(Bus& b, const std::uint8_t* w, std::size_t n) {
    b.reply.clear();
    if (n < 3 || w[0] != 0x51 || !(w[1] & 0x80)) return;
    std::size_t length = w[1] & 0x7F;
    if (n < length + 3 || xorOf(0x6E, w, length + 2) != w[length + 2]) return;  // ignored, as monitors do
    const std::uint8_t* m = w + 2;
    auto finish = [&](std::vector<std::uint8_t> r) {
        r.push_back(xorOf(0x50, r.data(), r.size()));
        b.reply = std::move(r);
    };
    if (length == 2 && m[0] == 0x01) {
        auto f = b.features.find(m[1]);
        bool known = f != b.features.end();
        Feature v = known ? f->second : Feature{};
        finish({0x6E, 0x88, 0x02, std::uint8_t(known ? 0x00 : 0x01), m[1], 0x00, std::uint8_t(v.maximum >> 8),
                std::uint8_t(v.maximum), std::uint8_t(v.current >> 8), std::uint8_t(v.current)});
    } else if (length == 4 && m[0] == 0x03) {
        if (auto f = b.features.find(m[1]); f != b.features.end() && m[1] != 0xDF) {
            unsigned value = unsigned(m[2]) << 8 | m[3];
            f->second.current = std::uint16_t(value > f->second.maximum ? f->second.maximum : value);
            writeState(b);
        }
    } else if (length == 3 && m[0] == 0xF3) {
        std::size_t offset = std::size_t(m[1]) << 8 | m[2];
        std::size_t left = offset < b.capabilities.size() ? b.capabilities.size() - offset : 0;
        std::size_t chunk = left < 32 ? left : 32;
        std::vector<std::uint8_t> r{0x6E, std::uint8_t(0x80 | (3 + chunk)), 0xE3, m[1], m[2]};
        r.insert(r.end(), b.capabilities.begin() + std::ptrdiff_t(offset),
                 b.capabilities.begin() + std::ptrdiff_t(offset + chunk));
        finish(std::move(r));
    }
}

// One write on the bus to `chip`; false: nobody acknowledged it.
bool busWrite(Bus& b, int chip, const std::uint8_t* w, std::size_t n) {
    logTransfer(b, 'w', chip, w, n);
    if (chip == kEdidChip) {
        if (n > 0) b.edidOffset = w[0];
        return true;
    }
    if (chip != kDdcChip) return false;
    request(b, w, n);
    return true;
}

bool busRead(Bus& b, int chip, std::uint8_t* r, std::size_t n) {
    if (chip == kEdidChip) {
        for (std::size_t i = 0; i < n; ++i) r[i] = b.edid[(b.edidOffset + i) % 128];
        b.edidOffset = std::uint8_t(b.edidOffset + n);
    } else if (chip == kDdcChip) {
        static const std::vector<std::uint8_t> kNull{0x6E, 0x80, 0xBE};
        const auto& reply = b.reply.empty() ? kNull : b.reply;
        for (std::size_t i = 0; i < n; ++i) r[i] = i < reply.size() ? reply[i] : 0x00;
        b.reply.clear();
    } else {
        return false;
    }
    logTransfer(b, 'r', chip, r, n);
    return true;
}

int openError() {
    const char* e = std::getenv("BRISKLET_FAKE_I2C_OPEN_ERROR");
    if (!e || !*e) return 0;
    static const std::map<std::string, int> names{{"EACCES", EACCES}, {"EPERM", EPERM}, {"ENOENT", ENOENT},
                                                  {"EBUSY", EBUSY},   {"ENXIO", ENXIO}, {"EIO", EIO}};
    if (auto it = names.find(e); it != names.end()) return it->second;
    int n = std::atoi(e);
    return n > 0 ? n : EIO;
}

int openDevice(int flags) {
    if (int e = openError()) {
        errno = e;
        return -1;
    }
    // A real descriptor keeps the number unique and closes as any other.
    int fd = next<OpenFn>("open")("/dev/null", O_RDWR | (flags & O_CLOEXEC));
    if (fd < 0) return fd;
    if (std::size_t(fd) >= kMaxFds) {
        next<CloseFn>("close")(fd);
        errno = EMFILE;
        return -1;
    }
    Bus& b = bus();
    std::lock_guard lock(b.mutex);
    b.chip[fd] = -1;
    readState(b);
    gOpen[fd].store(true);
    return fd;
}

bool fake(int fd) { return fd >= 0 && std::size_t(fd) < kMaxFds && gOpen[fd].load(std::memory_order_relaxed); }

// The fixture's copy of a sysfs path the monitors are looked up under, or the path itself.
// The root is read once: a program's environment does not change its mind about it.
class SysfsPath {
public:
    explicit SysfsPath(const char* path) : path_(path) {
        static const std::string root = [] {
            const char* r = std::getenv("BRISKLET_FAKE_I2C_SYSFS");
            return std::string(r ? r : "");
        }();
        if (root.empty() || !path) return;
        for (std::string_view prefix : {"/sys/class/drm", "/sys/class/i2c-dev"}) {
            std::string_view p(path);
            if (p.starts_with(prefix) && (p.size() == prefix.size() || p[prefix.size()] == '/')) {
                moved_ = root + path;
                path_ = moved_.c_str();
                return;
            }
        }
    }
    SysfsPath(const SysfsPath&) = delete;
    SysfsPath& operator=(const SysfsPath&) = delete;
    operator const char*() const { return path_; }

private:
    const char* path_;
    std::string moved_;
};

int devIoctl(int fd, unsigned long request, void* arg) {
    Bus& b = bus();
    std::lock_guard lock(b.mutex);
    switch (request) {
    case I2C_SLAVE:
    case I2C_SLAVE_FORCE: {
        auto address = reinterpret_cast<unsigned long>(arg);
        if (address > 0x7F) {
            errno = EINVAL;
            return -1;
        }
        b.chip[fd] = int(address);
        return 0;
    }
    case I2C_TIMEOUT:
    case I2C_RETRIES:
    case I2C_TENBIT:
    case I2C_PEC:
        return 0;
    case I2C_FUNCS:
        *static_cast<unsigned long*>(arg) = I2C_FUNC_I2C | I2C_FUNC_SMBUS_EMUL;
        return 0;
    case I2C_RDWR: {
        auto* data = static_cast<i2c_rdwr_ioctl_data*>(arg);
        for (unsigned i = 0; i < data->nmsgs; ++i) {
            auto& m = data->msgs[i];
            bool ok = (m.flags & I2C_M_RD) ? busRead(b, m.addr, m.buf, m.len) : busWrite(b, m.addr, m.buf, m.len);
            if (!ok) {
                errno = ENXIO;
                return -1;
            }
        }
        return int(data->nmsgs);
    }
    default:
        errno = ENOTTY;
        return -1;
    }
}

int openWith(const char* original, int flags, mode_t mode, int dirfd, bool at) {
    if (original && (dirfd == AT_FDCWD || original[0] == '/') && isDevice(bus(), original)) return openDevice(flags);
    SysfsPath path(original);  // a relative path is never one of the redirected ones
    if (at) return next<OpenAtFn>("openat")(dirfd, path, flags, mode);
    return next<OpenFn>("open")(path, flags, mode);
}

// The name file the kernel gives every adapter, for programs that ask.
int openSysfsName(const char* path, int flags, mode_t mode, int dirfd, bool at) {
    Bus& b = bus();
    {
        std::lock_guard lock(b.mutex);
        load(b);
    }
    if (b.number >= 0 && path && b.sysfsName == path) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
        const char text[] = "Fake DDC bus\n";
        [[maybe_unused]] auto w = next<WriteFn>("write")(fds[1], text, sizeof text - 1);
        next<CloseFn>("close")(fds[1]);
        return fds[0];
    }
    return openWith(path, flags, mode, dirfd, at);
}

mode_t modeOf(int flags, va_list ap) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(ap, int)) : 0;
}

void fillStat(Bus& b, struct stat* st) {
    std::memset(st, 0, sizeof *st);
    st->st_mode = S_IFCHR | 0660;
    st->st_rdev = makedev(89, unsigned(b.number));
    st->st_ino = 0x7FFF0000u + unsigned(b.number);
    st->st_nlink = 1;
    st->st_blksize = 4096;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void brisklet_fake_i2c_reset() {
    Bus& b = bus();
    std::lock_guard lock(b.mutex);
    b.loaded = false;
    load(b);
}

__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    mode_t mode = modeOf(flags, ap);
    va_end(ap);
    return openSysfsName(path, flags, mode, AT_FDCWD, false);
}

__attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    mode_t mode = modeOf(flags, ap);
    va_end(ap);
    return openSysfsName(path, flags, mode, AT_FDCWD, false);
}

__attribute__((visibility("default"))) int __open_2(const char* path, int flags) {
    return openSysfsName(path, flags, 0, AT_FDCWD, false);
}

__attribute__((visibility("default"))) int __open64_2(const char* path, int flags) {
    return openSysfsName(path, flags, 0, AT_FDCWD, false);
}

__attribute__((visibility("default"))) int openat(int dirfd, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    mode_t mode = modeOf(flags, ap);
    va_end(ap);
    return openSysfsName(path, flags, mode, dirfd, true);
}

__attribute__((visibility("default"))) int openat64(int dirfd, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    mode_t mode = modeOf(flags, ap);
    va_end(ap);
    return openSysfsName(path, flags, mode, dirfd, true);
}

__attribute__((visibility("default"))) int __openat_2(int dirfd, const char* path, int flags) {
    return openSysfsName(path, flags, 0, dirfd, true);
}

__attribute__((visibility("default"))) int close(int fd) {
    static auto real = next<CloseFn>("close");
    if (fake(fd)) gOpen[fd].store(false);
    return real(fd);
}

__attribute__((visibility("default"))) ssize_t read(int fd, void* buffer, size_t size) {
    static auto real = next<ReadFn>("read");
    if (!fake(fd)) return real(fd, buffer, size);
    Bus& b = bus();
    std::lock_guard lock(b.mutex);
    if (!busRead(b, b.chip[fd], static_cast<std::uint8_t*>(buffer), size)) {
        errno = ENXIO;
        return -1;
    }
    return ssize_t(size);
}

__attribute__((visibility("default"))) ssize_t __read_chk(int fd, void* buffer, size_t size, size_t) {
    return read(fd, buffer, size);
}

__attribute__((visibility("default"))) ssize_t write(int fd, const void* buffer, size_t size) {
    static auto real = next<WriteFn>("write");
    if (!fake(fd)) return real(fd, buffer, size);
    Bus& b = bus();
    std::lock_guard lock(b.mutex);
    if (!busWrite(b, b.chip[fd], static_cast<const std::uint8_t*>(buffer), size)) {
        errno = ENXIO;
        return -1;
    }
    return ssize_t(size);
}

__attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) {
    static auto real = next<IoctlFn>("ioctl");
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    if (!fake(fd)) return real(fd, request, arg);
    return devIoctl(fd, request, arg);
}

// Listing /dev shows the node.
__attribute__((visibility("default"))) DIR* opendir(const char* path) {
    static auto real = next<OpenDirFn>("opendir");
    DIR* d = real(SysfsPath(path));
    if (!d) return d;
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    Bus& b = bus();
    std::lock_guard lock(b.mutex);
    load(b);
    if (b.number >= 0 && p == "/dev") b.devListings[d] = false;
    return d;
}

__attribute__((visibility("default"))) dirent* readdir(DIR* d) {
    static auto real = next<ReadDirFn>("readdir");
    dirent* e = real(d);
    if (e) return e;
    Bus& b = bus();
    std::lock_guard lock(b.mutex);
    auto it = b.devListings.find(d);
    if (it == b.devListings.end() || it->second) return e;
    it->second = true;
    return &b.extraEntry;
}

__attribute__((visibility("default"))) dirent64* readdir64(DIR* d) {
    static auto real = next<ReadDir64Fn>("readdir64");
    dirent64* e = real(d);
    if (e) return e;
    Bus& b = bus();
    std::lock_guard lock(b.mutex);
    auto it = b.devListings.find(d);
    if (it == b.devListings.end() || it->second) return e;
    it->second = true;
    return &b.extraEntry64;
}

__attribute__((visibility("default"))) int closedir(DIR* d) {
    static auto real = next<CloseDirFn>("closedir");
    {
        Bus& b = bus();
        std::lock_guard lock(b.mutex);
        b.devListings.erase(d);
    }
    return real(d);
}

__attribute__((visibility("default"))) int stat(const char* path, struct stat* st) {
    static auto real = next<StatFn>("stat");
    if (isDevice(bus(), path)) {
        fillStat(bus(), st);
        return 0;
    }
    return real(SysfsPath(path), st);
}

__attribute__((visibility("default"))) int lstat(const char* path, struct stat* st) {
    static auto real = next<StatFn>("lstat");
    if (isDevice(bus(), path)) {
        fillStat(bus(), st);
        return 0;
    }
    return real(SysfsPath(path), st);
}

__attribute__((visibility("default"))) int fstatat(int dirfd, const char* path, struct stat* st, int flags) {
    static auto real = next<FstatAtFn>("fstatat");
    if ((dirfd == AT_FDCWD || path[0] == '/') && isDevice(bus(), path)) {
        fillStat(bus(), st);
        return 0;
    }
    return real(dirfd, SysfsPath(path), st, flags);
}

__attribute__((visibility("default"))) int access(const char* path, int mode) {
    static auto real = next<AccessFn>("access");
    if (isDevice(bus(), path)) {
        if (int e = openError()) {
            errno = e;
            return -1;
        }
        return 0;
    }
    return real(SysfsPath(path), mode);
}

__attribute__((visibility("default"))) ssize_t readlink(const char* path, char* buffer, size_t size) {
    static auto real = next<ReadLinkFn>("readlink");
    return real(SysfsPath(path), buffer, size);
}

__attribute__((visibility("default"))) FILE* fopen(const char* path, const char* mode) {
    static auto real = next<FopenFn>("fopen");
    return real(SysfsPath(path), mode);
}

__attribute__((visibility("default"))) FILE* fopen64(const char* path, const char* mode) {
    static auto real = next<FopenFn>("fopen64");
    return real(SysfsPath(path), mode);
}

}  // extern "C"
