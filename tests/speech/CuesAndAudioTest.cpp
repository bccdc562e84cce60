// Cue renderings and JSON, the WAV image, and where long audio is cut.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "speech/Cue.h"
#include "speech/MediaWorker.h"
#include "speech/Speech.h"
#include "speech/Utf8.h"
#include "speech/WaveData.h"

using speech::Cue;

// The blank second cue appears in no format and takes no number, so the third cue is numbered 2.
// Its times test the clock: 3725.5 s is 1 h 2 min 5.5 s, and 360000 s is 100 h, where the hours
// grow to three digits.
TEST(Cues, Renderings) {
    std::vector<Cue> cues{{0, 1.5, "hello", std::nullopt}, {1.5, 2, "   ", 1}, {3725.5, 360000, "a\r\n \r\n\r\nb", 0}};
    // Plain text keeps the line breaks inside a cue. The two subtitle formats drop its blank
    // lines, because a blank line there ends the cue and "b" would be cut off from it.
    EXPECT_EQ(Cue::render(cues, "txt"), "hello\nSpeaker 1: a\r\n \r\n\r\nb");
    EXPECT_EQ(Cue::render(cues, "srt"),
              "1\n00:00:00,000 --> 00:00:01,500\nhello\n\n2\n01:02:05,500 --> 100:00:00,000\nSpeaker 1: a\nb\n");
    EXPECT_EQ(Cue::render(cues, "vtt"),
              "WEBVTT\n\n1\n00:00:00.000 --> 00:00:01.500\nhello\n\n2\n01:02:05.500 --> 100:00:00.000\nSpeaker 1: a\nb\n");
    // An unknown format gives numbered cues with a point in the times and no WEBVTT line. A
    // negative start becomes 0, and half a millisecond rounds up to 1 ms.
    EXPECT_EQ(Cue::render({{-2, 0.0005, "x", std::nullopt}}, "other"), "1\n00:00:00.000 --> 00:00:00.001\nx\n");
    EXPECT_EQ(Cue::render({}, "txt"), "");
    EXPECT_EQ(Cue::render({}, "srt"), "");
    EXPECT_EQ(Cue::render({}, "vtt"), "WEBVTT\n\n");
}

TEST(Cues, Json) {
    auto decoded = Cue::decodeList(R"([{"start":1,"end":2,"text":"a"},{"start":2,"end":3,"text":"b","speaker":null},
                                       {"start":3,"end":4,"text":"c","speaker":2,"other":true}])");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->at(0).speaker, std::nullopt);
    EXPECT_EQ(decoded->at(1).speaker, std::nullopt);
    EXPECT_EQ(decoded->at(2).speaker, 2);
    // One bad entry fails the whole list, here a missing text; the good entry before it is not
    // returned alone.
    EXPECT_FALSE(Cue::decodeList(R"([{"start":1,"end":2,"text":"a"},{"start":1,"end":2}])"));
    EXPECT_FALSE(Cue::decodeList(R"([{"start":"1","end":2,"text":"a"}])"));
    // The 100,000 nested brackets sit under a key that the decoder otherwise ignores, so this pins
    // that the depth alone makes decoding fail.
    EXPECT_FALSE(Cue::decodeList(R"([{"start":1,"end":2,"text":"a","more":)" + std::string(100000, '[') +
                                 std::string(100000, ']') + "}]"));
    // Whole seconds are written as 2.0. A cue without a speaker has no such key, while speaker 0
    // is a real speaker and is written.
    EXPECT_EQ(Cue::encodeList({{1.5, 2, "a", std::nullopt}, {2, 3, "b", 0}}),
              R"([{"start":1.5,"end":2.0,"text":"a"},{"start":2.0,"end":3.0,"text":"b","speaker":0}])");
}

TEST(WaveData, HeaderAndSamples) {
    auto empty = speech::WaveData::pcm({});
    ASSERT_EQ(empty.size(), 44u);
    // Reads a little-endian number. The top byte is cast before its shift because a byte promotes
    // to a signed int, where a shift by 24 could reach the sign bit.
    auto u32 = [](const std::vector<std::uint8_t>& b, std::size_t at) {
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
    };
    EXPECT_EQ(std::string(empty.begin(), empty.begin() + 4), "RIFF");
    // The RIFF size leaves out its own 8 leading bytes: 44 - 8 = 36. Offset 28 holds the bytes per
    // second, 16000 samples of 2 bytes, and offset 40 the length of the sample data.
    EXPECT_EQ(u32(empty, 4), 36u);
    EXPECT_EQ(u32(empty, 24), 16000u);
    EXPECT_EQ(u32(empty, 28), 32000u);
    EXPECT_EQ(u32(empty, 40), 0u);
    std::vector<float> samples{1.0f, 0.5f, -0.5f, -1.0f, 2.0f, std::nanf(""), -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::infinity()};
    auto image = speech::WaveData::pcm(samples);
    EXPECT_EQ(u32(image, 4), 36u + 16);
    std::vector<std::int16_t> values(samples.size());
    std::memcpy(values.data(), image.data() + 44, 2 * samples.size());
    // Samples are limited to -1..1, multiplied by 32767 and cut toward zero: 0.5 gives 16383.5,
    // stored as 16383. NaN ends at the lower limit, -32767.
    EXPECT_EQ(values, (std::vector<std::int16_t>{32767, 16383, -16383, -32767, 32767, -32767, -32767, 32767}));
}

TEST(Chunking, TheEngineCutsAtTheQuietest50ms) {
    const int rate = 16000;
    std::vector<float> loud(30 * rate, 0.5f);
    EXPECT_EQ(speech::Speech::splitChunks(std::vector<float>(25 * rate, 0.5f), rate, 25, 18).size(), 1u);
    EXPECT_TRUE(speech::Speech::splitChunks({}, rate, 25, 18).empty());
    // A quiet 50 ms window starting at 20 s: the cut is in its middle.
    std::fill(loud.begin() + 20 * rate, loud.begin() + 20 * rate + 800, 0.0f);
    auto chunks = speech::Speech::splitChunks(loud, rate, 25, 18);
    ASSERT_EQ(chunks.size(), 2u);
    // The quiet window is 800 samples long from sample 320,000, so its middle and the cut are at
    // 320,400.
    EXPECT_EQ(chunks[0], (speech::ChunkRange{0, 20u * rate + 400}));
    EXPECT_EQ(chunks[1].end, loud.size());
    // Silence everywhere: the last window wins, 25 s - 25 ms into the chunk.
    auto silent = speech::Speech::splitChunks(std::vector<float>(30 * rate, 0.0f), rate, 25, 18);
    // The last window before 25 s covers samples 399,200 to 400,000, with its middle at 399,600.
    EXPECT_EQ(silent[0].end, 25u * rate - 400);
}

namespace {
// A media run over samples of the test's own, with a recognizer that names each chunk's length.
struct FakeRun {
    std::vector<std::size_t> chunks;
    speech::MediaWorker::Result result;
};
// Feeds the samples to the worker in pieces of `buffer` samples, the last one shorter if need be.
// The callbacks refer to locals of this function, so they may be called only while runOver runs.
FakeRun mediaRun(std::vector<float> samples, std::size_t buffer, std::vector<std::string> speakers = {},
                 std::vector<speech::SpeakerSegment> segments = {}, bool emptyText = false) {
    FakeRun run;
    auto source = [&](const std::function<bool(std::span<const float>)>& onBuffer)
        -> std::variant<std::monostate, speech::MediaFailure, std::string> {
        // With no samples the loop hands over nothing and still reports a good end. A false from
        // the worker stops the feeding early, which is no failure either.
        for (std::size_t at = 0; at < samples.size(); at += buffer)
            if (!onBuffer(std::span<const float>(samples).subspan(at, std::min(buffer, samples.size() - at)))) break;
        return std::monostate{};
    };
    run.result = speech::MediaWorker::runOver(
        source, speakers,
        [&](std::span<const float> chunk) -> std::optional<std::string> {
            run.chunks.push_back(chunk.size());
            // The chunk's length serves as its text, so a cue shows which audio it was made from.
            return emptyText ? std::string() : std::to_string(chunk.size());
        },
        [&](std::span<const float>, const std::vector<std::string>&) { return segments; });
    return run;
}
}  // namespace

TEST(MediaChunking, QuietPointsStreamingCutsAndSpeakers) {
    EXPECT_EQ(mediaRun(std::vector<float>(192'000), 192'000).chunks, std::vector<std::size_t>{192'000});
    // 192,000 samples are 12 s and stay whole. One more forces a cut 1,200 samples before the 12 s
    // mark, leaving 1,201 for the second chunk.
    EXPECT_EQ(mediaRun(std::vector<float>(192'001), 192'001).chunks, (std::vector<std::size_t>{190'800, 1'201}));
    // 20 s of silence: cut once at 11.925 s, the later window winning every tie.
    auto silent = mediaRun(std::vector<float>(320'000), 1'000);
    EXPECT_EQ(silent.chunks, (std::vector<std::size_t>{190'800, 129'200}));
    auto& cues = std::get<std::vector<Cue>>(silent.result);
    ASSERT_EQ(cues.size(), 2u);
    EXPECT_DOUBLE_EQ(cues[1].start, 190'800 / 16000.0);
    EXPECT_DOUBLE_EQ(cues[1].end, 20.0);
    // Streaming: exactly 208,000 pending samples wait; one more cuts a chunk while reading.
    EXPECT_EQ(mediaRun(std::vector<float>(208'000), 208'000).chunks, (std::vector<std::size_t>{190'800, 17'200}));
    // The cut falls at 190,800 for both lengths, so cutting while reading or at the end gives the
    // same first chunk.
    auto streamed = mediaRun(std::vector<float>(208'001), 208'001);
    EXPECT_EQ(streamed.chunks, (std::vector<std::size_t>{190'800, 17'201}));
    // Empty texts: no cues, no failure.
    auto quiet = mediaRun(std::vector<float>(1000), 1000, {}, {}, true);
    EXPECT_TRUE(std::get<std::vector<Cue>>(quiet.result).empty());
    // A source that ends well but gave no samples counts as a read failure, unlike audio whose
    // texts are empty.
    EXPECT_EQ(std::get<std::string>(mediaRun({}, 1).result), "read");

    // Speakers: each segment is transcribed with its speaker and absolute times; no segment, no cue.
    auto labelled = mediaRun(std::vector<float>(64'000), 16'000, {"seg.onnx", "emb.onnx"},
                             {{0, 16'000, 1}, {32'000, 48'000, 0}});
    auto& lc = std::get<std::vector<Cue>>(labelled.result);
    ASSERT_EQ(lc.size(), 2u);
    // The second segment starts at sample 32,000, which is 2.0 s, and is 16,000 samples long,
    // hence its text. The stretches from 1 to 2 s and from 3 to 4 s belong to no segment.
    EXPECT_EQ(lc[1], (Cue{2.0, 3.0, "16000", 0}));
    EXPECT_TRUE(std::get<std::vector<Cue>>(mediaRun(std::vector<float>(100), 100, {"a", "b"}).result).empty());
}

TEST(MediaChunking, SpeakerLabellingIsLimitedToOneHour) {
    const std::size_t hour = speech::kSpeakerSampleLimit;
    std::vector<float> samples(hour + 1);
    auto atLimit = mediaRun(std::vector<float>(hour), 1'000'000, {"a", "b"});
    EXPECT_TRUE(std::holds_alternative<std::vector<Cue>>(atLimit.result));
    auto over = mediaRun(std::move(samples), 1'000'000, {"a", "b"});
    EXPECT_EQ(std::get<std::string>(over.result), "speakerLength");
    // The length is refused before the recognizer sees a single chunk.
    EXPECT_TRUE(over.chunks.empty());
}

TEST(WorkerReplies, InvalidUtf8BecomesTheReplacementCharacter) {
    struct Case {
        std::string in, out;
    };
    // A sequence cut short becomes one replacement. An encoded surrogate becomes three and the
    // overlong C0 AF two, one for each byte, since their first two bytes can't belong together.
    // "a\xff" and "b" are separate literals because the hex escape would otherwise take in the b.
    for (auto& c : std::vector<Case>{{"plain é 語 😀", "plain é 語 😀"},
                                     {"a\xff" "b", "a\xEF\xBF\xBD" "b"},
                                     {"\xe8\xaa", "\xEF\xBF\xBD"},
                                     {"\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
                                     {"\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD"}})
        EXPECT_EQ(speech::replacingInvalidUtf8(c.in), c.out);
}
