// The actions of the clipboard panel's action bar on one stored entry.
#include <chrono>

#include "base/Paths.h"
#include "base/ReservedFile.h"
#include "clipboard/ClipboardHistory.h"

namespace clipboard {

namespace {

constexpr std::string_view kStudioAction = "mediaStudio";
// Between bringing the application back and pasting into it.
constexpr base::Duration kEntryPasteDelay = std::chrono::milliseconds(60);

}  // namespace

std::vector<EntryButton> ClipboardHistory::entryButtons(const ClipStore::Entry& entry) const {
    auto has = [this](std::string_view id) { return hooks_.hasAction && hooks_.hasAction(id); };
    switch (entry.clip.kind) {
    case Clip::Kind::text: return {{EntryAction::pastePlain, "Paste Plain", "doc.plaintext"}};
    case Clip::Kind::image: {
        std::vector<EntryButton> buttons;
        if (hooks_.recognizeImage) buttons.push_back({EntryAction::recognizeText, "OCR Text", "text.viewfinder"});
        if (has(kStudioAction)) {
            buttons.push_back({EntryAction::removeBackground, "Remove BG", "person.crop.rectangle"});
            buttons.push_back({EntryAction::optimize, "Optimize\u2026", "photo.stack"});
        }
        return buttons;
    }
    case Clip::Kind::files:
        if (entry.clip.paths.empty() || !has(kShelfAddFilesAction)) return {};
        return {{EntryAction::sendToShelf, "Send " + std::to_string(entry.clip.paths.size()) + " to File Shelf",
                 "tray.and.arrow.down"}};
    }
    return {};
}

void ClipboardHistory::runEntryAction(EntryAction action, const ClipStore::Entry& entry) {
    switch (action) {
    case EntryAction::pastePlain: pastePlain(entry); break;
    case EntryAction::recognizeText: recognizeText(entry); break;
    case EntryAction::removeBackground: openInStudio(entry, "removeBG"); break;
    case EntryAction::optimize: openInStudio(entry, "optimize"); break;
    case EntryAction::sendToShelf: sendToShelf(entry); break;
    }
}

void ClipboardHistory::pastePlain(const ClipStore::Entry& entry) {
    if (entry.clip.kind != Clip::Kind::text) return;
    // One replacing write: should it be refused, the user's copy stays and the panel says so.
    if (!Clip::makeText(entry.clip.text).write(needs_.pasteboard)) {
        setNotice(texts::kUnableToCopy);
        changed();
        return;
    }
    // The program's own write: not recorded, the store unchanged.
    lastObservedChangeCount_ = needs_.pasteboard.changeCount();
    auto target = previousApp_;
    closePanel();
    if (trusted() && needs_.paster && target && target->pid != needs_.apps.currentProcess()) {
        needs_.apps.activate(target->pid);
        needs_.scheduler.after(kEntryPasteDelay, [paster = needs_.paster, pid = target->pid, alive = alive_] {
            if (*alive) paster->pasteInto(pid);
        });
        return;
    }
    if (hooks_.programNotice) hooks_.programNotice(texts::kCopiedPlain);
}

void ClipboardHistory::recognizeText(const ClipStore::Entry& entry) {
    if (entry.clip.kind != Clip::Kind::image || !hooks_.recognizeImage) return;
    // The card pastes into the application the panel was opened over.
    std::optional<platform::Pid> target;
    if (previousApp_) target = previousApp_->pid;
    setNotice(texts::kExtractingText);
    changed();
    // The progress notice stays after a success; the panel clears it when opened much later.
    hooks_.recognizeImage(entry.clip.data, target, [this, alive = alive_](std::optional<std::string> failure) {
        if (!*alive) return;
        if (!failure) {
            closePanel();
            return;
        }
        setNotice(std::move(*failure));
        changed();
    });
}

void ClipboardHistory::openInStudio(const ClipStore::Entry& entry, std::string_view tab) {
    if (entry.clip.kind != Clip::Kind::image || !hooks_.runAction) return;
    // A unique name in a private folder, made exclusively: two images in the same second, or
    // a file someone placed there, never replace one another.
    base::FileError error;
    std::optional<std::filesystem::path> written;
    try {
        if (!handOverFolder_) handOverFolder_ = base::makePrivateTempDirectory("brisklet-clipboard");
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch()).count();
        std::string extension = entry.clip.png ? ".png" : ".tiff";
        auto file = base::ReservedFile::reserve(
            *handOverFolder_,
            [&](int n) {
                return "brisklet-clipboard-" + std::to_string(seconds) + (n > 1 ? "-" + std::to_string(n) : "") +
                       extension;
            },
            &error);
        if (file) {
            if (auto failed = file->fill({reinterpret_cast<const char*>(entry.clip.data.data()), entry.clip.data.size()}))
                error = *failed;
            else
                written = file->path();
        }
    } catch (const std::exception& e) {
        error.message = e.what();
    }
    if (!written) {
        setNotice(texts::kCouldNotPrepareImage + error.message);
        changed();
        return;
    }
    auto path = *written;
    closePanel();
    hooks_.runAction(kStudioAction, {{"tab", std::string(tab)}, {"files", path.string()}});
}

void ClipboardHistory::sendToShelf(const ClipStore::Entry& entry) {
    if (entry.clip.kind != Clip::Kind::files || entry.clip.paths.empty() || !hooks_.runAction) return;
    std::string files;
    for (const auto& path : entry.clip.paths) {
        files += path;
        files.push_back('\0');
    }
    closePanel();
    hooks_.runAction(kShelfAddFilesAction, {{"files", files}});
}

}  // namespace clipboard
