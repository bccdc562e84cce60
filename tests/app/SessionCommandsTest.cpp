// The scripting commands: their minute rules and errors, in process and over D-Bus.
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "app/DesktopNeeds.h"
#include "app/SessionCommands.h"
#include "awake/AwakeRuntime.h"
#include "settings/SettingsRuntime.h"
#include "base/ChildProcess.h"
#include "support/BlackBox.h"
#include "support/TestDesktop.h"

using platform::ScriptValue;
using Kind = ScriptValue::Kind;

// The optional keeps an accepted 0 apart from a refusal: 0 minutes parses to 0, while each refused
// value gives nullopt.
TEST(SessionCommands, MinutesMustBeAWholeNumberFromZeroToAWeek) {
    struct Case {
        // The boolean and other rows carry 1 and 5, which pass as numbers, so only their kind can
        // get them refused.
        ScriptValue value;
        std::optional<long> minutes;
    };
    // Infinity and NaN need their own rows: comparisons such as NaN < 0 and NaN > 10080 are both
    // false, and converting either value to an integer is undefined in C++.
    const double inf = std::numeric_limits<double>::infinity();
    for (auto& c : std::vector<Case>{
             {{Kind::number, 0}, 0},
             {{Kind::number, 1}, 1},
             {{Kind::number, 90.0}, 90},
             {{Kind::number, 10080}, 10080},
             {{Kind::number, 10081}, std::nullopt},
             {{Kind::number, 10080.5}, std::nullopt},
             {{Kind::number, -1}, std::nullopt},
             {{Kind::number, 2.5}, std::nullopt},
             {{Kind::number, inf}, std::nullopt},
             {{Kind::number, std::nan("")}, std::nullopt},
             {{Kind::boolean, 1}, std::nullopt},
             {{Kind::other, 5}, std::nullopt},
             {{Kind::none, 0}, std::nullopt},
         }) {
        // The trace prints the number alone, so the two rows with 0 and the two with 1 look the
        // same in a failure; the kind tells them apart.
        SCOPED_TRACE(c.value.number);
        EXPECT_EQ(app::SessionCommands::parseMinutes(c.value), c.minutes);
    }
}

TEST(SessionCommands, StartEndAndCheckDriveKeepAwake) {
    // Each object is built from the ones above it, and reverse destruction takes the commands down
    // first and the desk last. Keep this order.
    testing_support::TestDesktop desk;
    settings::SettingsRuntime settings({desk.scheduler, desk.defaults});
    awake::AwakeRuntime awake(app::awakeNeeds(desk.scheduler, desk.defaults, desk.desktop), settings);
    app::SessionCommands commands(awake.keepAwake);

    // Zero minutes starts a session without an end, so a length of nullopt does not mean idle;
    // check() is what tells.
    auto reply = commands.start({Kind::number, 0});
    EXPECT_EQ(reply.result, true);
    EXPECT_FALSE(reply.errorNumber);
    EXPECT_EQ(awake.keepAwake.length(), std::nullopt);
    EXPECT_EQ(awake.keepAwake.source(), "D-Bus");
    EXPECT_EQ(commands.check().result, true);

    // Starting again without end() replaces the length of the running session: 10080 minutes × 60
    // = 604800 seconds.
    reply = commands.start({Kind::number, 10080});
    EXPECT_EQ(awake.keepAwake.length(), 604800.0);

    // Input that fails to parse leaves the result empty, unlike the policy refusal further down,
    // which answers false.
    reply = commands.start({Kind::boolean, 1});
    EXPECT_EQ(reply.errorNumber, -1700);
    EXPECT_EQ(reply.errorText, "Provide 0 for indefinite or 1 to 10080 whole minutes.");
    EXPECT_EQ(reply.result, std::nullopt);

    EXPECT_FALSE(commands.end().errorNumber);
    EXPECT_EQ(commands.check().result, false);
    // Ending with nothing running is no error.
    EXPECT_FALSE(commands.end().errorNumber);

    // A refusal by the session policy carries the policy's own text.
    desk.sim.powerSources.setBattery(3);
    // Five minutes is valid input, so the refusal comes from the 3% battery, with a different
    // error number from the parse failure.
    reply = commands.start({Kind::number, 5});
    EXPECT_EQ(reply.result, false);
    EXPECT_EQ(reply.errorNumber, -10000);
    EXPECT_EQ(reply.errorText, "Battery is below the 10% cutoff.");
}

TEST(SessionCommands, OffTheMainThreadEveryCommandRefusesButTheMinutesAreCheckedFirst) {
    testing_support::TestDesktop desk;
    settings::SettingsRuntime settings({desk.scheduler, desk.defaults});
    awake::AwakeRuntime awake(app::awakeNeeds(desk.scheduler, desk.defaults, desk.desktop), settings);
    app::SessionCommands commands(awake.keepAwake);
    platform::ScriptReply badMinutes, start, end, check;
    // The join comes before any reply is read, so the main thread sees the finished writes and the
    // captured locals outlive the thread.
    std::thread([&] {
        badMinutes = commands.start({Kind::number, -1});
        start = commands.start({Kind::number, 5});
        end = commands.end();
        check = commands.check();
    }).join();
    EXPECT_EQ(badMinutes.errorNumber, -1700);
    // badMinutes is left out because -1 fails parsing before the thread check and so carries
    // -1700.
    for (auto* r : {&start, &end, &check}) {
        EXPECT_EQ(r->errorNumber, -10000);
        EXPECT_EQ(r->errorText, "Brisklet power commands must run on the main thread.");
    }
    // A refused check() also answers false, so a caller must look at the error number before
    // taking false to mean that no session runs.
    EXPECT_EQ(start.result, false);
    EXPECT_EQ(end.result, std::nullopt);
    EXPECT_EQ(check.result, false);
    EXPECT_FALSE(awake.keepAwake.active());
}

TEST(SessionCommands, OverDBusTheErrorsArriveByName) {
    if (!testing_support::haveSessionBus()) GTEST_SKIP() << "no session D-Bus (run under dbus-run-session)";
    testing_support::RunningProgram program({}, {{"LARKSPIN_LOG_STDERR", "1"}});
    ASSERT_TRUE(program.waitForError("larkspin: started")) << program.err();
    // Joins both streams because dbus-send prints replies to standard output and error replies to
    // standard error.
    auto call = [](std::vector<std::string> args) {
        std::vector<std::string> argv{"dbus-send",
                                      "--session",
                                      "--print-reply",
                                      "--dest=com.corvantis.larkspin",
                                      "/com/corvantis/larkspin"};
        argv.insert(argv.end(), args.begin(), args.end());
        auto run = base::runChild(argv);
        return run.out + run.err;
    };
    const std::string method = "com.corvantis.larkspin.Instance.";
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    // The rows share one running program, so their order matters: the refused starts must leave
    // the session inactive, double:90 starts it, EndSession stops it, and the refused 10081 must
    // not start it again.
    for (auto& c : std::vector<Case>{
             {{method + "StartSession", "string:5"},
              "Error com.corvantis.larkspin.Error.CannotConvert: Provide 0 for indefinite or 1 to 10080 whole minutes."},
             {{method + "StartSession", "boolean:true"}, "Error com.corvantis.larkspin.Error.CannotConvert"},
             {{method + "StartSession", "double:2.5"}, "Error com.corvantis.larkspin.Error.CannotConvert"},
             {{method + "StartSession"}, "Error com.corvantis.larkspin.Error.CannotConvert"},
             {{method + "SessionActive"}, "boolean false"},
             {{method + "StartSession", "double:90"}, "boolean true"},
             {{method + "SessionActive"}, "boolean true"},
             {{method + "EndSession"}, "method return"},
             {{method + "StartSession", "int32:10081"}, "Error com.corvantis.larkspin.Error.CannotConvert"},
             {{method + "SessionActive"}, "boolean false"},
         }) {
        // For a row without arguments, the last element is the method name itself.
        SCOPED_TRACE(c.args.back());
        auto out = call(c.args);
        // A substring is enough: rows that give only the error name leave its message unchecked.
        EXPECT_NE(out.find(c.expected), std::string::npos) << out;
    }
    EXPECT_EQ(program.stop(SIGTERM), 0);
}
