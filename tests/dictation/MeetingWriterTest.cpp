/*
 * Checks the layers under Meeting: softLimit bends single samples, MeetingMix sums blocks at
 * sample positions and hands them out in chunks, and MeetingWriter turns host times into positions
 * and writes the mix as a WAV. Positions count samples at 16 kHz from the time of the first block,
 * whichever source it came from. The writers run inline, so an append, and the error callback it
 * may cause, is done when the call returns. The WAV is read back only after finalize(), which
 * writes what the mix still holds.
 */
#include "dictation/MeetingWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>

#include "MeetingFiles.h"
#include "base/Paths.h"

using dictation::MeetingMix;
using dictation::MeetingWriter;
using dictation::softLimit;

using namespace meeting_test;

namespace {

constexpr auto kInline = base::SerialQueue::Mode::Inline;

// Declare a Folder before the writers that use it: they are then destroyed first, and the
// directory is removed after their files are let go.
struct Folder {
    std::filesystem::path path = base::makePrivateTempDirectory("larkspin-meeting");
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// The samples of a 16 kHz mono 16-bit WAV, checking the header's sizes on the way.
std::vector<std::int16_t> checkedSamplesOf(const std::filesystem::path& p) {
    auto bytes = bytesOf(p);
    EXPECT_GE(bytes.size(), 44u);
    // EXPECT_GE records a failure but goes on. Without this return the unsigned subtractions below
    // would wrap round for a short file.
    if (bytes.size() < 44) return {};
    // Little-endian: the bytes 80 3E 00 00 give 0x3E80 = 16000. The cast to unsigned char keeps a
    // byte of 0x80 or more from being sign-extended over the higher bits.
    auto u32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
        return v;
    };
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // For 24000 samples the file has 48044 bytes, this field holds 48036 and the data size at 40
    // holds 48000.
    EXPECT_EQ(u32(4), bytes.size() - 8);
    EXPECT_EQ(u32(24), 16000u);
    EXPECT_EQ(u32(40), bytes.size() - 44);
    std::vector<std::int16_t> out((bytes.size() - 44) / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[44 + 2 * i]) |
                                           (static_cast<unsigned char>(bytes[45 + 2 * i]) << 8));
    return out;
}

std::vector<float> constant(std::size_t n, float v) { return std::vector<float>(n, v); }

}  // namespace

TEST(MeetingMix, SoftLimiterLeavesQuietSamplesAndBendsLoudOnes) {
    struct Case {
        float in, out;
    };
    // The expected values fit x - (x - 0.75)^2 from 0.75 to 1.25: 1.0 gives 1.0 - 0.0625 = 0.9375
    // and 1.25 gives 1.25 - 0.25 = 1.0. Beyond that the output stays at 1.0, and negative input
    // mirrors it.
    for (auto [in, out] : std::initializer_list<Case>{
             {0.0f, 0.0f}, {0.7f, 0.7f}, {0.75f, 0.75f}, {-0.5f, -0.5f},
             {1.0f, 0.9375f}, {-1.0f, -0.9375f}, {1.25f, 1.0f}, {1.4f, 1.0f}, {-3.0f, -1.0f}}) {
        SCOPED_TRACE(in);
        EXPECT_FLOAT_EQ(softLimit(in), out);
    }
}

TEST(MeetingMix, ReleasesAChunkOnlyOnceAudioIsMoreThanTwoSecondsPastIt) {
    MeetingMix mix;
    // Covers 0 to 31999. The chunk that starts at 0 is held until audio passes 32000, which leaves
    // a late source time to be summed in; the single sample added next is enough.
    mix.add(constant(32000, 0.1f), 0);
    EXPECT_FALSE(mix.pop(false));
    mix.add(constant(1, 0.1f), 32000);
    auto chunk = mix.pop(false);
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->size(), 16000u);
    EXPECT_FALSE(mix.pop(false));
    // A late block loses what falls in the chunk already released; its later part is summed.
    mix.add(constant(200, 0.2f), 15900);
    // The block covers 15900 to 16099 and this chunk starts at 16000, so its first 100 samples are
    // lost and the other 100 land at 0 to 99.
    chunk = mix.pop(true);
    ASSERT_TRUE(chunk);
    EXPECT_FLOAT_EQ((*chunk)[0], 0.1f + 0.2f);
    EXPECT_FLOAT_EQ((*chunk)[99], 0.1f + 0.2f);
    EXPECT_FLOAT_EQ((*chunk)[100], 0.1f);
    chunk = mix.pop(true);
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->size(), 1u);  // the last chunk is as long as the audio
    EXPECT_FALSE(mix.pop(true));
}

TEST(MeetingWriter, PlacesSourcesByTimeSumsThemAndWritesTheFile) {
    Folder folder;
    auto path = folder.path / "meeting.wav";
    int errors = 0;
    auto writer = MeetingWriter::create(path, [&] { ++errors; }, nullptr, kInline);
    ASSERT_TRUE(writer);
    // Source 0 at T: one second at 0.5; source 1 half a second later, 0.5 too.
    writer->append(constant(16000, 0.5f), 0, at(0));
    writer->append(constant(16000, 0.5f), 1, at(0.5));
    ASSERT_TRUE(writer->finalize());
    auto s = checkedSamplesOf(path);
    // Source 1 starts 0.5 s in, at sample 8000, and ends at 24000. The writer sums at full level,
    // 0.5 + 0.5 = 1.0; the factor of 0.7 seen in Meeting's files is not applied here.
    ASSERT_EQ(s.size(), 24000u);
    EXPECT_EQ(s[7999], 16383);         // 0.5 alone
    EXPECT_EQ(s[8000], 30719);         // 1.0 summed, limited to 0.9375
    EXPECT_EQ(s[15999], 30719);
    EXPECT_EQ(s[16000], 16383);        // source 1 alone again
    EXPECT_EQ(errors, 0);
    // Later blocks go nowhere.
    writer->append(constant(100, 0.5f), 0, at(2));
    EXPECT_EQ(checkedSamplesOf(path).size(), 24000u);
}

TEST(MeetingWriter, JoinsJitteredBlocksAndResynchronisesFarOnes) {
    struct Case {
        std::int64_t offBy;  // samples between the second block's time and where the first ended
        std::size_t length;  // of the file
    };
    // Less than 1200 samples (75 ms) off, a block is joined to the end of the one before: 2000 +
    // 2000 = 4000. From 1200 on its own time counts: it starts at 3200 and ends at 5200, or starts
    // at 800 and ends at 2800.
    for (auto [offBy, length] : std::initializer_list<Case>{{0, 4000}, {1199, 4000}, {-1199, 4000},
                                                            {1200, 5200}, {-1200, 2800}}) {
        SCOPED_TRACE(offBy);
        Folder folder;
        auto path = folder.path / "meeting.wav";
        auto writer = MeetingWriter::create(path, nullptr, nullptr, kInline);
        ASSERT_TRUE(writer);
        writer->append(constant(2000, 0.25f), 0, at(0));
        writer->append(constant(2000, 0.25f), 0, at(static_cast<double>(2000 + offBy) / 16000));
        ASSERT_TRUE(writer->finalize());
        auto s = checkedSamplesOf(path);
        EXPECT_EQ(s.size(), length);
        // 0.25 * 32767 = 8191.75 is stored as 8191. A gap would show as 0 and an overlap as 16383.
        if (offBy > -1200 && offBy < 1200) {
            // No gap and no overlap.
            for (auto v : s) ASSERT_EQ(v, 8191);
        }
    }
}

TEST(MeetingWriter, StoppingEarlyWritesWhatCameAndAnEmptyRecordingFails) {
    Folder folder;
    auto writer = MeetingWriter::create(folder.path / "short.wav", nullptr, nullptr, kInline);
    ASSERT_TRUE(writer);
    // 6400 samples never fill a chunk of 16000, so the file's whole content comes from finalize().
    for (int i = 0; i < 4; ++i) writer->append(constant(1600, 0.1f), 0, at(0.1 * i));
    EXPECT_TRUE(writer->finalize());
    EXPECT_EQ(checkedSamplesOf(folder.path / "short.wav").size(), 6400u);

    auto empty = MeetingWriter::create(folder.path / "empty.wav", nullptr, nullptr, kInline);
    ASSERT_TRUE(empty);
    // Nothing was appended, so finalize() reports failure, yet a valid header of 44 bytes is still
    // on disk.
    EXPECT_FALSE(empty->finalize());
    EXPECT_TRUE(checkedSamplesOf(folder.path / "empty.wav").empty());
}

TEST(MeetingWriter, ABlockPastSixtyFiveMinutesFailsOnce) {
    Folder folder;
    int errors = 0;
    auto writer = MeetingWriter::create(folder.path / "long.wav", [&] { ++errors; }, nullptr, kInline);
    ASSERT_TRUE(writer);
    writer->append(constant(100, 0.1f), 0, at(0));
    // 62,399,999 is the last place a block may start; 62,400,000 is past it.
    writer->append(constant(1, 0.1f), 1, at(62'400'000.0 / 16000));
    EXPECT_EQ(errors, 1);
    // This block would be in range, but the writer has already failed: the callback does not run
    // again and finalize() returns false.
    writer->append(constant(100, 0.1f), 0, at(1));
    writer->append(constant(1, 0.1f), 1, at(62'500'000.0 / 16000));
    EXPECT_EQ(errors, 1);
    EXPECT_FALSE(writer->finalize());
    // A block more than a second before the first one is out of range too.
    auto early = MeetingWriter::create(folder.path / "early.wav", [&] { ++errors; }, nullptr, kInline);
    // The zero point is at 2 s, so 0.99 s lies 1.01 s or 16160 samples before it, more than the
    // 16000 allowed. The counter is shared with the first writer and goes from 1 to 2.
    early->append(constant(100, 0.1f), 0, at(2));
    early->append(constant(100, 0.1f), 1, at(0.99));
    EXPECT_EQ(errors, 2);
}

TEST(MeetingWriter, NeverWritesOverAFileThatIsThere) {
    Folder folder;
    auto path = folder.path / "taken.wav";
    std::ofstream(path) << "someone's recording";
    bool exists = false;
    EXPECT_FALSE(MeetingWriter::create(path, nullptr, &exists, kInline));
    EXPECT_TRUE(exists);
    EXPECT_EQ(bytesOf(path), "someone's recording");
    // A folder that is not there: no file, and not for that reason.
    EXPECT_FALSE(MeetingWriter::create(folder.path / "gone" / "x.wav", nullptr, &exists, kInline));
    // exists was still true from the call above, so create() has to write it on this failure as
    // well and not only when it finds a file.
    EXPECT_FALSE(exists);
}
