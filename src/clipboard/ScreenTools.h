#pragma once
// Text from a screen area or a copied image, and the colour of a pixel: the user chooses on
// the frozen screen (or an image in the clipboard panel), the result goes on the clipboard
// (adopted by the history as the program's own copy, recorded under Brisklet) and is shown.
// Decoding and recognition run on their own serial queue.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Defaults.h"
#include "base/Scheduler.h"
#include "base/SerialQueue.h"
#include "clipboard/ColorFormat.h"
#include "clipboard/ReadingOrder.h"
#include "platform/Apps.h"
#include "platform/ImageTranscoder.h"
#include "platform/Pasteboard.h"
#include "platform/ScreenPicker.h"
#include "platform/TextRecognizer.h"

namespace clipboard {

class ClipboardHistory;

inline constexpr std::string_view kOcrQueueName = "larkspin.clipboard.ocr";
inline constexpr std::string_view kNoTextFound = "No text found in selected area.";
inline constexpr std::string_view kCaptureFailed = "Could not start screen capture: ";
inline constexpr std::string_view kCaptureUnreadable = "Could not read captured area.";
inline constexpr std::string_view kRecognitionFailed = "Text recognition failed: ";
inline constexpr std::string_view kCopyFailed = "Unable to copy this item.";
inline constexpr std::string_view kImageUnreadable = "Could not read image data.";
inline constexpr std::string_view kImageNoText = "No text found in that image.";
inline constexpr std::string_view kImageRecognitionFailed = "OCR failed: ";
// A copied image with more pixels than this is not decoded for its text (its pixels alone
// would take 160 MB).
inline constexpr std::int64_t kMaxImageTextPixels = 40'000'000;

// What the result card shows.
struct ScreenResult {
    std::string text;                  // as copied
    std::optional<PickedColor> color;  // a picked colour; none: recognised text
    ColorFormat format = ColorFormat::Hex;
    std::optional<int> targetPid;      // the application in front when the user asked
};

struct ScreenToolsNeeds {
    base::Scheduler& scheduler;
    base::Defaults& defaults;
    platform::Pasteboard& pasteboard;
    platform::ScreenPicker& picker;
    platform::TextRecognizer* recognizer = nullptr;  // absent: no text recognition
    const platform::ImageTranscoder* decoder = nullptr;  // absent: no text from copied images
    const platform::Apps* apps = nullptr;            // absent: the card has no paste target
    base::SerialQueue& queue;
    // The running history; nothing while the tool is off.
    std::function<ClipboardHistory*()> history;
    std::function<void(const std::string&)> notice;
    // Shows the result; absent: a notice says what was copied.
    std::function<void(const ScreenResult&)> showResult;
};

class ScreenTools {
public:
    explicit ScreenTools(ScreenToolsNeeds needs);
    ~ScreenTools();

    // Starts an area choice and copies its text; nothing while a capture is under way.
    void captureText();
    // Starts a point choice and copies the pixel's colour in the chosen format.
    void pickColor();
    bool capturing() const { return capturing_; }

    // Whether copied images can be read for their text.
    bool readsImages() const { return needs_.recognizer && needs_.decoder; }
    // The text of an encoded image (a clipboard entry): decoded and recognised on the queue,
    // then copied, recorded and shown as an area's text is, with `target` as the card's paste
    // target. On the main thread `done` hears first: nothing when the text was copied (before
    // it shows), else what to tell the user. Ignored when images cannot be read.
    void recognizeImage(platform::Bytes data, std::optional<int> target,
                        std::function<void(std::optional<std::string> failure)> done);

    void setShowResult(std::function<void(const ScreenResult&)> show) { needs_.showResult = std::move(show); }

    // Writes text as the program's own copy: on the clipboard in one replacing write, then
    // into the history, which adopts the new change count. False when the write was refused.
    static bool copyAsOwn(platform::Pasteboard& pasteboard, ClipboardHistory* history, const std::string& text);

    // Text in reading order from an image; an error is the recogniser's reason.
    struct Text {
        std::string text;
        std::optional<std::string> error;
    };
    static Text recognize(platform::TextRecognizer& recognizer, const platform::Image& image);
    // Recognised lines as fragments in fractions of the image, origin bottom-left.
    static std::vector<RecognizedFragment> fragments(const std::vector<platform::RecognizedLine>& lines, int width,
                                                     int height);
    // The image at `size` (bilinear), or unchanged when it already has it.
    static platform::Image scaled(const platform::Image& image, PixelSize size);
    static PickedColor colorOf(std::uint32_t argb);

private:
    // Copies and shows; false (nothing shown) when the copy was refused. `copied` runs between.
    bool deliver(const std::string& text, std::optional<PickedColor> color, ColorFormat format,
                 std::optional<int> target, const std::function<void()>& copied = {});
    std::optional<int> frontPid() const;

    ScreenToolsNeeds needs_;
    bool capturing_ = false;
    // Main-thread answers check it: none arrive after the tools are gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace clipboard
