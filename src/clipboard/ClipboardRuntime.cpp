/*
 * Owns the queues, the files and the paster that a clipboard history works with, builds histories
 * on them, and connects the running one to the menu, the palette and the copy keys. Callbacks that
 * need a history ask the toolbox for it when they run, and pass over the request when there is
 * none. A palette row only names an action; the catalogue entry of that name does the work. Each
 * registration remembers its target so that the destructor can withdraw it, and the toolbox must
 * outlive the registered callbacks.
 */
#include "clipboard/ClipboardRuntime.h"

#include "clipboard/ClipboardMatches.h"
#include "clipboard/EarlyPins.h"

#include <thread>

namespace clipboard {

// Members are initialised in the order the header declares them: needs_ comes first because the
// others read it, and historyQueue_ precedes files_, which is given that queue.
ClipboardRuntime::ClipboardRuntime(ClipboardNeeds needs)
    : needs_(std::move(needs)),
      historyQueue_(kHistoryQueueName, needs_.queueMode),
      readerQueue_("com.brisklet.clipboard.reader", needs_.queueMode),
      pasteQueue_(kPasteQueueName, needs_.queueMode),
      files_(needs_.pinsPath, needs_.historyPath, historyQueue_) {
    // The program's start reads the pins before it knows whether the history will be made.
    if (!canRun() || !needs_.defaults.boolean(settings::toolIdentifier(settings::DesktopTool::clipboard)).value_or(false))
        dropEarlyPins();
    // Without a paste interface paster_ stays null, and makeHistory hands that null on. The
    // default sleep blocks the thread that runs the paste job.
    if (needs_.paste) {
        auto sleep = needs_.sleep ? needs_.sleep : [](base::Duration d) { std::this_thread::sleep_for(d); };
        paster_ = std::make_unique<ClipboardPaster>(*needs_.paste, pasteQueue_, std::move(sleep));
    }
}

// The registered callbacks capture this, so they are withdrawn before anything is torn down; a
// pointer is null when its add method was never called. Draining must happen here, while the
// members still exist: paster_ is declared after pasteQueue_ and so is destroyed before it, and a
// paste job still waiting would run on a dead paster.
ClipboardRuntime::~ClipboardRuntime() {
    if (menuRows_) menuRows_->removeOwnedBy(this);
    if (paletteRows_) paletteRows_->removeOwnedBy(this);
    if (catalogue_) catalogue_->removeOwnedBy(this);
    if (hub_) hub_->remove(copyKeys_);
    drain();
}

void ClipboardRuntime::drain() {
    readerQueue_.drain();
    historyQueue_.drain();
    pasteQueue_.drain();
}

// The check comes first because pasteboard and apps are dereferenced below. The paster is lent as
// a plain pointer and stays owned by the runtime, so a history must not outlive the runtime that
// made it.
std::unique_ptr<ClipboardHistory> ClipboardRuntime::makeHistory(ClipboardHistory::Options options) {
    if (!canRun()) return nullptr;
    HistoryNeeds uses{.scheduler = needs_.scheduler,
                      .defaults = needs_.defaults,
                      .pasteboard = *needs_.pasteboard,
                      .apps = *needs_.apps,
                      .trust = needs_.trust,
                      .workspace = needs_.workspace,
                      .transcoder = needs_.transcoder,
                      .files = files_,
                      .reader = readerQueue_,
                      .paster = paster_.get()};
    auto history = std::make_unique<ClipboardHistory>(uses, options);
    history->setEntryHooks(entryHooks_);
    // The factory needs a finished history to refer to, and gets one that already has its entry
    // hooks. It is looked up on each call, so setPanelFactory affects only histories made
    // afterwards.
    if (needs_.makePanel) history->setPanelHost(needs_.makePanel(*history));
    return history;
}

// Asks the registry anew each time instead of keeping a pointer, so callers follow the tool as it
// is switched off and on. The result must be tested for null and not stored.
ClipboardHistory* ClipboardRuntime::history(const settings::Toolbox& toolbox) const {
    return toolbox.moduleAs<ClipboardHistory>(settings::DesktopTool::clipboard);
}

void ClipboardRuntime::addMenuRows(settings::MenuRows& rows, const settings::Toolbox& toolbox) {
    menuRows_ = &rows;
    rows.add({.place = settings::MenuPlace::toolsEnd,
              .read = [this, &toolbox]() -> std::optional<settings::MenuRowText> {
                  // No text is returned while no history runs. Otherwise the row names what
                  // choosing it will do, not the present state: a paused history reads "Resume".
                  auto* h = history(toolbox);
                  if (!h) return std::nullopt;
                  return settings::MenuRowText{h->paused() ? "Resume clipboard history" : "Pause clipboard history"};
              },
              .run = [this, &toolbox] {
                  if (auto* h = history(toolbox)) h->togglePause();
              }},
             this);
}

void ClipboardRuntime::addPaletteRows(settings::ActionCatalogue& catalogue, settings::PaletteRows& rows,
                                      settings::Toolbox& toolbox) {
    catalogue_ = &catalogue;
    paletteRows_ = &rows;
    catalogue.add({.id = "clipboard.pause",
                   .title = "Pause or resume clipboard history",
                   .run = [this, &toolbox](const settings::ActionArgs&) {
                       if (auto* h = history(toolbox)) h->togglePause();
                   }},
                  this);
    // What another tool made and copied (a calculation): kept in the history as a copy.
    catalogue.add({.id = "clipboard.recordText",
                   .title = "Add text to clipboard history",
                   .run = [this, &toolbox](const settings::ActionArgs& args) {
                       // A call without the "text" argument, or with no history running, is
                       // ignored.
                       auto text = args.find("text");
                       if (auto* h = history(toolbox); h && text != args.end()) h->recordGeneratedText(text->second);
                   }},
                  this);
    // A history item the palette found: pasted into the application in front, on the history
    // that runs now (nothing once the tool has stopped, or the item has gone meanwhile).
    catalogue.add({.id = std::string(kSelectAction),
                   .title = "Paste a clipboard history item",
                   .run = [this, &toolbox](const settings::ActionArgs& args) {
                       auto id = args.find("id");
                       auto* h = history(toolbox);
                       if (!h || id == args.end()) return;
                       // The id is looked up again at this point because the entry may have left
                       // the store since the palette listed it; an unknown id does nothing.
                       if (const auto* entry = h->store().find(id->second)) h->select(*entry, false);
                   }},
                  this);
    rows.addMatches(
        [this, &toolbox](std::string_view query) -> std::vector<settings::PaletteItem> {
            auto* h = history(toolbox);
            if (!h) return {};
            return paletteMatches(*h, query);
        },
        this);
    using settings::PalettePlace;
    // Captured by value below, since the row's callback runs after this function has returned.
    auto tool = settings::toolIdentifier(settings::DesktopTool::clipboard);
    rows.add(PalettePlace::tools,
             [&toolbox, tool]() -> std::optional<settings::PaletteItem> {
                 // This row is offered whether the tool is on or off, unlike the pause row after
                 // it; only the title and the "Off" badge change.
                 bool on = toolbox.isEnabled(settings::DesktopTool::clipboard);
                 return settings::PaletteItem{
                     .id = tool,
                     .title = on ? "Open Clipboard history" : "Enable and open Clipboard history",
                     .subtitle = "Keeps up to 50 copies in memory. Pause before copying secrets.",
                     .category = "Tools",
                     .symbol = "doc.on.clipboard",
                     .keywords = {"paste", "copy", "clips", "history", "snippets"},
                     .badge = on ? std::nullopt : std::optional<std::string>("Off"),
                     .action = tool,
                     .args = {{"enable", "1"}},
                     .shortcutOf = tool};
             },
             this);
    rows.add(PalettePlace::toolStates,
             [this, &toolbox]() -> std::optional<settings::PaletteItem> {
                 auto* h = history(toolbox);
                 if (!h) return std::nullopt;
                 // Read once so that title, symbol and badge agree. The title gives the next step
                 // and the badge the present state: when paused, "Resume clipboard history" stands
                 // beside "Paused".
                 bool paused = h->paused();
                 return settings::PaletteItem{
                     .id = "tool.clipboard.pause",
                     .title = paused ? "Resume clipboard history" : "Pause clipboard history",
                     .subtitle = "Temporarily stop recording copies while handling secrets",
                     .category = "Tools",
                     .symbol = paused ? "play.circle" : "pause.circle",
                     .keywords = {"clipboard", "privacy", "secret", "password"},
                     .badge = paused ? "Paused" : "Recording",
                     .action = "clipboard.pause"};
             },
             this);
}

void ClipboardRuntime::addCopyKeys(keyboard::KeyboardHub& hub, const settings::Toolbox& toolbox) {
    hub_ = &hub;
    // Set before the hub receives copyKeys_, so that no copy key can reach the hook while its
    // callback is empty.
    copyKeys_.willCopy = [this, &toolbox] {
        if (auto* h = history(toolbox)) h->willCopy();
    };
    hub.add(keyboard::Stage::copyHook, copyKeys_);
}

}  // namespace clipboard
