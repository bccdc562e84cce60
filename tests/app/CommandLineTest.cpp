#include <gtest/gtest.h>

#include "app/CommandLine.h"
#include "app/Links.h"
#include "app/Output.h"

using app::Mode;

TEST(CommandLine, TheFirstMatchingRuleDecides) {
    struct Case {
        std::vector<std::string> args;
        Mode mode;
        std::vector<std::string> modeArgs;
    };
    for (auto& c : std::vector<Case>{
             {{}, Mode::Application, {}},
             {{"--energy"}, Mode::Energy, {}},
             {{"--energy", "30", "extra"}, Mode::Energy, {"30"}},
             {{"--energy", "--list"}, Mode::Energy, {"--list"}},  // the flag counts only first
             {{"--list", "--energy"}, Mode::List, {}},
             {{"x", "--list", "--snap", "left"}, Mode::List, {}},
             {{"--snap", "left", "--snap", "right"}, Mode::Snap, {"left"}},
             {{"--snap"}, Mode::Snap, {""}},
             {{"--media", "a.wav"}, Mode::Media, {"--media", "a.wav"}},
             {{"--media-json", "a.wav", "s.onnx", "e.onnx"}, Mode::Media, {"--media-json", "a.wav", "s.onnx", "e.onnx"}},
             {{"--media"}, Mode::MediaUsage, {}},
             {{"--media", "a.wav", "s.onnx"}, Mode::MediaUsage, {}},
             {{"x", "--media", "a.wav"}, Mode::Application, {"x", "--media", "a.wav"}},
             {{"--stream-worker", "/models/x"}, Mode::StreamWorker, {"/models/x"}},
             {{"--stream-worker"}, Mode::StreamWorkerUsage, {}},
             {{"--stream-worker", "a", "b"}, Mode::StreamWorkerUsage, {}},
             {{"x", "--speech-worker"}, Mode::SpeechWorker, {}},
             {{"--transcribe", "a.wav", "b.wav"}, Mode::Transcribe, {"a.wav", "b.wav"}},
             {{"--transcribe"}, Mode::Transcribe, {}},
             {{"--speech-worker", "--transcribe", "a.wav"}, Mode::SpeechWorker, {}},
             {{"--unknown-flag"}, Mode::Application, {"--unknown-flag"}},
         }) {
        std::vector<std::string> argv{"larkspin"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(::testing::PrintToString(c.args));
        auto choice = app::chooseMode(argv);
        EXPECT_EQ(choice.mode, c.mode);
        EXPECT_EQ(choice.args, c.modeArgs);
    }
}

TEST(CommandLine, OnlyLinksOfTheThreeSchemesAreHandedOver) {
    EXPECT_EQ(app::linkArguments({"brisklet://awake?minutes=5", "https://example.com", "--x", "LarkSpin://stop",
                                  "mossgrid://layouts"}),
              (std::vector<std::string>{"brisklet://awake?minutes=5", "LarkSpin://stop", "mossgrid://layouts"}));
}

TEST(CommandLine, MillisecondsAreRoundedToWholeOnes) {
    using namespace std::chrono_literals;
    EXPECT_EQ(app::millisecondText(42ms), "42 ms");
    EXPECT_EQ(app::millisecondText(1499us), "1 ms");
    EXPECT_EQ(app::millisecondText(1500us), "2 ms");
    EXPECT_EQ(app::millisecondText(0ms), "0 ms");
}
