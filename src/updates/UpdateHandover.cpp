/*
 * Carries out the switch from the old copy to the new one in a separate process and undoes it when
 * the new copy does not come up. handoverArguments and handoverRequestOf are the two ends of one
 * command line and must agree on its order. finishUpdate does the work through the functions in
 * HandoverSteps, and leaves a small record in the install root on failure. takeFailedUpdate
 * consumes that record at a later start.
 */
#include "updates/UpdateHandover.h"

#include <charconv>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/AtomicFile.h"
#include "base/JsonReading.h"
#include "updates/ReleaseInstall.h"

namespace updates {

namespace fs = std::filesystem;

namespace {
const char* kOutcomeFile = "last-update.json";

void recordFailedUpdate(const fs::path& root, const std::string& release) {
    // A failed write is ignored, so that it cannot stop the old copy from being brought back.
    nlohmann::json doc{{"outcome", "failed"}, {"release", release}};
    (void)base::writeFileAtomically(root / kOutcomeFile, doc.dump(), 0600);
}
}  // namespace

std::optional<HandoverRequest> handoverRequestOf(const std::vector<std::string>& args) {
    // The mode flag that handoverArguments puts first is not counted: it writes four strings, and
    // the three after the flag are expected here.
    if (args.size() != 3) return std::nullopt;
    HandoverRequest r;
    auto [end, ec] = std::from_chars(args[0].data(), args[0].data() + args[0].size(), r.oldPid);
    // from_chars stops at the first character that is no digit, so the end is compared too;
    // otherwise "123x" would pass as 123.
    if (ec != std::errc() || end != args[0].data() + args[0].size() || r.oldPid <= 0) return std::nullopt;
    r.tree = args[1];
    // A path ending in a slash has an empty filename, and the release name and the install root
    // are both derived from this path.
    if (!r.tree.is_absolute() || r.tree.filename().empty()) return std::nullopt;
    r.installRoot = r.tree.parent_path();
    r.oldExecutable = args[2];
    return r;
}

std::vector<std::string> handoverArguments(const HandoverRequest& request) {
    return {"--finish-update", std::to_string(request.oldPid), request.tree.string(), request.oldExecutable};
}

int finishUpdate(const HandoverRequest& request, const HandoverSteps& steps) {
    const fs::path current = request.installRoot / "current";
    const std::string release = request.tree.filename().string();
    if (!steps.waitForExit(request.oldPid, steps.exitLimit)) {
        // The old program still runs: leave everything as it is but the new tree.
        std::error_code ec;
        fs::remove_all(request.tree, ec);
        recordFailedUpdate(request.installRoot, release);
        return 1;
    }
    std::error_code ec;
    std::optional<fs::path> previous;
    // Read before the switch, which replaces the link. On a first install there is none, and
    // `previous` stays empty.
    if (auto target = fs::read_symlink(current, ec); !ec) previous = target;
    // The path runs through `current`, not the versioned folder, so desktop entries set to it stay
    // valid when a later update moves the link.
    const std::string newProgram = (current / "bin" / "larkspin").string();
    bool started = switchCurrent(request.installRoot, request.tree) && steps.start({newProgram});
    if (started) {
        // Counts the pauses, not real time: with the 10 s limit and steps of 100 ms, the name is
        // looked for up to 100 times.
        for (auto waited = std::chrono::milliseconds(0); waited < steps.nameLimit; waited += std::chrono::milliseconds(100)) {
            if (steps.instanceRunning()) {
                steps.pointEntriesAt(newProgram);
                return 0;
            }
            steps.pause(std::chrono::milliseconds(100));
        }
    }
    // Back to the copy that ran before, which the next start shows as a failed update.
    if (previous)
        switchCurrent(request.installRoot, request.installRoot / *previous);
    else
        fs::remove(current, ec);
    // Written before the old copy starts, so that the record is there for it to read.
    recordFailedUpdate(request.installRoot, release);
    steps.start({request.oldExecutable});
    return 1;
}

std::optional<std::string> takeFailedUpdate(const fs::path& installRoot) {
    std::ifstream in(installRoot / kOutcomeFile);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    in.close();
    std::error_code ec;
    // Removed before it is parsed, so an unreadable record is not met again at the next start.
    fs::remove(installRoot / kOutcomeFile, ec);
    auto doc = base::parseJson(text.str());
    if (!doc || !doc->is_object() || doc->value("outcome", "") != "failed") return std::nullopt;
    auto release = doc->value("release", "");
    return release.empty() ? std::nullopt : std::optional<std::string>(release);
}

}  // namespace updates
