/*
 * Checks how a command line turns into a mode, which program then runs that mode, and how links
 * and printed text are filtered. chooseMode takes the whole argv, and its result goes straight
 * into programFor, so the two tables describe consecutive stages of one start. The remaining tests
 * call linkArguments, printableField and millisecondText directly. The tests are independent
 * tables of inputs and expected results and need no desktop.
 */
#include <gtest/gtest.h>

#include "app/CommandLine.h"
#include "app/Links.h"
#include "app/Output.h"

using app::Mode;

TEST(CommandLine, TheFirstMatchingRuleDecides) {
    struct Case {
        std::vector<std::string> args;
        Mode mode;
        // What the mode receives, which is not always the tail of the command line: "--snap" alone
        // yields one empty string, and the media modes keep their own flag as the first argument.
        std::vector<std::string> modeArgs;
    };
    // The position of a flag matters for some modes and not for others. "--list" wins from any
    // place shown here, while "--energy" and "--media" count only as the first argument. A wrong
    // number of arguments selects a usage mode: "--media" accepts one file, and with two values it
    // becomes MediaUsage.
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
             {{"--media-export"}, Mode::MediaExport, {}},
             {{"x", "--media-export"}, Mode::Application, {"x", "--media-export"}},
             {{"--stream-worker", "/models/x"}, Mode::StreamWorker, {"/models/x"}},
             {{"--stream-worker"}, Mode::StreamWorkerUsage, {}},
             {{"--stream-worker", "a", "b"}, Mode::StreamWorkerUsage, {}},
             {{"x", "--speech-worker"}, Mode::SpeechWorker, {}},
             {{"--transcribe", "a.wav", "b.wav"}, Mode::Transcribe, {"a.wav", "b.wav"}},
             {{"--transcribe"}, Mode::Transcribe, {}},
             {{"--speech-worker", "--transcribe", "a.wav"}, Mode::SpeechWorker, {}},
             {{"--finish-update", "12", "/a/b", "/c"}, Mode::FinishUpdate, {"12", "/a/b", "/c"}},
             {{"x", "--finish-update"}, Mode::Application, {"x", "--finish-update"}},
             {{"--unknown-flag"}, Mode::Application, {"--unknown-flag"}},
         }) {
        // chooseMode expects the program's own name in front, as main receives it. Without it the
        // first real argument would be taken for that name.
        std::vector<std::string> argv{"larkspin"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(::testing::PrintToString(c.args));
        auto choice = app::chooseMode(argv);
        EXPECT_EQ(choice.mode, c.mode);
        EXPECT_EQ(choice.args, c.modeArgs);
    }
}

// A plain start goes straight to the tray program and a worker's to its engine; every other
// start, usage errors among them, to the command-line program.
TEST(CommandLine, EachStartGoesToTheProgramThatRunsIt) {
    struct Case {
        std::vector<std::string> args;
        std::string program;
    };
    // The same flag can lead to two programs. "--media a.wav" needs the speech program, but
    // "--media" alone only prints usage and stays with the command-line one. Application mode is
    // split too: without arguments it is the tray, with a link or an unknown flag it is not.
    for (auto& c : std::vector<Case>{
             {{}, "larkspin-tray"},
             {{"brisklet://awake?minutes=5"}, "larkspin-cli"},
             {{"--unknown-flag"}, "larkspin-cli"},
             {{"--list"}, "larkspin-cli"},
             {{"--energy"}, "larkspin-cli"},
             {{"--finish-update", "12", "/a/b", "/c"}, "larkspin-cli"},
             {{"--media", "a.wav"}, "larkspin-speech"},
             {{"--media"}, "larkspin-cli"},
             {{"--stream-worker", "/models/x"}, "larkspin-speech"},
             {{"--stream-worker"}, "larkspin-cli"},
             {{"x", "--speech-worker"}, "larkspin-speech"},
             {{"--transcribe", "a.wav"}, "larkspin-speech"},
             {{"--media-export"}, "larkspin-media"},
         }) {
        std::vector<std::string> argv{"larkspin"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(app::programFor(app::chooseMode(argv)), c.program);
    }
}

TEST(CommandLine, OnlyLinksOfTheThreeSchemesAreHandedOver) {
    EXPECT_EQ(app::linkArguments({"brisklet://awake?minutes=5", "https://example.com", "--x", "LarkSpin://stop",
                                  "mossgrid://layouts"}),
              (std::vector<std::string>{"brisklet://awake?minutes=5", "LarkSpin://stop", "mossgrid://layouts"}));
}

TEST(CommandLine, PrintedFieldsAreValidUtf8WithoutControls) {
    struct Case {
        std::string in, out;
    };
    const std::string r = "\uFFFD";
    // Tabs and newlines become spaces and other controls become U+FFFD. An impossible sequence
    // gives one mark per byte, so the overlong pair gives two, while a sequence merely cut short
    // gives one for all its bytes. Some literals are split because a hex escape would otherwise
    // swallow the digits that follow it.
    for (auto& c : std::vector<Case>{
             {"Caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80", "Caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80"},
             {"a\tb\nc", "a b c"},
             {"a\x1B[2Jb\x07", "a" + r + "[2Jb" + r},
             {"\xC2\x9B" "31m", r + "31m"},        // C1 CSI as UTF-8
             {"x\x9B" "31m\x9D" "0;t", "x" + r + "31m" + r + "0;t"},  // 8-bit C1 controls
             {"\xC0\xAF", r + r},                  // overlong
             {"\xED\xA0\x80", r + r + r},          // a surrogate
             {"\xF4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
             {"\xE2\x80", r},                      // cut short at the end
             {"\xE2\x80z", r + "z"},
             {"\xFF\xFE", r + r},
             {"del\x7F", "del" + r},
         }) {
        SCOPED_TRACE(::testing::PrintToString(c.in));
        EXPECT_EQ(app::printableField(c.in), c.out);
    }
}

TEST(CommandLine, MillisecondsAreRoundedToWholeOnes) {
    using namespace std::chrono_literals;
    EXPECT_EQ(app::millisecondText(42ms), "42 ms");
    // 1.499 ms rounds down to 1 and 1.5 ms goes up to 2, so the fraction is not simply cut off.
    EXPECT_EQ(app::millisecondText(1499us), "1 ms");
    EXPECT_EQ(app::millisecondText(1500us), "2 ms");
    EXPECT_EQ(app::millisecondText(0ms), "0 ms");
}
