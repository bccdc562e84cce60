/*
 * Owns the shelf's queue and builds the shelf module around it, while the tool registry holds the
 * module. The module is looked up there each time, so no pointer to it is kept here.
 */
#include "tools/ShelfRuntime.h"

#include "base/Paths.h"

namespace tools {

// queue_ reads needs_ after the move, which relies on needs_ being declared before it.
ShelfRuntime::ShelfRuntime(ShelfNeeds needs, settings::SettingsRuntime& settings)
    : needs_(std::move(needs)), settings_(settings), queue_(kShelfQueueName, needs_.queueMode) {}

ShelfRuntime::~ShelfRuntime() {
    // The module lives in the registry, which outlives this: it must let go of the queue now.
    if (auto* s = shelf()) s->stop();
    // Drained after the stop, so that a shelf still running cannot queue more work behind it.
    queue_.drain();
}

// The panel factory is copied in, so one set later does not reach a shelf already made.
std::unique_ptr<FileShelf> ShelfRuntime::makeShelf() {
    return std::make_unique<FileShelf>(FileShelfNeeds{.scheduler = needs_.scheduler,
                                                      .defaults = needs_.defaults,
                                                      .screens = needs_.screens,
                                                      .pointerMonitor = needs_.pointerMonitor,
                                                      .dragWatch = needs_.dragWatch,
                                                      .pasteboard = needs_.pasteboard,
                                                      .queue = &queue_,
                                                      .promiseFolder = needs_.promiseFolder,
                                                      .makePanel = makePanel_},
                                       true);
}

FileShelf* ShelfRuntime::shelf() const { return settings_.toolbox.moduleAs<FileShelf>(settings::DesktopTool::shelf); }

std::filesystem::path defaultShelfPromiseFolder() { return base::runtimeDirectory() / "BriskletShelf"; }

}  // namespace tools
