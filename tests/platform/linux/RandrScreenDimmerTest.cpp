// Darkening the test display through its colour ramps, putting them back, and a later start
// mending what a killed run left.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/linux/RandrScreenDimmer.h"

namespace {

namespace fs = std::filesystem;
using platform::linux_desktop::decodeKeptRamps;
using platform::linux_desktop::encodeKeptRamps;
using platform::linux_desktop::GammaRamp;
using platform::linux_desktop::KeptRamp;
using platform::linux_desktop::RandrScreenDimmer;
using platform::linux_desktop::scaledRamp;

struct KeepFolder {
    fs::path root;
    KeepFolder() {
        std::string t = (fs::temp_directory_path() / "brisklet-gamma-XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters in place, hence the writable
        // string.
        root = ::mkdtemp(t.data());
    }
    ~KeepFolder() { fs::remove_all(root); }
    // Only names the path: the file is absent until a dimmer writes it, which the tests rely on
    // when they check whether it exists.
    fs::path file() const { return root / "gamma"; }
};

// An even ramp from 0 to 65535, the same in each channel; linear(4) gives 0, 21845, 43690, 65535.
// The size must be at least 2, as the step divides by size - 1.
GammaRamp linear(std::size_t size) {
    GammaRamp r;
    for (std::size_t i = 0; i < size; ++i) {
        auto v = static_cast<std::uint16_t>(i * 65535 / (size - 1));
        r.red.push_back(v);
        r.green.push_back(v);
        r.blue.push_back(v);
    }
    return r;
}

TEST(KeptRamps, ReadBackWhatWasWrittenAndRefuseAnythingElse) {
    // Each entry pairs an output's name with two ramps: the one before dimming and the darkened
    // one.
    platform::linux_desktop::KeptRamps kept{{"DP-1", {linear(4), scaledRamp(linear(4), 40)}},
                                            {"eDP-1", {linear(3), scaledRamp(linear(3), 70)}}};
    EXPECT_EQ(decodeKeptRamps(encodeKeptRamps(kept)), kept);
    // Dimming by 40 keeps 60 percent: linear(3) is 0, 32767, 65535, and 32767 * 0.6 is cut to
    // 19660.
    EXPECT_EQ(scaledRamp(linear(3), 40).red, (std::vector<std::uint16_t>{0, 19660, 39321}));
    // An entry of size 2 needs six lines of two values, three channels for each of its two ramps.
    // 65536 is one more than a 16-bit value holds, and the last two cases give sizes of nothing
    // and of far more than the text contains.
    for (std::string_view bad : {
             "",
             "larkspin-gamma 2\n",
             "larkspin-gamma 1\nDP-1 2\n0 1\n0 1\n0 1\n0 1\n0 1\n",        // a channel short
             "larkspin-gamma 1\nDP-1 2\n0 1\n0 1\n0 1\n0 1\n0 1\n0 1 2\n",  // a channel long
             "larkspin-gamma 1\nDP-1 2\n0 1\n0 1\n0 1\n0 1\n0 1\n0 65536\n",
             "larkspin-gamma 1\nDP-1 2\n0 1\n0 1\n0 1\n0 1\n0 1\n0 -1\n",
             "larkspin-gamma 1\nDP-1 2\n0 1\n0 1\n0 1\n0 x\n0 1\n0 1\n",
             "larkspin-gamma 1\nDP-1 0\n",
             "larkspin-gamma 1\nDP-1 99999999\n",
         }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(decodeKeptRamps(bad));
    }
}

// Works on the real ramp of the first screen found, so the ramp is read before each test and set
// again after it.
class RandrDimming : public ::testing::Test {
protected:
    void SetUp() override {
        RandrScreenDimmer probe{fs::path{}};
        auto screens = probe.screens();
        if (screens.empty()) GTEST_SKIP() << "no RandR output on this display";
        screen = screens.front();
        auto ramp = probe.currentRamp(screen.connector);
        ASSERT_TRUE(ramp) << "the display offers no colour ramp";
        original = *ramp;
    }
    void TearDown() override {
        // Runs after a skipped SetUp too; the connector is then still empty and there is no ramp
        // to put back.
        if (!screen.connector.empty()) RandrScreenDimmer(fs::path{}).setRamp(screen.connector, original);
    }
    platform::DimmableScreen screen;
    GammaRamp original;
    KeepFolder keep;
};

TEST_F(RandrDimming, DimsByScalingTheRampAndPutsItBack) {
    RandrScreenDimmer dimmer(keep.file());
    // A separate object reads the ramp, so the checks do not lean on what the dimmer itself
    // remembers.
    RandrScreenDimmer reader{fs::path{}};
    EXPECT_FALSE(screen.connector.empty());
    EXPECT_GT(screen.frame.width, 0);

    ASSERT_TRUE(dimmer.dim(screen.id, 40));
    EXPECT_EQ(reader.currentRamp(screen.connector), scaledRamp(original, 40));
    // The file has to exist while the screen is dark, as it is all a later start has to go by if
    // this run dies.
    EXPECT_TRUE(fs::exists(keep.file()));
    // A second level scales the first ramp, not the darkened one.
    ASSERT_TRUE(dimmer.dim(screen.id, 10));
    // 90 percent of the original; scaling the already darkened ramp would have left 54 percent.
    EXPECT_EQ(reader.currentRamp(screen.connector), scaledRamp(original, 10));
    for (double bad : {-1.0, 100.5, std::nan(""), double(INFINITY)}) EXPECT_FALSE(dimmer.dim(screen.id, bad));
    EXPECT_FALSE(dimmer.dim(0xFFFFFF, 40));
    // Refused levels and an unknown screen id leave the ramp of the last good call in place.
    EXPECT_EQ(reader.currentRamp(screen.connector), scaledRamp(original, 10));

    dimmer.restoreAll();
    EXPECT_EQ(reader.currentRamp(screen.connector), original);
    EXPECT_FALSE(fs::exists(keep.file()));

    // Dimming to 0 is the same as putting the ramp back.
    ASSERT_TRUE(dimmer.dim(screen.id, 40));
    ASSERT_TRUE(dimmer.dim(screen.id, 0));
    EXPECT_EQ(reader.currentRamp(screen.connector), original);
    EXPECT_FALSE(fs::exists(keep.file()));
}

TEST_F(RandrDimming, DestroyingTheDimmerPutsTheRampBack) {
    {
        RandrScreenDimmer dimmer(keep.file());
        ASSERT_TRUE(dimmer.dim(screen.id, 40));
    }
    EXPECT_EQ(RandrScreenDimmer(fs::path{}).currentRamp(screen.connector), original);
}

// A child darkens the screen and dies without putting anything back.
void dimInKilledChild(const fs::path& keepFile, std::uint32_t screen, double percent) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Made after the fork and never deleted; _exit also skips static destructors and exit
        // handlers, so nothing puts the ramp back. The exit code carries whether dimming worked.
        auto* dimmer = new RandrScreenDimmer(keepFile);
        ::_exit(dimmer->dim(screen, percent) ? 0 : 1);
    }
    int status = 0;
    // A failed assertion here returns from this helper only, and the calling test goes on.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(RandrDimming, TheNextStartRestoresARampAKilledRunLeft) {
    dimInKilledChild(keep.file(), screen.id, 40);
    RandrScreenDimmer next(keep.file());
    // Constructing a dimmer on the same file changes nothing by itself; the ramp stays dark until
    // restoreLeftover().
    EXPECT_EQ(next.currentRamp(screen.connector), scaledRamp(original, 40));
    next.restoreLeftover();
    EXPECT_EQ(next.currentRamp(screen.connector), original);
    EXPECT_FALSE(fs::exists(keep.file()));
}

TEST_F(RandrDimming, ARampAnotherProgramSetSinceIsLeftAlone) {
    dimInKilledChild(keep.file(), screen.id, 40);
    RandrScreenDimmer next(keep.file());
    // Red and green keep 85 percent and blue 50, so this equals neither the original ramp nor the
    // darkened one in the file. That mismatch is how another program's change is recognised.
    auto nightLight = scaledRamp(original, 15);
    nightLight.blue = scaledRamp(original, 50).blue;
    ASSERT_TRUE(next.setRamp(screen.connector, nightLight));
    next.restoreLeftover();
    EXPECT_EQ(next.currentRamp(screen.connector), nightLight);
    // The file goes even though nothing was restored, so a later start does not act on outdated
    // ramps.
    EXPECT_FALSE(fs::exists(keep.file()));
}

}  // namespace
