/*
 * Turns a chosen screen area or an encoded image into text, and a chosen pixel into a colour
 * string. Text work goes from the main thread to the serial queue and returns through the
 * scheduler, while a colour is read straight in the picker's callback. Both end in deliver, which
 * copies, records and shows, in that order. capturing_ keeps area and colour choices from
 * overlapping. Queued work uses the object without checking alive_, so the queue must be drained
 * before the object is destroyed.
 */
#include "clipboard/ScreenTools.h"

#include <algorithm>
#include <cmath>

#include "clipboard/Clip.h"
#include "clipboard/ClipboardHistory.h"

namespace clipboard {

namespace {

// TextToolsRuntime.cpp reads this key by its own literal for the palette subtitle; change both
// together, or the row names a different format from the one copied.
constexpr std::string_view kColorFormatKey = "colorPicker.format";

}  // namespace

ScreenTools::ScreenTools(ScreenToolsNeeds needs) : needs_(std::move(needs)) {}

ScreenTools::~ScreenTools() { *alive_ = false; }

std::optional<int> ScreenTools::frontPid() const {
    if (!needs_.apps) return std::nullopt;
    auto front = needs_.apps->frontmost();
    return front ? std::optional<int>(front->pid) : std::nullopt;
}

// The history is told after the write has succeeded, so a refused write leaves no entry for it. A
// null history skips the recording and still counts as success.
bool ScreenTools::copyAsOwn(platform::Pasteboard& pasteboard, ClipboardHistory* history, const std::string& text) {
    if (!Clip::makeText(text).write(pasteboard)) return false;
    if (history) history->recordGeneratedText(text);
    return true;
}

void ScreenTools::captureText() {
    if (capturing_ || !needs_.recognizer) return;
    auto target = frontPid();
    std::weak_ptr<bool> alive = alive_;
    // Set before pick, because the callback may run before pick returns; set afterwards, the flag
    // could stay true once that choice is over and block later ones.
    capturing_ = true;
    bool started = needs_.picker.pick(platform::PickMode::area, [this, alive, target](platform::ScreenPick pick) {
        if (alive.expired()) return;
        using Outcome = platform::ScreenPick::Outcome;
        if (pick.outcome != Outcome::picked) {
            capturing_ = false;
            if (pick.outcome == Outcome::failed && needs_.notice) needs_.notice(std::string(kCaptureFailed) + pick.error);
            return;
        }
        if (pick.image.empty()) {
            capturing_ = false;
            if (needs_.notice) needs_.notice(std::string(kCaptureUnreadable));
            return;
        }
        needs_.queue.async([this, alive, target, image = std::move(pick.image)] {
            // The queue is drained before the tools go, so the recogniser is still here.
            auto result = recognize(*needs_.recognizer, image);
            // capturing_ stays set until this posted answer runs, so a second capture is refused
            // while recognition is still going on.
            needs_.scheduler.post([this, alive, target, result = std::move(result)] {
                if (alive.expired()) return;
                capturing_ = false;
                if (result.error) {
                    if (needs_.notice) needs_.notice(std::string(kRecognitionFailed) + *result.error);
                } else if (result.text.empty()) {
                    if (needs_.notice) needs_.notice(std::string(kNoTextFound));
                } else if (!deliver(result.text, std::nullopt, ColorFormat::Hex, target) && needs_.notice) {
                    needs_.notice(std::string(kCopyFailed));
                }
            });
        });
    });
    // A choice that ended at once has released the flag already.
    if (!started) capturing_ = false;
}

void ScreenTools::pickColor() {
    if (capturing_) return;
    auto target = frontPid();
    std::weak_ptr<bool> alive = alive_;
    capturing_ = true;
    bool started = needs_.picker.pick(platform::PickMode::point, [this, alive, target](platform::ScreenPick pick) {
        if (alive.expired()) return;
        // Released at once, unlike in captureText: a pixel needs no queue work, so nothing is left
        // under way.
        capturing_ = false;
        using Outcome = platform::ScreenPick::Outcome;
        if (pick.outcome == Outcome::failed && needs_.notice) needs_.notice(std::string(kCaptureFailed) + pick.error);
        if (pick.outcome != Outcome::picked) return;
        if (pick.image.empty()) {
            if (needs_.notice) needs_.notice(std::string(kCaptureUnreadable));
            return;
        }
        auto format = colorFormatFromName(needs_.defaults.string(std::string(kColorFormatKey)));
        auto color = colorOf(pick.image.pixels.front());
        if (!deliver(formatColor(color, format), color, format, target) && needs_.notice)
            needs_.notice(std::string(kCopyFailed));
    });
    // A choice that ended at once has released the flag already.
    if (!started) capturing_ = false;
}

// Leaves capturing_ alone, so it can be asked for during an area capture; the serial queue then
// runs the recognitions one after the other. Without a recogniser or decoder it returns without
// calling done, so callers check readsImages first.
void ScreenTools::recognizeImage(platform::Bytes data, std::optional<int> target,
                                 std::function<void(std::optional<std::string> failure)> done) {
    if (!readsImages() || !done) return;
    std::weak_ptr<bool> alive = alive_;
    needs_.queue.async([this, alive, target, data = std::move(data), done = std::move(done)]() mutable {
        // The queue is drained before the tools go, so the decoder and recogniser are still here.
        std::optional<Text> result;
        // result stays unset when decoding gives nothing or an empty image, which keeps an
        // unreadable image apart from a failed recognition or a missing text.
        if (auto image = needs_.decoder->decode(data, kMaxImageTextPixels); image && !image->empty()) {
            platform::Bytes().swap(data);  // the encoded bytes are not needed while recognising
            result = recognize(*needs_.recognizer, *image);
        }
        needs_.scheduler.post([this, alive, target, result = std::move(result), done = std::move(done)] {
            if (alive.expired()) return;
            // done is called once on each path: deliver runs its callback after a successful write
            // and then returns true, while a refused write returns false before reaching it.
            if (!result)
                done(std::string(kImageUnreadable));
            else if (result->error)
                done(std::string(kImageRecognitionFailed) + *result->error);
            else if (result->text.empty())
                done(std::string(kImageNoText));
            else if (!deliver(result->text, std::nullopt, ColorFormat::Hex, target, [&done] { done(std::nullopt); }))
                done(std::string(kCopyFailed));
        });
    });
}

bool ScreenTools::deliver(const std::string& text, std::optional<PickedColor> color, ColorFormat format,
                          std::optional<int> target, const std::function<void()>& copied) {
    if (!copyAsOwn(needs_.pasteboard, needs_.history ? needs_.history() : nullptr, text)) return false;
    if (copied) copied();
    ScreenResult result{.text = text, .color = color, .format = format, .targetPid = target};
    if (needs_.showResult)
        needs_.showResult(result);
    else if (needs_.notice)
        needs_.notice(color ? "Copied " + text : std::string("Copied text from screen. Press Ctrl+V to paste."));
    return true;
}

// The recogniser sees the scaled image, so its boxes must be divided by the scaled size; the
// original size would misplace the lines.
ScreenTools::Text ScreenTools::recognize(platform::TextRecognizer& recognizer, const platform::Image& image) {
    auto size = recognitionSize({image.width, image.height});
    auto recognition = recognizer.recognize(scaled(image, size));
    if (recognition.error) return {.error = recognition.error};
    return {.text = assembleReadingOrder(fragments(recognition.lines, size.width, size.height)), .error = std::nullopt};
}

// Turns pixel boxes measured from the top into fractions measured from the bottom. In an image
// 1000 high, a box with y 100 and height 50 ends at 150, giving y = 1 - 0.15 = 0.85. A size of
// zero or less gives no fragments, which avoids the division.
std::vector<RecognizedFragment> ScreenTools::fragments(const std::vector<platform::RecognizedLine>& lines, int width,
                                                      int height) {
    std::vector<RecognizedFragment> out;
    if (width <= 0 || height <= 0) return out;
    double w = width, h = height;
    for (auto& line : lines)
        out.push_back({.text = line.text,
                       .x = line.box.x / w,
                       .y = 1.0 - (line.box.y + line.box.height) / h,
                       .width = line.box.width / w,
                       .height = line.box.height / h});
    return out;
}

platform::Image ScreenTools::scaled(const platform::Image& image, PixelSize size) {
    if (image.empty() || (size.width == image.width && size.height == image.height) || size.width <= 0 ||
        size.height <= 0)
        return image;
    platform::Image out{size.width, size.height, {}};
    out.pixels.resize(static_cast<std::size_t>(size.width) * size.height);
    double sx = double(image.width) / size.width, sy = double(image.height) / size.height;
    auto at = [&](int x, int y) {
        // Clamping repeats the edge pixels, since the sampling below can ask for neighbours just
        // outside the image.
        return image.pixels[static_cast<std::size_t>(std::clamp(y, 0, image.height - 1)) * image.width +
                            std::clamp(x, 0, image.width - 1)];
    };
    for (int y = 0; y < size.height; ++y) {
        // Maps pixel centres to pixel centres. Halving 4 rows to 2 gives sy = 2, so y = 0 maps to
        // 0.5, an even blend of rows 0 and 1. Doubling 2 rows to 4 maps it to -0.25, where floor
        // yields row -1 and ty = 0.75; a plain cast would yield row 0 and a negative weight.
        double fy = (y + 0.5) * sy - 0.5;
        int y0 = static_cast<int>(std::floor(fy));
        double ty = fy - y0;
        for (int x = 0; x < size.width; ++x) {
            double fx = (x + 0.5) * sx - 0.5;
            int x0 = static_cast<int>(std::floor(fx));
            double tx = fx - x0;
            std::uint32_t p00 = at(x0, y0), p10 = at(x0 + 1, y0), p01 = at(x0, y0 + 1), p11 = at(x0 + 1, y0 + 1);
            std::uint32_t v = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                auto c = [shift](std::uint32_t p) { return double((p >> shift) & 0xff); };
                double top = c(p00) * (1 - tx) + c(p10) * tx, bottom = c(p01) * (1 - tx) + c(p11) * tx;
                auto channel = static_cast<std::uint32_t>(std::lround(top * (1 - ty) + bottom * ty));
                v |= std::min<std::uint32_t>(channel, 255) << shift;
            }
            out.pixels[static_cast<std::size_t>(y) * size.width + x] = v;
        }
    }
    return out;
}

// Alpha is dropped. 0xFF3380CC gives red 51/255 = 0.2, green 128/255 (about 0.502) and blue
// 204/255 = 0.8.
PickedColor ScreenTools::colorOf(std::uint32_t argb) {
    return {.red = ((argb >> 16) & 0xff) / 255.0, .green = ((argb >> 8) & 0xff) / 255.0, .blue = (argb & 0xff) / 255.0};
}

}  // namespace clipboard
