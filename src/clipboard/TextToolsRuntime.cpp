/*
 * Builds the screen tools, their result card and the plain-paste action from the platform services
 * present, and registers actions and palette rows for them. A run goes from the catalogue entry to
 * the matching tool; recognised text and colours then go to the card, or to a notice when there is
 * none. Each entry carries this object as its owner, by which the destructor removes it. Callbacks
 * hold the settings and clipboard runtimes by reference, so both must outlive this object.
 */
#include "clipboard/TextToolsRuntime.h"

#include <cctype>

#include "settings/ActionIds.h"

namespace clipboard {

TextToolsRuntime::TextToolsRuntime(TextToolsNeeds needs, settings::SettingsRuntime& settings,
                                   ClipboardRuntime& clipboard)
    : needs_(needs), settings_(settings), queue_(std::string(kOcrQueueName), needs.queueMode) {
    // Without a pasteboard nothing is registered; without a picker, plain paste is still offered.
    if (needs_.pasteboard && needs_.picker) addScreenTools(clipboard);
    if (needs_.pasteboard) addPlainPaste(clipboard);
}

void TextToolsRuntime::addScreenTools(ClipboardRuntime& clipboard) {
    auto& settings = settings_;
    using settings::PalettePlace;
    namespace id = settings::action;
    // Without an application list card_ stays null, and ScreenTools reports through its notice
    // instead.
    if (needs_.apps)
        card_ = std::make_unique<ResultCard>(ResultCardNeeds{
            .scheduler = needs_.scheduler,
            .pasteboard = *needs_.pasteboard,
            .apps = *needs_.apps,
            .trust = needs_.trust,
            .history = [&clipboard, &settings] { return clipboard.history(settings.toolbox); },
            .paster = [&clipboard] { return clipboard.paster(); }});
    screen_ = std::make_unique<ScreenTools>(ScreenToolsNeeds{
        .scheduler = needs_.scheduler,
        .defaults = needs_.defaults,
        .pasteboard = *needs_.pasteboard,
        .picker = *needs_.picker,
        .recognizer = needs_.recognizer,
        .decoder = needs_.decoder,
        .apps = needs_.apps,
        .queue = queue_,
        .history = [&clipboard, &settings] { return clipboard.history(settings.toolbox); },
        .notice = [&settings](const std::string& text) {
            // Tested per call, so a showNotice set after construction is used too.
            if (settings.showNotice) settings.showNotice(text);
        }});
    // The raw pointer is good as long as card_ outlives screen_, which the destructor's order
    // ensures.
    if (card_) screen_->setShowResult([card = card_.get()](const ScreenResult& result) { card->show(result); });
    // captureText returns at once without a recogniser, so the action and its row are left out
    // instead of doing nothing when chosen.
    if (needs_.recognizer) {
        settings.catalogue.add({.id = std::string(id::ocr),
                                .title = "Capture text from screen (OCR)",
                                .run = [this](const settings::ActionArgs&) { screen_->captureText(); },
                                .nextTurn = true},
                               this);
        settings.paletteRows.add(
            PalettePlace::textTools,
            []() -> std::optional<settings::PaletteItem> {
                return settings::PaletteItem{
                    .id = "util.ocr",
                    .title = "Capture text from screen (OCR)",
                    .subtitle = "Drag over any part of the screen to copy its text, recognised offline",
                    .category = "Tools",
                    .symbol = "text.viewfinder",
                    .keywords = {"ocr", "text", "screenshot", "scan", "extract", "copy"},
                    .action = std::string(id::ocr),
                    .shortcutOf = std::string(id::ocr)};
            },
            this);
    }
    settings.catalogue.add({.id = std::string(id::colorPicker),
                            .title = "Pick color from screen",
                            .run = [this](const settings::ActionArgs&) { screen_->pickColor(); },
                            .nextTurn = true},
                           this);
    // The item is built on each call, so its subtitle follows the current setting.
    settings.paletteRows.add(
        PalettePlace::textTools,
        [&defaults = needs_.defaults]() -> std::optional<settings::PaletteItem> {
            // Going from name to format and back applies the same reading as pickColor, so the
            // subtitle names the format that would be copied.
            std::string format(colorFormatName(colorFormatFromName(defaults.string("colorPicker.format"))));
            // toupper is undefined for negative char values, hence the cast.
            for (auto& c : format) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return settings::PaletteItem{
                .id = "util.color",
                .title = "Pick color from screen",
                .subtitle = "Sample any pixel on screen and copy " + format,
                .category = "Tools",
                .symbol = "eyedropper",
                .keywords = {"color", "eyedropper", "hex", "rgb", "hsl", "pipette", "loupe", "swatch"},
                .action = std::string(id::colorPicker),
                .shortcutOf = std::string(id::colorPicker)};
        },
        this);
}

void TextToolsRuntime::addPlainPaste(ClipboardRuntime& clipboard) {
    auto& settings = settings_;
    // Made before the action is registered, since run dereferences plainPaste_ without a check.
    plainPaste_ = std::make_unique<PlainPasteAction>(PlainPasteNeeds{
        .pasteboard = *needs_.pasteboard,
        .defaults = needs_.defaults,
        .apps = needs_.apps,
        .trust = needs_.trust,
        .keyboard = needs_.keyboard,
        .history = [&clipboard, &settings] { return clipboard.history(settings.toolbox); },
        .paster = [&clipboard] { return clipboard.paster(); },
        .notice = [&settings](const std::string& text) {
            if (settings.showNotice) settings.showNotice(text);
        }});
    namespace id = settings::action;
    settings.catalogue.add({.id = std::string(id::plainPaste),
                            .title = "Paste as plain text",
                            .run = [this](const settings::ActionArgs&) { plainPaste_->pasteCurrent(); },
                            .nextTurn = true},
                           this);
    settings.paletteRows.add(
        settings::PalettePlace::textTools,
        []() -> std::optional<settings::PaletteItem> {
            return settings::PaletteItem{
                .id = "util.plainPaste",
                .title = "Paste as plain text",
                .subtitle = "Strip fonts, backgrounds, and rich HTML styling from clipboard and paste",
                .category = "Tools",
                .symbol = "doc.plaintext",
                .keywords = {"plain", "paste", "strip", "formatting", "clean", "unformatted"},
                .action = std::string(id::plainPaste),
                .shortcutOf = std::string(id::plainPaste)};
        },
        this);
}

// A null hook means that images cannot be read for text, which spares callers recognizeImage's
// silent return. The hook holds a plain pointer to screen_, so it must not be called once this
// object is gone.
decltype(EntryHooks::recognizeImage) TextToolsRuntime::imageTextHook() {
    if (!screen_ || !screen_->readsImages()) return nullptr;
    return [screen = screen_.get()](const platform::Bytes& data, std::optional<platform::Pid> target,
                                    std::function<void(std::optional<std::string>)> done) {
        // The bytes are copied into a by-value parameter, because decoding may happen after this
        // call has returned.
        screen->recognizeImage(data, target, std::move(done));
    };
}

// The order matters. Entries go first so that no action reaches a tool being destroyed, then the
// queue is drained because its work uses screen_, and card_ goes after screen_, which points to
// it. Answers still waiting in the scheduler find alive_ expired and do nothing.
TextToolsRuntime::~TextToolsRuntime() {
    settings_.catalogue.removeOwnedBy(this);
    settings_.paletteRows.removeOwnedBy(this);
    queue_.drain();
    screen_.reset();
    card_.reset();
}

}  // namespace clipboard
