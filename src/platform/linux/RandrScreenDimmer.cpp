/*
 * Darkens screens by writing scaled gamma ramps to their CRTCs, and puts the former ramps back.
 * For each darkened connector kept_ holds the ramp found at first and the one written since;
 * save() mirrors that map to the keep file, so a later process can undo what a killed one left.
 * dim() changes one screen, restoreAll() undoes this run's changes and restoreLeftover() those in
 * the file. restoreLeftover() has to come before the first dim(), because save() replaces the file
 * with this run's entries alone.
 */
#include "platform/linux/RandrScreenDimmer.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "base/AtomicFile.h"
#include "base/Log.h"
#include "platform/linux/RandrDisplayOutputs.h"
#include "platform/linux/XcbSession.h"

namespace platform::linux_desktop {

namespace {

constexpr std::string_view kKeepHeader = "larkspin-gamma 1";
// Real CRTCs have 256 to 4096 entries; anything past this is not a ramp file of ours.
constexpr std::size_t kMaxRampSize = 65536;

// Frees an xcb reply at the end of its scope, so the early returns below need no cleanup. It must
// not be copied: both copies would free the same pointer.
template <class T>
struct Freed {
    T* p;
    ~Freed() { std::free(p); }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// One line per channel: 0, 300 and 65535 become "0 300 65535".
void appendChannel(std::string& out, const std::vector<std::uint16_t>& channel) {
    for (std::size_t i = 0; i < channel.size(); ++i) {
        if (i) out += ' ';
        out += std::to_string(channel[i]);
    }
    out += '\n';
}

// Reads one line into a channel that must arrive empty, and accepts exactly `size` values from 0
// to 65535. Reading stops at the end of the line or at a word that is no number; only the first
// sets eof, so "0 300 x" is refused.
bool readChannel(std::istringstream& in, std::size_t size, std::vector<std::uint16_t>& channel) {
    std::string line;
    if (!std::getline(in, line)) return false;
    std::istringstream values(line);
    long v = 0;
    while (values >> v) {
        if (v < 0 || v > 65535 || channel.size() == size) return false;
        channel.push_back(static_cast<std::uint16_t>(v));
    }
    return values.eof() && channel.size() == size;
}

}  // namespace

// With `percent` from 0 to 100 the results stay within 16 bits: 40 gives a factor of 0.6, turning
// 65535 into 39321 and 32768 into 19661 (from 19660.8). At 100 the ramp is all zero.
GammaRamp scaledRamp(const GammaRamp& ramp, double percent) {
    double factor = 1 - percent / 100;
    auto scale = [factor](const std::vector<std::uint16_t>& channel) {
        std::vector<std::uint16_t> out;
        out.reserve(channel.size());
        for (auto v : channel) out.push_back(static_cast<std::uint16_t>(std::lround(v * factor)));
        return out;
    };
    return {scale(ramp.red), scale(ramp.green), scale(ramp.blue)};
}

// After the header each connector has a line such as "eDP-1 256" and six channel lines: red, green
// and blue of the original, then of ours. One size is enough, since readRamp() takes only channels
// of equal length and scaledRamp() keeps the length.
std::string encodeKeptRamps(const KeptRamps& kept) {
    std::string out(kKeepHeader);
    out += '\n';
    for (const auto& [connector, k] : kept) {
        out += connector + ' ' + std::to_string(k.original.red.size()) + '\n';
        for (const auto* ramp : {&k.original, &k.ours})
            for (const auto* channel : {&ramp->red, &ramp->green, &ramp->blue}) appendChannel(out, *channel);
    }
    return out;
}

// All or nothing: one bad line refuses the whole text, so no ramp is restored from a damaged file.
// A header with nothing after it is valid and gives an empty map.
std::optional<KeptRamps> decodeKeptRamps(std::string_view text) {
    std::istringstream in{std::string(text)};
    std::string line;
    if (!std::getline(in, line) || line != kKeepHeader) return std::nullopt;
    KeptRamps out;
    while (std::getline(in, line)) {
        std::istringstream head(line);
        std::string connector;
        std::size_t size = 0;
        std::string rest;
        // The read into `rest` must fail, which refuses a line with a third word.
        if (!(head >> connector >> size) || (head >> rest) || size == 0 || size > kMaxRampSize) return std::nullopt;
        KeptRamp k;
        for (auto* ramp : {&k.original, &k.ours})
            for (auto* channel : {&ramp->red, &ramp->green, &ramp->blue})
                if (!readChannel(in, size, *channel)) return std::nullopt;
        out[connector] = std::move(k);
    }
    return out;
}

std::filesystem::path RandrScreenDimmer::defaultKeepFile() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // The empty path turns keeping off: save() and restoreLeftover() then return at once.
    if (!runtime || *runtime != '/') return {};
    // One file per display: two X servers of one user keep apart.
    std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    // The display's name becomes part of one file name, so a slash or colon must not stay: ":0"
    // becomes "_0" and "localhost:10.0" becomes "localhost_10.0". The cast is needed because
    // isalnum is undefined for negative values.
    for (auto& ch : display)
        if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '.') ch = '_';
    return std::filesystem::path(runtime) / ("larkspin-gamma-" + display);
}

RandrScreenDimmer::RandrScreenDimmer(std::filesystem::path keepFile) : keepFile_(std::move(keepFile)) {
    auto display = connectToDefaultScreen();
    if (!display) return;
    c_ = display->connection;
    root_ = display->root;
    auto* ext = xcb_get_extension_data(c_, &xcb_randr_id);
    if (!ext || !ext->present) return;
    // Per-CRTC ramps came with RandR 1.2.
    Freed<xcb_randr_query_version_reply_t> version{
        xcb_randr_query_version_reply(c_, xcb_randr_query_version(c_, 1, 3), nullptr)};
    available_ = version && (version->major_version > 1 || version->minor_version >= 2);
}

RandrScreenDimmer::~RandrScreenDimmer() {
    // Restoring needs the connection, so it comes before the disconnect.
    restoreAll();
    if (c_) xcb_disconnect(c_);
}

std::vector<DimmableScreen> RandrScreenDimmer::screens() {
    std::vector<DimmableScreen> out;
    if (!available_) return out;
    Freed<xcb_randr_get_screen_resources_current_reply_t> res{xcb_randr_get_screen_resources_current_reply(
        c_, xcb_randr_get_screen_resources_current(c_, root_), nullptr)};
    if (!res) return out;
    Freed<xcb_randr_get_output_primary_reply_t> primary{
        xcb_randr_get_output_primary_reply(c_, xcb_randr_get_output_primary(c_, root_), nullptr)};
    Freed<xcb_intern_atom_reply_t> edidAtom{xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 1, 4, "EDID"), nullptr)};
    auto* outputs = xcb_randr_get_screen_resources_current_outputs(res.p);
    int count = xcb_randr_get_screen_resources_current_outputs_length(res.p);
    for (int i = 0; i < count; ++i) {
        Freed<xcb_randr_get_output_info_reply_t> info{xcb_randr_get_output_info_reply(
            c_, xcb_randr_get_output_info(c_, outputs[i], res->config_timestamp), nullptr)};
        if (!info || info->connection != XCB_RANDR_CONNECTION_CONNECTED || !info->crtc) continue;
        Freed<xcb_randr_get_crtc_info_reply_t> crtc{
            xcb_randr_get_crtc_info_reply(c_, xcb_randr_get_crtc_info(c_, info->crtc, res->config_timestamp), nullptr)};
        if (!crtc || !crtc->width || !crtc->height) continue;
        DimmableScreen s;
        s.id = outputs[i];
        s.connector.assign(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.p)),
                           xcb_randr_get_output_info_name_length(info.p));
        s.frame = {double(crtc->x), double(crtc->y), double(crtc->width), double(crtc->height)};
        s.builtIn = builtInConnector(s.connector);
        if (edidAtom && edidAtom->atom != XCB_ATOM_NONE) {
            Freed<xcb_randr_get_output_property_reply_t> prop{xcb_randr_get_output_property_reply(
                c_, xcb_randr_get_output_property(c_, outputs[i], edidAtom->atom, XCB_ATOM_ANY, 0, 128, 0, 0),
                nullptr)};
            // The EDID is a list of bytes; a property in 16- or 32-bit units is not taken for one.
            if (prop && prop->format == 8) {
                auto* data = xcb_randr_get_output_property_data(prop.p);
                s.edid.assign(data, data + xcb_randr_get_output_property_data_length(prop.p));
            }
        }
        s.name = edidMonitorName(s.edid.data(), s.edid.size());
        if (s.name.empty()) s.name = s.connector;
        // The primary output goes to the front; the others keep the server's order.
        if (primary && primary->output == outputs[i])
            out.insert(out.begin(), std::move(s));
        else
            out.push_back(std::move(s));
    }
    return out;
}

// Callers name a screen by its output id, but kept_ and the file use the connector's name as key;
// dim() translates here. An output that is unplugged or has no CRTC gives nothing.
std::optional<std::string> RandrScreenDimmer::connectorOf(std::uint32_t output) {
    if (!available_) return std::nullopt;
    Freed<xcb_randr_get_output_info_reply_t> info{
        xcb_randr_get_output_info_reply(c_, xcb_randr_get_output_info(c_, output, XCB_CURRENT_TIME), nullptr)};
    if (!info || info->connection != XCB_RANDR_CONNECTION_CONNECTED || !info->crtc) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.p)),
                       xcb_randr_get_output_info_name_length(info.p));
}

// Looked up anew for each use, because a change of the screen arrangement can give a connector
// another CRTC.
std::optional<xcb_randr_crtc_t> RandrScreenDimmer::crtcOf(const std::string& connector) {
    if (!available_) return std::nullopt;
    Freed<xcb_randr_get_screen_resources_current_reply_t> res{xcb_randr_get_screen_resources_current_reply(
        c_, xcb_randr_get_screen_resources_current(c_, root_), nullptr)};
    if (!res) return std::nullopt;
    auto* outputs = xcb_randr_get_screen_resources_current_outputs(res.p);
    int count = xcb_randr_get_screen_resources_current_outputs_length(res.p);
    for (int i = 0; i < count; ++i) {
        Freed<xcb_randr_get_output_info_reply_t> info{xcb_randr_get_output_info_reply(
            c_, xcb_randr_get_output_info(c_, outputs[i], res->config_timestamp), nullptr)};
        if (!info || !info->crtc) continue;
        std::string_view name(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.p)),
                              xcb_randr_get_output_info_name_length(info.p));
        if (name == connector) return info->crtc;
    }
    return std::nullopt;
}

std::optional<GammaRamp> RandrScreenDimmer::readRamp(xcb_randr_crtc_t crtc) {
    Freed<xcb_randr_get_crtc_gamma_reply_t> g{
        xcb_randr_get_crtc_gamma_reply(c_, xcb_randr_get_crtc_gamma(c_, crtc), nullptr)};
    if (!g || g->size == 0) return std::nullopt;
    auto take = [](const std::uint16_t* data, int length) { return std::vector<std::uint16_t>(data, data + length); };
    GammaRamp r{take(xcb_randr_get_crtc_gamma_red(g.p), xcb_randr_get_crtc_gamma_red_length(g.p)),
                take(xcb_randr_get_crtc_gamma_green(g.p), xcb_randr_get_crtc_gamma_green_length(g.p)),
                take(xcb_randr_get_crtc_gamma_blue(g.p), xcb_randr_get_crtc_gamma_blue_length(g.p))};
    // Channels of equal length are what encodeKeptRamps() and writeRamp() rely on.
    if (r.red.size() != g->size || r.green.size() != g->size || r.blue.size() != g->size) return std::nullopt;
    return r;
}

bool RandrScreenDimmer::writeRamp(xcb_randr_crtc_t crtc, const GammaRamp& ramp) {
    auto size = ramp.red.size();
    if (size == 0 || ramp.green.size() != size || ramp.blue.size() != size) return false;
    // The request carries a single size for all three channels. The checked form waits for the
    // server's verdict, so a refusal, such as a size that does not fit the CRTC, comes back as
    // false.
    auto cookie = xcb_randr_set_crtc_gamma_checked(c_, crtc, static_cast<std::uint16_t>(size), ramp.red.data(),
                                                   ramp.green.data(), ramp.blue.data());
    if (auto* error = xcb_request_check(c_, cookie)) {
        std::free(error);
        return false;
    }
    return true;
}

std::optional<GammaRamp> RandrScreenDimmer::currentRamp(const std::string& connector) {
    auto crtc = crtcOf(connector);
    return crtc ? readRamp(*crtc) : std::nullopt;
}

bool RandrScreenDimmer::setRamp(const std::string& connector, const GammaRamp& ramp) {
    auto crtc = crtcOf(connector);
    return crtc && writeRamp(*crtc, ramp);
}

bool RandrScreenDimmer::dim(std::uint32_t screen, double percent) {
    if (!std::isfinite(percent) || percent < 0 || percent > 100) return false;
    auto connector = connectorOf(screen);
    if (!connector) return false;
    auto crtc = crtcOf(*connector);
    if (!crtc) return false;
    auto kept = kept_.find(*connector);
    if (percent == 0) {
        // Nothing was darkened here, so there is nothing to undo and the ramp is not touched.
        if (kept == kept_.end()) return true;
        bool ok = writeRamp(*crtc, kept->second.original);
        kept_.erase(kept);
        save();
        return ok;
    }
    KeptRamp next;
    if (kept != kept_.end()) {
        // A screen already darkened is scaled from its first ramp again, so steps do not multiply:
        // 50 and then 20 leaves 80 percent of the original, not 40.
        next = kept->second;
    } else {
        auto original = readRamp(*crtc);
        if (!original) return false;
        next.original = std::move(*original);
    }
    next.ours = scaledRamp(next.original, percent);
    // Kept before it is set: a kill between the two leaves a copy that still matches nothing.
    kept_[*connector] = next;
    save();
    if (!writeRamp(*crtc, next.ours)) {
        // When the first darkening of a connector fails, no entry for it stays behind.
        if (kept == kept_.end()) kept_.erase(*connector);
        save();
        return false;
    }
    return true;
}

// Writes the original only if the CRTC still shows exactly the ramp set here. If another program
// has set its own since, or the ramp cannot be read, it stays; a connector without a CRTC is
// passed over silently.
void RandrScreenDimmer::putBack(const std::string& connector, const KeptRamp& kept) {
    auto crtc = crtcOf(connector);
    if (!crtc) return;
    auto now = readRamp(*crtc);
    if (now && *now == kept.ours)
        writeRamp(*crtc, kept.original);
    else
        base::log("the colour ramp of {} changed since it was darkened; left as it is", connector);
}

void RandrScreenDimmer::restoreAll() {
    if (kept_.empty()) return;
    for (const auto& [connector, kept] : kept_) putBack(connector, kept);
    kept_.clear();
    if (c_) xcb_flush(c_);
    save();
}

void RandrScreenDimmer::restoreLeftover() {
    if (keepFile_.empty()) return;
    base::FileError error;
    auto text = base::readFile(keepFile_, &error, 16u << 20);
    if (!text) return;
    if (auto left = decodeKeptRamps(*text)) {
        // Connectors this run has darkened itself are skipped: their entry in kept_ decides what
        // is put back later.
        for (const auto& [connector, kept] : *left)
            if (!kept_.contains(connector)) putBack(connector, kept);
    } else {
        base::log("{} is not a file of kept colour ramps; ignored", keepFile_.string());
    }
    if (c_) xcb_flush(c_);
    // Writes the current state over the file just handled; with nothing darkened in this run that
    // removes it, so the next start finds no leftover.
    save();
}

void RandrScreenDimmer::save() {
    if (keepFile_.empty()) return;
    std::error_code ec;
    // No file means nothing to undo. The error code keeps remove() from throwing.
    if (kept_.empty()) {
        std::filesystem::remove(keepFile_, ec);
        return;
    }
    // A failed write is only logged: darkening goes on, but the file does not hold the current
    // ramps.
    if (auto error = base::writePrivateFileAtomically(keepFile_, encodeKeptRamps(kept_)))
        base::log("the colour ramps could not be kept: {}", error->message);
}

}  // namespace platform::linux_desktop
