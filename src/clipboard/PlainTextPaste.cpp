/*
 * Replaces the pasteboard's single text item with its plain text and works out what should happen
 * next. run checks secure input and the exclusion list before strip touches the pasteboard; strip
 * then checks markers and shape, takes the first text it finds and writes it back. Nothing is
 * pasted or announced here: the Outcome tells the caller what to show, adopt and paste into.
 */
#include "clipboard/PlainTextPaste.h"

#include <algorithm>

#include "clipboard/Clip.h"
#include "clipboard/PasteboardTypes.h"
#include "clipboard/RichText.h"
#include "clipboard/RtfText.h"
#include "clipboard/Text.h"

namespace clipboard {

namespace {

bool offers(const std::vector<std::string>& types, std::string_view type) {
    return std::ranges::find(types, type) != types.end();
}

// The view borrows the bytes, so it must not be kept longer than they live.
std::string_view bytesAsText(const platform::Bytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

PlainTextPaste::PlainTextPaste(platform::Pasteboard& pasteboard, HtmlToText htmlToText)
    : pasteboard_(pasteboard), htmlToText_(std::move(htmlToText)) {}

// Every `return {}` here means noText, the default outcome, and comes before the write, so the
// user's copy is unchanged.
PlainTextPaste::Stripped PlainTextPaste::strip(std::string_view ignored) {
    auto items = pasteboard_.itemTypes();
    if (!items) return {};
    for (const auto& item : *items)
        if (offers(item, types::kGenerator)) return {};
    // A concealed copy (a password) stays as its owner marked it: rewriting it would drop the
    // marker, and other clipboard managers would record the plain text.
    if (Clip::marksPrivate(pasteboard_, *items)) return {};
    if (items->size() != 1) return {};
    const auto& offered = items->front();
    if (offers(offered, types::kSource))
        if (auto source = pasteboard_.data(0, std::string(types::kSource));
            source && Clip::excludes(text::validUtf8(bytesAsText(*source)), ignored))
            return {};
    if (offers(offered, types::kUriList)) return {};

    std::string text;
    for (auto type : types::kText) {
        if (!offers(offered, type)) continue;
        // An offered type with missing or empty data is passed over: the next plain type is tried,
        // then RTF, then HTML.
        if (auto bytes = pasteboard_.data(0, std::string(type)); bytes && !bytes->empty()) {
            // X11's STRING target is Latin-1, so its bytes above 0x7F need converting; the other
            // types are read as UTF-8.
            text = type == "STRING" ? text::latin1ToUtf8(bytesAsText(*bytes)) : text::validUtf8(bytesAsText(*bytes));
            break;
        }
    }
    for (auto type : types::kRtf) {
        if (!text.empty()) break;
        if (!offers(offered, type)) continue;
        if (auto bytes = pasteboard_.data(0, std::string(type)))
            if (auto plain = rtfToPlainText(bytesAsText(*bytes))) text = text::validUtf8(*plain);
    }
    if (text.empty() && htmlToText_ && offers(offered, types::kHtml))
        if (auto bytes = pasteboard_.data(0, std::string(types::kHtml)))
            if (auto plain = htmlToText_(text::validUtf8(bytesAsText(*bytes)))) text = std::move(*plain);
    if (text.empty()) return {};

    // An image with a plain caption (a screenshot and its name) is left alone.
    if ((offers(offered, types::kPng) || offers(offered, types::kTiff)) && !hasRichFormatting(*items)) return {};

    // One replacing write: should it be refused, the user's copy is still there.
    if (!Clip::makeText(text).write(pasteboard_)) return {Strip::writeFailed, {}};
    return {Strip::stripped, std::move(text)};
}

PlainTextPaste::Outcome PlainTextPaste::run(bool secureInput, const std::optional<Front>& front,
                                            std::string_view ignored, bool canPaste) {
    if (secureInput) return {std::string(kPlainPastePaused), {}, {}};
    if (front && !front->isSelf && front->appId && Clip::excludes(*front->appId, ignored))
        return {std::string(kPlainPasteExcluded), {}, {}};
    auto stripped = strip(ignored);
    switch (stripped.outcome) {
    case Strip::noText: return {std::string(kPlainPasteNoText), {}, {}};
    case Strip::writeFailed: return {std::string(kPlainPasteWriteFailed), {}, {}};
    case Strip::stripped: break;
    }
    // Both results below follow a successful write, so both hand over the text to adopt. With no
    // front application, no way to send keys, or the program itself in front, the text waits on
    // the pasteboard for the user's own Ctrl+V.
    if (front && canPaste && !front->isSelf) return {{}, std::move(stripped.text), front->pid};
    return {std::string(kPlainPastePressKeys), std::move(stripped.text), {}};
}

}  // namespace clipboard
