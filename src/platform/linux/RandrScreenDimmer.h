#pragma once
// Darkening through the RandR colour ramps (gamma) of the CRTCs that show each output. The
// ramp read before an output's first darkening, with the ramp put in its place, is kept in a
// file (under $XDG_RUNTIME_DIR, which ends with the session as the ramps do), so the next
// start can tell a ramp a killed run left from one another program set since.
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <filesystem>
#include <map>
#include <optional>

#include "platform/ScreenDimmer.h"

namespace platform::linux_desktop {

struct GammaRamp {
    std::vector<std::uint16_t> red, green, blue;
    friend bool operator==(const GammaRamp&, const GammaRamp&) = default;
};

// An output's ramp before the first darkening, and the one put in its place.
struct KeptRamp {
    GammaRamp original, ours;
    friend bool operator==(const KeptRamp&, const KeptRamp&) = default;
};
using KeptRamps = std::map<std::string, KeptRamp>;  // by connector

// `ramp` with every entry scaled by 1 − percent/100, rounded to the nearest unit.
GammaRamp scaledRamp(const GammaRamp& ramp, double percent);

class RandrScreenDimmer final : public ScreenDimmer {
public:
    // Where the kept ramps go for the default display; empty without $XDG_RUNTIME_DIR.
    static std::filesystem::path defaultKeepFile();

    // An empty `keepFile` keeps nothing outside the process.
    explicit RandrScreenDimmer(std::filesystem::path keepFile = defaultKeepFile());
    // Puts the ramps back, as restoreAll does.
    ~RandrScreenDimmer() override;

    std::vector<DimmableScreen> screens() override;
    bool dim(std::uint32_t screen, double percent) override;
    void restoreAll() override;
    void restoreLeftover() override;

    // For tests: the ramp of the CRTC that shows `connector` now.
    std::optional<GammaRamp> currentRamp(const std::string& connector);
    bool setRamp(const std::string& connector, const GammaRamp& ramp);

private:
    std::optional<xcb_randr_crtc_t> crtcOf(const std::string& connector);
    std::optional<std::string> connectorOf(std::uint32_t output);
    std::optional<GammaRamp> readRamp(xcb_randr_crtc_t crtc);
    bool writeRamp(xcb_randr_crtc_t crtc, const GammaRamp& ramp);
    // Puts `kept.original` back where the ramp is still `kept.ours`.
    void putBack(const std::string& connector, const KeptRamp& kept);
    void save();

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    bool available_ = false;
    std::filesystem::path keepFile_;
    KeptRamps kept_;
};

// The kept ramps in their file form, and back; none for a file that is not one.
std::string encodeKeptRamps(const KeptRamps& kept);
std::optional<KeptRamps> decodeKeptRamps(std::string_view text);

}  // namespace platform::linux_desktop
