/*
 * Puts the "Dictation" page into the settings window for as long as its object lives. Each build
 * runs in one direction: the current state is gathered into plain facts, dictationPageRows turns
 * them into texts and choices, and the page builder receives the rows in display order. Rows are
 * not updated one by one; a handler changes the state and then asks for a rebuild, which reads
 * everything again.
 */
#include "dictation/ui/DictationSettingsPage.h"

#include <QWidget>

#include "dictation/DictationPage.h"
#include "dictation/DictationRuntime.h"
#include "dictation/VoiceOptions.h"
#include "settings/ActionIds.h"
#include "settings/KeyNames.h"
#include "settings/SettingsRuntime.h"
#include "settings/Shortcut.h"
#include "settings/ui/PageBuilder.h"
#include "speech/Catalog.h"
#include "speech/LocalModel.h"
#include "speech/ModelDownloader.h"

namespace dictation::ui {

namespace {

QString dictationText(const std::string& s) { return QString::fromStdString(s); }

DictationPageFacts readDictationFacts(const DictationPageNeeds& n) {
    DictationPageFacts f;
    auto& defaults = n.settings.defaults;
    f.enabled = n.dictation.enabled();
    f.toggleOption = readVoiceOptions(defaults).toggle;
    std::string id(settings::action::dictate);
    f.shortcutText = n.settings.preferences.shortcutText(id);
    // A shortcut text that does not parse leaves these fields at their initial values.
    if (auto shortcut = settings::Shortcut::parse(f.shortcutText)) {
        auto& bindings = n.settings.preferences.bindings();
        auto it = bindings.find(*shortcut);
        // The key must be bound to this very action; the same key held by another action counts as
        // not bound.
        f.shortcutBound = it != bindings.end() && it->second == id;
        f.shortcutDoubleTap = shortcut->isDoubleTap();
        f.shortcutDisplay = settings::keyNameString(f.shortcutText);
    }
    f.microphoneAllowed = n.dictation.microphoneAllowed();
    // An unset function means false. It is tested first because calling an empty std::function
    // throws.
    f.providerTranscribes = n.providerTranscribes && n.providerTranscribes();
    f.providerEdits = n.providerEdits && n.providerEdits();
    auto model = speech::LocalModel::saved(&defaults);
    f.modelReady = model.ready();
    f.modelTitle = model.title();
    // Without a downloader English is used, for the language name as well as the suggested model.
    auto language = n.downloader ? n.downloader->preferredLanguage() : speech::SpeechLanguage::english;
    f.languageName = std::string(speech::displayName(language));
    auto suggested = speech::recommendedModel(language);
    f.suggestedModel = suggested.displayName;
    f.suggestedSize = suggested.sizeLabel;
    return f;
}

void dictationPage(settings::ui::PageBuilder& b, const DictationPageNeeds& n) {
    auto rows = dictationPageRows(readDictationFacts(n));
    // The handlers run after this function has returned, so the captured `n` must live on; it is
    // the needs_ member of the registered page, not a temporary.
    auto openVoice = [&n] {
        if (n.openVoiceWindow) n.openVoiceWindow();
    };
    b.heading(QStringLiteral("Dictation"));
    b.details(QStringLiteral("Modes, files and history…"), openVoice);
    auto rebuild = b.rebuilder();
    // The new state is set before the rebuild, so that the rebuilt page reads it. `rebuild` is
    // captured by value, as the local variable is gone by then.
    b.switchRow(dictationText(rows.switchLabel), rows.switchOn, [&n, rebuild](bool on) {
        // Turning it off ends a session in progress without a result.
        n.dictation.setEnabled(on);
        rebuild();
    })->setObjectName(QStringLiteral("DictationEnabled"));
    b.note(dictationText(rows.hint.text), rows.hint.warning);
    b.separator();
    if (rows.microphoneAllowed)
        b.detail(QStringLiteral("Microphone"), QStringLiteral("Allowed"));
    else
        // Linux asks no consent: the button looks for a capture source again.
        b.buttonRow(QStringLiteral("Microphone"), QStringLiteral("Allow Microphone…"), QStringLiteral("AllowMicrophone"),
                    rebuild);
    b.note(dictationText(rows.microphoneNote.text), rows.microphoneNote.warning);
    b.separator();
    // An empty button text means there is nothing to offer, and the model is only named.
    if (rows.modelButton.empty())
        b.detail(QStringLiteral("Speech model"), dictationText(rows.modelValue));
    else
        b.buttonRow(QStringLiteral("Speech model"), dictationText(rows.modelButton), dictationText(rows.modelButtonId),
                    openVoice);
    b.note(dictationText(rows.modelNote.text), rows.modelNote.warning);
    b.separator();
    b.note(dictationText(rows.footer));
}

}  // namespace

// Only needs_ may be used in the body, since `needs` has been moved from.
DictationSettingsPage::DictationSettingsPage(DictationPageNeeds needs) : needs_(std::move(needs)) {
    // The build function keeps `this`, so the object must stay at its address. The same pointer is
    // the owner under which the page is removed.
    needs_.settings.pages.add({.id = kId,
                               .title = "Dictation",
                               .icon = "audio-input-microphone",
                               .place = 3,
                               .build = [this](settings::ui::PageBuilder& b) { dictationPage(b, needs_); }},
                              this);
}

// Runs before needs_ is destroyed, while the build function's data still exists.
DictationSettingsPage::~DictationSettingsPage() { needs_.settings.pages.removeOwnedBy(this); }

}  // namespace dictation::ui
