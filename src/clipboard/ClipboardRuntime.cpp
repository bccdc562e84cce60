#include "clipboard/ClipboardRuntime.h"

#include <thread>

namespace clipboard {

ClipboardRuntime::ClipboardRuntime(ClipboardNeeds needs)
    : needs_(std::move(needs)),
      historyQueue_(kHistoryQueueName, needs_.queueMode),
      readerQueue_("com.brisklet.clipboard.reader", needs_.queueMode),
      pasteQueue_(kPasteQueueName, needs_.queueMode),
      files_(needs_.pinsPath, needs_.historyPath, historyQueue_) {
    if (needs_.paste) {
        auto sleep = needs_.sleep ? needs_.sleep : [](base::Duration d) { std::this_thread::sleep_for(d); };
        paster_ = std::make_unique<ClipboardPaster>(*needs_.paste, pasteQueue_, std::move(sleep));
    }
}

ClipboardRuntime::~ClipboardRuntime() {
    if (menuRows_) menuRows_->removeOwnedBy(this);
    if (hub_) hub_->remove(copyKeys_);
    drain();
}

void ClipboardRuntime::drain() {
    readerQueue_.drain();
    historyQueue_.drain();
    pasteQueue_.drain();
}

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
    if (needs_.makePanel) history->setPanelHost(needs_.makePanel(*history));
    return history;
}

ClipboardHistory* ClipboardRuntime::history(const settings::Toolbox& toolbox) const {
    return toolbox.moduleAs<ClipboardHistory>(settings::DesktopTool::clipboard);
}

void ClipboardRuntime::addMenuRows(settings::MenuRows& rows, const settings::Toolbox& toolbox) {
    menuRows_ = &rows;
    rows.add({.place = settings::MenuPlace::toolsEnd,
              .read = [this, &toolbox]() -> std::optional<settings::MenuRowText> {
                  auto* h = history(toolbox);
                  if (!h) return std::nullopt;
                  return settings::MenuRowText{h->paused() ? "Resume clipboard history" : "Pause clipboard history"};
              },
              .run = [this, &toolbox] {
                  if (auto* h = history(toolbox)) h->togglePause();
              }},
             this);
}

void ClipboardRuntime::addCopyKeys(keyboard::KeyboardHub& hub, const settings::Toolbox& toolbox) {
    hub_ = &hub;
    copyKeys_.willCopy = [this, &toolbox] {
        if (auto* h = history(toolbox)) h->willCopy();
    };
    hub.add(keyboard::Stage::copyHook, copyKeys_);
}

}  // namespace clipboard
