/*
 * Sorts a start's arguments into a mode with its own arguments, then maps that mode to the
 * executable that runs it. The checks in `chooseMode` run top to bottom and the first match
 * returns, so their order is the precedence between flags. `programFor` reads the resulting choice
 * and looks at the arguments only for `Application`.
 */
#include "app/CommandLine.h"

#include <algorithm>

namespace app {

ModeChoice chooseMode(const std::vector<std::string>& argv) {
    auto first = argv.size() > 1 ? argv[1] : std::string();
    auto find = [&](const char* flag) { return std::find(argv.begin(), argv.end(), flag); };
    auto rest = [&](std::vector<std::string>::const_iterator flag) {
        return std::vector<std::string>(flag + 1, argv.end());
    };

    if (first == "--energy") {
        std::vector<std::string> args;
        if (argv.size() > 2) args.push_back(argv[2]);
        return {Mode::Energy, args};
    }
    if (first == "--finish-update") return {Mode::FinishUpdate, rest(argv.begin() + 1)};
    // Searched in every position, so it beats the checks below: `--media a --list` gives `List`,
    // while `--energy --list` has already returned `Energy`.
    if (find("--list") != argv.end()) return {Mode::List, {}};
    if (auto snap = find("--snap"); snap != argv.end()) {
        return {Mode::Snap, {snap + 1 != argv.end() ? *(snap + 1) : std::string()}};
    }
    if (first == "--media-export") return {Mode::MediaExport, {}};
    if (first == "--media" || first == "--media-json") {
        auto files = rest(argv.begin() + 1);
        // One file gives two entries in `args` and three give four, because the flag goes in front
        // to tell the two media forms apart.
        if (files.size() != 1 && files.size() != 3) return {Mode::MediaUsage, {}};
        files.insert(files.begin(), first);
        return {Mode::Media, files};
    }
    if (first == "--stream-worker") {
        if (argv.size() != 3) return {Mode::StreamWorkerUsage, {}};
        return {Mode::StreamWorker, {argv[2]}};
    }
    if (find("--speech-worker") != argv.end()) return {Mode::SpeechWorker, {}};
    if (auto transcribe = find("--transcribe"); transcribe != argv.end()) return {Mode::Transcribe, rest(transcribe)};
    return {Mode::Application, argv.size() > 1 ? std::vector<std::string>(argv.begin() + 1, argv.end())
                                               : std::vector<std::string>{}};
}

std::string programFor(const ModeChoice& choice) {
    switch (choice.mode) {
        // Arguments no rule claimed, such as a link, go to the command-line program.
        case Mode::Application: return choice.args.empty() ? kTrayProgram : kCommandLineProgram;
        case Mode::Media:
        case Mode::StreamWorker:
        case Mode::SpeechWorker:
        case Mode::Transcribe: return kSpeechProgram;
        case Mode::MediaExport: return kMediaProgram;
        default: return kCommandLineProgram;
    }
}

}  // namespace app
