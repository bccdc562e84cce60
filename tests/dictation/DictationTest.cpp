/*
 * Drives a dictation session by hand, from the shortcut press to the text being typed or copied,
 * with a manual clock and simulated audio, applications and pasteboard. A test presses the chord,
 * feeds sample blocks while the clock advances, then ends listening by release, second chord,
 * Escape or time limit. The fake recogniser keeps each completion, so a session stays in
 * transcribing until the test answers it. Results are read from the fixture's records of inserted,
 * copied and kept text and of indicator calls. Callbacks handed to the session read fixture fields
 * when called, so a test can change conditions midway.
 */
#include "dictation/Dictation.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/Defaults.h"
#include "base/ManualScheduler.h"
#include "base/SerialQueue.h"
#include "platform/sim/SimApps.h"
#include "platform/sim/SimAudioCapture.h"
#include "platform/sim/SimPasteboard.h"

using namespace std::chrono_literals;
using dictation::Dictation;
using platform::key::a;
using platform::key::escape;
namespace modifier = platform::modifier;

namespace {

// The chord must match exactly: the tests below show that neither Command alone nor these flags
// plus Option count as it.
constexpr auto kChordFlags = modifier::command | modifier::shift;

// Records indicator calls in order. Hints and levels are kept out of the event list, so last()
// still gives the final visible change of a session.
struct FakeIndicator : dictation::Indicator {
    void showListening(double) override { events.push_back("listening"); }
    void updateListening(double, std::optional<float> level) override {
        // Counts only updates that carry a level, so a positive count proves that sound reached
        // the indicator.
        if (level) ++levels;
    }
    void showTranscribing() override { events.push_back("transcribing"); }
    void flash(const std::string& message) override { events.push_back("flash " + message); }
    void hide() override { events.push_back("hide"); }
    void setHint(const std::string& text) override { hints.push_back(text); }
    std::string last() const { return events.empty() ? "" : events.back(); }
    std::vector<std::string> events;
    std::vector<std::string> hints;
    int levels = 0;
};

// Never answers by itself: it stores each request, and the test calls the completion when it wants
// the reply to arrive, even after a cancel.
struct FakeRecognizer : dictation::Recognizer {
    struct Request {
        std::vector<float> samples;
        // Kept so that a test can ask later whether the session has given up on this request.
        std::function<bool()> isCancelled;
        std::function<void(std::optional<std::string>)> completion;
    };
    void transcribe(std::vector<float> samples, std::function<bool()> isCancelled,
                    std::function<void(std::optional<std::string>)> completion) override {
        requests.push_back({std::move(samples), std::move(isCancelled), std::move(completion)});
    }
    void warm() override { ++warms; }
    // Only counts. The stored completion stays callable, which lets a test deliver words after the
    // cancel.
    void cancelCurrent() override { ++cancels; }
    std::vector<Request> requests;
    int warms = 0;
    int cancels = 0;
};

// A streaming recogniser that notes each send and answers only when told.
struct HeldStream : dictation::StreamingRecognizer {
    // One submit call, stamped with the time it was made, so that both the spacing and the size of
    // sends can be checked.
    struct Send {
        double at;  // seconds on the manual clock
        std::size_t samples;
        bool finish;
        std::function<void(std::optional<std::string>)> reply;
    };
    explicit HeldStream(base::Scheduler& s) : scheduler(s) {}
    void submit(std::vector<float> samples, bool finish, std::function<void(std::optional<std::string>)> reply) override {
        // The reply is stored unanswered, which is how a test imitates a slow worker.
        sends.push_back({base::seconds(scheduler.now().time_since_epoch()), samples.size(), finish, std::move(reply)});
    }
    void start() override {}
    void cancel() override {}
    base::Scheduler& scheduler;
    std::vector<Send> sends;
};

// Owns everything a session refers to. Each test creates its Dictation as a local, so the session
// is destroyed before the objects it uses.
struct DictationTest : ::testing::Test {
    DictationTest() {
        world.addApp(42, "org.example.editor", "Editor");
        world.addApp(43, "org.example.other", "Other");
        world.front = 42;
        // The source runs at 16 kHz mono, so a block of 1600 samples stands for 0.1 s and the
        // expected sample counts follow directly from the seconds spoken.
        capture.source = platform::AudioFormat{platform::AudioFormat::Sample::float32, 16000, 1, true};
    }

    // Wires a session to the fixture. The lambdas capture the fixture and read its fields on each
    // call, so changing chord, filters or insertWorks also affects a session that already exists.
    dictation::DictationNeeds needs() {
        dictation::DictationNeeds n{scheduler, defaults, capture, indicator, recognizer};
        n.apps = &apps;
        n.pasteboard = &pasteboard;
        n.scripts = &scripts;
        n.shortcut = [this] { return chord; };
        n.recognizerReady = [this] { return modelReady; };
        n.meetingRecording = [this] { return meeting; };
        n.insert = [this](const std::string& text, platform::Pid pid, std::function<void(bool)> done) {
            inserted.emplace_back(text, pid);
            // Reports the outcome before returning, so insertion adds no wait of its own. The text
            // is recorded even when insertWorks is false.
            done(insertWorks);
        };
        n.filters = [this](const std::string&) { return filters; };
        n.keep = [this](const std::string& text, double duration, const std::string& title) {
            kept.push_back({text, duration, title});
        };
        return n;
    }

    // Holds the chord for `seconds` of speech, then lets go.
    void speak(double seconds) {
        // Works in whole tenths and drops the remainder: 0.5 gives 5 blocks or 8000 samples, while
        // 0.25 would give only 2 blocks. Samples are fed before the clock moves, so a timer due at
        // the end of a block already sees that block.
        for (int i = 0; i < static_cast<int>(seconds * 10); ++i) {
            capture.feedSamples(std::vector<float>(1600, 0.1f));
            scheduler.advance(100ms);
        }
    }
    void answer(std::optional<std::string> text, std::size_t index = 0) {
        // A failed assertion here leaves only this helper, not the calling test.
        ASSERT_LT(index, recognizer.requests.size());
        recognizer.requests[index].completion(std::move(text));
        // Runs whatever the completion has posted to the scheduler, so the caller can check the
        // outcome at once. A nullopt text stands for a failed recognition.
        scheduler.runPending();
    }
    // Gives the bytes of the first item's first representation, or an empty string when the
    // pasteboard holds nothing.
    std::string copied() {
        auto items = pasteboard.items();
        if (items.empty()) return {};
        auto& bytes = items[0].representations.at(0).second;
        return {bytes.begin(), bytes.end()};
    }
    void setOptions(bool toggle, bool live = false, bool copyOnly = false) {
        // Starts from the saved options so that settings not named here survive. Only the first
        // mode's copyOnly is changed.
        auto options = dictation::readVoiceOptions(defaults);
        options.toggle = toggle;
        options.live = live;
        // History is switched on each time because the tests check what reaches the keep callback.
        options.keepHistory = true;
        options.modes[0].copyOnly = copyOnly;
        dictation::saveVoiceOptions(defaults, options);
    }

    // Declaration order matters from here on: apps is built from world, and scripts from scheduler
    // and queue, so those must come first.
    base::ManualScheduler scheduler;
    base::Defaults defaults;
    platform::sim::SimAudioCapture capture;
    platform::sim::SimWorld world = platform::sim::SimWorld::basic();
    platform::sim::SimApps apps{world};
    platform::sim::SimPasteboard pasteboard;
    base::SerialQueue queue{"test.dictation.scripts"};
    dictation::ScriptRunner scripts{scheduler, queue};
    FakeIndicator indicator;
    FakeRecognizer recognizer;
    // An empty value means that no shortcut is set.
    std::optional<dictation::DictationChord> chord = dictation::DictationChord{a, kChordFlags};
    bool modelReady = true, meeting = false, insertWorks = true;
    // Left empty, so no script runs unless a test fills in a command.
    dictation::TextFilters filters;
    std::vector<std::pair<std::string, platform::Pid>> inserted;
    struct Kept {
        std::string text;
        double duration;
        std::string title;
    };
    std::vector<Kept> kept;
};

// Follows one hold session through its whole life, including what happens to the other key events
// around it.
TEST_F(DictationTest, HoldToTalkTypesTheWordsIntoTheApplicationInFront) {
    setOptions(false);
    Dictation d(needs());
    EXPECT_FALSE(d.keyDown(a, modifier::command, false));  // not the chord
    EXPECT_TRUE(d.keyDown(a, kChordFlags, false));
    EXPECT_EQ(d.state(), Dictation::State::listening);
    speak(1.0);
    EXPECT_TRUE(d.keyDown(a, kChordFlags, true));  // the held key's repeats are swallowed
    EXPECT_EQ(recognizer.warms, 1);
    EXPECT_GT(indicator.levels, 0);
    EXPECT_TRUE(d.keyUp(a));
    EXPECT_EQ(d.state(), Dictation::State::transcribing);
    ASSERT_EQ(recognizer.requests.size(), 1u);
    // One second at 16 kHz: all ten blocks of 1600 samples must arrive, with none lost at the
    // release.
    EXPECT_EQ(recognizer.requests[0].samples.size(), 16000u);
    answer("hello world");
    EXPECT_EQ(d.state(), Dictation::State::idle);
    ASSERT_EQ(inserted.size(), 1u);
    EXPECT_EQ(inserted[0], std::make_pair(std::string("hello world"), platform::Pid{42}));
    EXPECT_EQ(indicator.last(), "hide");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].duration, 1.0);
    // History is filed under the name of the mode in use.
    EXPECT_EQ(kept[0].title, "Standard");
}

// Losing one modifier breaks the chord and ends the hold. The key's own release then belongs to no
// session and must reach the application.
TEST_F(DictationTest, ReleasingAModifierFinishesAHoldAndTheLaterKeyUpPasses) {
    setOptions(false);
    Dictation d(needs());
    d.keyDown(a, kChordFlags, false);
    speak(0.5);
    d.modifiersChanged(modifier::command);  // Shift let go, A still held
    EXPECT_EQ(d.state(), Dictation::State::transcribing);
    EXPECT_FALSE(d.keyUp(a));
    EXPECT_TRUE(d.keyDown(a, kChordFlags, false));  // the chord while transcribing: swallowed
    // The swallowed chord must not have started a second session or a second transcription.
    EXPECT_EQ(recognizer.requests.size(), 1u);
}

TEST_F(DictationTest, ToggleFinishesOnTheSameChordOnly) {
    setOptions(true);
    Dictation d(needs());
    d.keyDown(a, kChordFlags, false);
    EXPECT_TRUE(d.keyUp(a));
    speak(0.5);
    EXPECT_EQ(d.state(), Dictation::State::listening);
    // The extra Option makes this a different shortcut, so it passes through and the session goes
    // on.
    EXPECT_FALSE(d.keyDown(a, kChordFlags | modifier::option, false));
    EXPECT_EQ(d.state(), Dictation::State::listening);
    EXPECT_TRUE(d.keyDown(a, kChordFlags, false));
    EXPECT_EQ(d.state(), Dictation::State::transcribing);
}

TEST_F(DictationTest, GestureTogglesAndKeysNeverEndIt) {
    // The code stands for no real key, so key events can't match this chord and only the gesture
    // call starts or ends the session.
    chord = dictation::DictationChord{0xFFFE, modifier::option};  // a double tap of Alt: no key
    Dictation d(needs());
    d.toggleFromGesture();
    EXPECT_EQ(d.state(), Dictation::State::listening);
    speak(0.5);
    EXPECT_FALSE(d.keyUp(a));
    d.toggleFromGesture();
    EXPECT_EQ(d.state(), Dictation::State::transcribing);
}

TEST_F(DictationTest, EscapeCancelsListeningAndTranscribingButPassesWhenIdle) {
    Dictation d(needs());
    EXPECT_FALSE(d.keyDown(escape, 0, false));
    d.keyDown(a, kChordFlags, false);
    speak(0.5);
    // Escape is swallowed only while there is a session to cancel; the idle press above passed
    // through.
    EXPECT_TRUE(d.keyDown(escape, 0, false));
    EXPECT_EQ(d.state(), Dictation::State::idle);
    EXPECT_FALSE(capture.running());
    // Cancelling while listening throws the audio away, so nothing is sent to the recogniser.
    EXPECT_TRUE(recognizer.requests.empty());

    d.keyDown(a, kChordFlags, false);
    speak(0.5);
    d.keyUp(a);
    EXPECT_TRUE(d.keyDown(escape, 0, false));
    EXPECT_EQ(indicator.last(), "hide");
    EXPECT_EQ(recognizer.cancels, 1);
    // The request learns of the cancel through its own callback, besides the cancelCurrent call
    // counted above.
    EXPECT_TRUE(recognizer.requests[0].isCancelled());
    answer("late words");  // nothing typed, copied or kept
    EXPECT_TRUE(inserted.empty());
    EXPECT_TRUE(copied().empty());
    EXPECT_TRUE(kept.empty());

    // The next dictation works as usual.
    d.keyDown(a, kChordFlags, false);
    speak(0.5);
    d.keyUp(a);
    // Index 1, because the cancelled request still sits at 0. This also shows that a late answer
    // leaves the next session undisturbed.
    answer("next", 1);
    EXPECT_EQ(inserted.size(), 1u);
}

TEST_F(DictationTest, ShortOrSilentSessionsEndWithoutTranscribing) {
    Dictation d(needs());
    d.keyDown(a, kChordFlags, false);
    capture.feedSamples(std::vector<float>(1600, 0.1f));
    // 0.2 s is too short to transcribe even with sound, and the session ends without a message.
    // The half-second sessions in the other tests are long enough.
    scheduler.advance(200ms);
    d.keyUp(a);
    EXPECT_EQ(d.state(), Dictation::State::idle);
    EXPECT_EQ(indicator.last(), "hide");

    d.keyDown(a, kChordFlags, false);
    // Long enough this time but without a single sample, which earns a message instead of a silent
    // end.
    scheduler.advance(1s);  // the microphone gave nothing
    d.keyUp(a);
    EXPECT_EQ(indicator.last(), "flash No audio captured from microphone");
    EXPECT_TRUE(recognizer.requests.empty());
}

TEST_F(DictationTest, ListeningEndsAfterTenMinutes) {
    setOptions(true);
    Dictation d(needs());
    d.keyDown(a, kChordFlags, false);
    // One second of sound is needed: with no samples, the end of the session would flash a message
    // instead of transcribing.
    capture.feedSamples(std::vector<float>(16000, 0.1f));
    scheduler.advance(599s);
    EXPECT_EQ(d.state(), Dictation::State::listening);
    // 599 s plus 1 s makes 600 s, so the limit acts at exactly ten minutes and not a second
    // earlier.
    scheduler.advance(1s);
    EXPECT_EQ(d.state(), Dictation::State::transcribing);
}

// Each refusal still swallows the chord, so the key isn't typed into the application, but no
// session begins.
TEST_F(DictationTest, RefusalsFlashAndStayIdle) {
    struct Case {
        const char* message;
        std::function<void(DictationTest&)> arrange;
    };
    const Case cases[] = {
        {"Finish the meeting recording first", [](DictationTest& t) { t.meeting = true; }},
        {"Model not found: see menu", [](DictationTest& t) { t.modelReady = false; }},
        {"Allow Microphone, then use the shortcut again",
         [](DictationTest& t) { t.capture.state = platform::MicrophoneState::notDetermined; }},
        {"Microphone not allowed: see menu",
         [](DictationTest& t) { t.capture.state = platform::MicrophoneState::denied; }},
        {"Microphone unavailable", [](DictationTest& t) { t.capture.source.reset(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // The cases share one fixture, so every condition an earlier case may have spoiled is
        // restored before the next is arranged.
        meeting = false;
        modelReady = true;
        capture.state = platform::MicrophoneState::authorised;
        capture.source = platform::AudioFormat{platform::AudioFormat::Sample::float32, 16000, 1, true};
        c.arrange(*this);
        Dictation d(needs());
        EXPECT_TRUE(d.keyDown(a, kChordFlags, false));
        EXPECT_EQ(d.state(), Dictation::State::idle);
        EXPECT_EQ(indicator.last(), std::string("flash ") + c.message);
    }
    // Switched off: the chord passes through.
    capture.source = platform::AudioFormat{platform::AudioFormat::Sample::float32, 16000, 1, true};
    // A disabled session differs from a refused one: it returns false, leaving the key to the
    // application.
    Dictation d(needs());
    d.setEnabled(false);
    EXPECT_FALSE(d.keyDown(a, kChordFlags, false));
}

TEST_F(DictationTest, EachRouteOfTheText) {
    struct Case {
        const char* name;
        bool copyOnly;
        bool switchApp;
        bool insertWorks;
        std::optional<std::string> text;
        // Whether insertion was attempted, not whether it worked: the failed insertion row has
        // true here and still ends with a copy.
        bool typed;
        std::string message;  // the last thing the indicator did
        bool keptText;
    };
    const Case cases[] = {
        {"typed", false, false, true, "one two", true, "hide", true},
        {"copy-only mode", true, false, true, "one two", false, "flash Copied: press Ctrl+V", true},
        {"front application changed", false, true, true, "one two", false, "flash Copied: press Ctrl+V", true},
        {"insertion failed", false, false, false, "one two", true, "flash Copied: press Ctrl+V", true},
        {"empty transcript", false, false, true, "", false, "hide", false},
        {"recognition failed", false, false, true, std::nullopt, false, "flash Transcription failed", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        inserted.clear();
        kept.clear();
        recognizer.requests.clear();
        // A marker that shows whether the pasteboard was touched: routes that copy nothing must
        // leave "before" in place.
        pasteboard.copyText("before");
        world.front = 42;
        insertWorks = c.insertWorks;
        setOptions(false, false, c.copyOnly);
        Dictation d(needs());
        d.keyDown(a, kChordFlags, false);
        speak(0.5);
        d.keyUp(a);
        // The switch comes after the release and before the answer. The words were meant for
        // application 42, so with 43 in front they are copied rather than typed.
        if (c.switchApp) world.front = 43;
        answer(c.text);
        EXPECT_EQ(d.state(), Dictation::State::idle);
        EXPECT_EQ(inserted.size(), c.typed ? 1u : 0u);
        EXPECT_EQ(indicator.last(), c.message);
        // The text is dereferenced only for rows that expect a copy, and those all have one; the
        // nullopt row compares with the marker.
        EXPECT_EQ(copied(), c.message == "flash Copied: press Ctrl+V" ? *c.text : std::string("before"));
        EXPECT_EQ(kept.size(), c.keptText ? 1u : 0u);
    }
}

TEST_F(DictationTest, FormatsWithTheVocabularyAndTheMode) {
    dictation::Vocabulary vocabulary;
    // The answer below comes in lower case, so the capital B can only come from this entry.
    vocabulary.words = "Brisklet";
    dictation::saveVocabulary(defaults, vocabulary);
    Dictation d(needs());
    d.keyDown(a, kChordFlags, false);
    speak(0.5);
    d.keyUp(a);
    answer("brisklet works");
    ASSERT_EQ(inserted.size(), 1u);
    // A starts-with check: rfind from position 0 returns 0 only when the text begins with the
    // word. The rest of the formatting is left open, and a failure prints the whole text.
    EXPECT_EQ(inserted[0].first.rfind("Brisklet", 0), 0u) << inserted[0].first;
}

TEST_F(DictationTest, AFailingScriptCopiesTheFormattedText) {
    // A non-zero exit status counts as failure. The words then go to the pasteboard instead of
    // being lost or typed unedited.
    filters.before = "exit 3";
    Dictation d(needs());
    d.keyDown(a, kChordFlags, false);
    speak(0.5);
    d.keyUp(a);
    answer("one two");
    // Scripts run outside the manual clock, so the test polls in real time and runs the scheduler
    // to receive the result. The 20 s limit turns a hang into failed checks.
    auto end = std::chrono::steady_clock::now() + 20s;
    while (d.state() != Dictation::State::idle && std::chrono::steady_clock::now() < end) {
        scheduler.runPending();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(inserted.empty());
    EXPECT_EQ(copied(), "one two");
    EXPECT_EQ(indicator.last(), "flash Editing failed. Original copied.");

    // A script that works replaces the text.
    filters.before = "tr a-z A-Z";
    d.keyDown(a, kChordFlags, false);
    speak(0.5);
    d.keyUp(a);
    answer("one two", 1);
    end = std::chrono::steady_clock::now() + 20s;
    while (d.state() != Dictation::State::idle && std::chrono::steady_clock::now() < end) {
        scheduler.runPending();
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(inserted.size(), 1u);
    EXPECT_EQ(inserted[0].first, "ONE TWO");
}

// A preview belongs to the session that asked for it. One that returns after that session ended
// must not show its words in a later one.
TEST_F(DictationTest, LivePreviewsShowOnlyForTheirOwnSession) {
    setOptions(true, true);
    Dictation d(needs());
    d.keyDown(a, kChordFlags, false);
    // Enough speech for exactly one preview request. The second stretch of the same length brings
    // the total to two.
    speak(2.2);
    ASSERT_EQ(recognizer.requests.size(), 1u);  // one preview of the tail
    answer("one two");
    EXPECT_EQ(indicator.hints, std::vector<std::string>{"one two"});
    speak(2.2);
    ASSERT_EQ(recognizer.requests.size(), 2u);
    d.keyDown(a, kChordFlags, false);  // finished before the preview came back
    // Finishing makes the outstanding preview pointless, so it is told to stop.
    EXPECT_TRUE(recognizer.requests[1].isCancelled());
    d.keyDown(escape, 0, false);
    d.keyDown(a, kChordFlags, false);  // a new session listens
    answer("stale", 1);
    // Still just the hint from the first preview: "stale" was dropped although a session was
    // listening when it came.
    EXPECT_EQ(indicator.hints.size(), 1u);
}

// Streaming sends go out every half second on the dot, not at the next listening tick; one
// held back by a slow reply goes out with that reply, and the next half second counts from it.
TEST_F(DictationTest, StreamingSendsEveryHalfSecondAndCatchesUpOnALateReply) {
    auto options = dictation::readVoiceOptions(defaults);
    options.streaming = "/models/stream";
    dictation::saveVoiceOptions(defaults, options);
    auto n = needs();
    auto stream = std::make_shared<HeldStream>(scheduler);
    n.openStream = [&](const std::string&) -> std::shared_ptr<dictation::StreamingRecognizer> { return stream; };
    Dictation d(std::move(n));
    // Send times are compared relative to this moment, so the manual clock's starting value
    // doesn't matter.
    const double start = base::seconds(scheduler.now().time_since_epoch());
    d.keyDown(a, kChordFlags, false);
    auto replyTo = [&](std::size_t index, const std::string& text) {
        // Answers one send and lets the session handle it at once, which may itself cause the next
        // send.
        stream->sends.at(index).reply(text);
        scheduler.runPending();
    };
    speak(0.5);
    ASSERT_EQ(stream->sends.size(), 1u);
    EXPECT_DOUBLE_EQ(stream->sends[0].at - start, 0.5);
    EXPECT_EQ(stream->sends[0].samples, 8000u);
    replyTo(0, "four");
    speak(0.5);
    ASSERT_EQ(stream->sends.size(), 2u);
    EXPECT_DOUBLE_EQ(stream->sends[1].at - start, 1.0);
    // Another 8000 rather than 16000: each send carries only the audio gathered since the one
    // before.
    EXPECT_EQ(stream->sends[1].samples, 8000u);
    // A send would be due at 1.5 s, but the one from 1.0 s is still unanswered, so the audio piles
    // up until 1.7 s.
    speak(0.7);  // the reply is late: nothing more goes meanwhile
    EXPECT_EQ(stream->sends.size(), 2u);
    replyTo(1, "four seven");
    ASSERT_EQ(stream->sends.size(), 3u);
    EXPECT_DOUBLE_EQ(stream->sends[2].at - start, 1.7);
    // The 0.7 s held back goes out in one piece: 0.7 × 16000 = 11200 samples.
    EXPECT_EQ(stream->sends[2].samples, 11200u);
    replyTo(2, "four seven zero");
    // Brings the clock to 2.1 s. Counting from the late send, the next is due at 1.7 + 0.5 = 2.2
    // s, so nothing goes yet.
    speak(0.4);
    EXPECT_EQ(stream->sends.size(), 3u);
    speak(0.1);
    ASSERT_EQ(stream->sends.size(), 4u);
    EXPECT_DOUBLE_EQ(stream->sends[3].at - start, 2.2);
    EXPECT_EQ(indicator.hints, (std::vector<std::string>{"four", "four seven", "four seven zero"}));
    EXPECT_EQ(recognizer.warms, 0);
    // The rest ends the stream; no send follows the release.
    replyTo(3, "four seven zero nine");
    d.keyUp(a);
    ASSERT_EQ(stream->sends.size(), 5u);
    EXPECT_TRUE(stream->sends[4].finish);
    // The send at 2.2 s took all the audio so far, so the closing send is empty but still has to
    // go, to mark the end of the stream.
    EXPECT_EQ(stream->sends[4].samples, 0u);
    scheduler.advance(2s);
    // Two more seconds would allow four further sends if the half-second timer had outlived the
    // release.
    EXPECT_EQ(stream->sends.size(), 5u);
    stream->sends.clear();  // a reply held back keeps the session's stream alive
}

TEST_F(DictationTest, ALostMicrophoneCancelsWithAMessage) {
    Dictation d(needs());
    d.keyDown(a, kChordFlags, false);
    speak(0.5);
    // Makes the attempts to start the capture again after the device change fail, so the session
    // can't recover.
    capture.startAnswers = {false, false, false, false};
    capture.changeDevice();
    // Leaves time for the retries to run out before the session gives up.
    scheduler.advance(2s);
    EXPECT_EQ(d.state(), Dictation::State::idle);
    EXPECT_EQ(indicator.last(), "flash Microphone disconnected");
}

// A start confirmed in the link review: a toggle session in the given mode, finished by the
// chord, whose words are copied even with the application in front and pass no script.
TEST_F(DictationTest, AReviewStartCopiesTheWordsOfItsModeWithoutScripts) {
    setOptions(false);  // hold to talk otherwise: the review start toggles all the same
    // Would turn the words into "ONE TWO" if it ran, so the lower-case copy below proves that it
    // was skipped.
    filters.before = "tr a-z A-Z";
    // Never saved to the options: the session takes the mode from the argument, and its name turns
    // up as the history title.
    dictation::WritingMode email;
    email.id = "mail";
    email.name = "Email";
    Dictation d(needs());
    d.startFromReview(email);
    ASSERT_EQ(d.state(), Dictation::State::listening);
    EXPECT_TRUE(capture.running());
    speak(0.5);
    d.keyUp(a);  // a toggle session: letting the key go finishes nothing
    EXPECT_EQ(d.state(), Dictation::State::listening);
    EXPECT_TRUE(d.keyDown(a, kChordFlags, false));
    ASSERT_EQ(d.state(), Dictation::State::transcribing);
    answer("one two");
    EXPECT_EQ(d.state(), Dictation::State::idle);
    // Application 42 is still in front and insertion would work, so only the kind of start
    // explains the copy.
    EXPECT_TRUE(inserted.empty());
    EXPECT_EQ(copied(), "one two");
    EXPECT_EQ(indicator.last(), "flash Copied: press Ctrl+V");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].title, "Email");

    // Refused without a word: no shortcut to finish it, switched off, no microphone, busy.
    struct Case {
        const char* name;
        std::function<void(DictationTest&, Dictation&)> arrange;
    };
    const Case cases[] = {
        {"no dictation shortcut", [](DictationTest& t, Dictation&) { t.chord.reset(); }},
        {"switched off", [](DictationTest&, Dictation& d) { d.setEnabled(false); }},
        {"microphone refused",
         [](DictationTest& t, Dictation&) { t.capture.state = platform::MicrophoneState::denied; }},
        {"already listening", [](DictationTest&, Dictation& d) { d.toggleFromGesture(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the first and third cases. The other two change only their own session object,
        // which is new for each case.
        chord = dictation::DictationChord{a, kChordFlags};
        capture.state = platform::MicrophoneState::authorised;
        Dictation fresh(needs());
        c.arrange(*this, fresh);
        // Taken after the arrangement, because the last case is already listening and has added
        // its own indicator event. The refused start must change neither the state nor the event
        // count.
        auto before = fresh.state();
        auto events = indicator.events.size();
        fresh.startFromReview(email);
        EXPECT_EQ(fresh.state(), before);
        EXPECT_EQ(indicator.events.size(), events);
    }
}

}  // namespace
