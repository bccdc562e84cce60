#pragma once
// Text recognition with libtesseract: English, plus the locale's language when its data is
// installed. The library is opened at the first call (it brings a download library with it,
// which the tray program does not load at start), the engine made then and kept; calls are
// serialised.
#include <memory>
#include <mutex>
#include <string>

#include "platform/TextRecognizer.h"

namespace platform::linux_desktop {

class TesseractRecognizer final : public TextRecognizer {
public:
    // `locale`: as in LANG ("de_DE.UTF-8"); empty: read from the environment.
    explicit TesseractRecognizer(std::string locale = {});
    ~TesseractRecognizer() override;
    Recognition recognize(const Image& image) override;
    // The languages the engine was started with ("eng", "eng+deu"); empty before the first call
    // or when no data is installed.
    std::string languages() const;

private:
    bool start();

    std::string locale_;
    mutable std::mutex mutex_;
    struct Library;
    std::unique_ptr<Library> lib_;
    void* api_ = nullptr;
    std::string languages_;
    bool tried_ = false;
};

// The tesseract data name of a locale's language ("de_DE.UTF-8" → "deu"); empty when unknown
// or English.
std::string tesseractLanguage(std::string_view locale);
// Screen pixels as tesseract reads them best: alpha flattened on white, grey, and inverted when
// the background is dark (light text on a dark fill otherwise gives nothing).
std::vector<unsigned char> recognitionGrey(const Image& image);

}  // namespace platform::linux_desktop
