#pragma once
// How the command line picks what a start of the executable does. The first rule that
// matches decides; "first argument" is the one right after the program path.
#include <string>
#include <vector>

namespace app {

enum class Mode {
    Energy,        // first argument "--energy"
    List,          // "--list" anywhere
    Snap,          // "--snap" anywhere: the argument after the first one
    Media,         // first argument "--media" or "--media-json" with 1 or 3 more
    MediaUsage,    // the same flags with another count of arguments
    StreamWorker,  // first argument "--stream-worker" and exactly one folder
    StreamWorkerUsage,
    SpeechWorker,  // "--speech-worker" anywhere
    MediaExport,   // first argument "--media-export": one studio job, from standard input
    Transcribe,    // "--transcribe" anywhere: every argument after the first one
    FinishUpdate,  // first argument "--finish-update": the old process, the new tree, the old executable
    Application,   // none of the above: start the tray program
};

struct ModeChoice {
    Mode mode = Mode::Application;
    // The mode's own arguments: for Energy the optional seconds, for Snap the action (empty
    // text when none follows), for Media the flag and its files, for StreamWorker the folder,
    // for Transcribe the files; for Application every argument, for link hand-over.
    std::vector<std::string> args;
};

// `argv` includes the program path.
ModeChoice chooseMode(const std::vector<std::string>& argv);

// The executables beside the entry.
inline constexpr const char* kTrayProgram = "larkspin-tray";
inline constexpr const char* kCommandLineProgram = "larkspin-cli";
inline constexpr const char* kSpeechProgram = "larkspin-speech";
inline constexpr const char* kMediaProgram = "larkspin-media";

// Which of them runs a start: a plain start goes straight to the tray program (which itself
// asks a running instance to show its settings window), the engines' modes to their own, and
// every other start to the command-line program.
std::string programFor(const ModeChoice& choice);

}  // namespace app
