/*
 * Turns an image into lines of text with their boxes by driving tesseract through function
 * pointers looked up at run time. recognize takes the lock, has start open the library and set up
 * the engine on the first call, flattens the pixels with recognitionGrey and then walks the result
 * line by line. Library, engine and language list are stored together only once start has
 * succeeded, so a set api_ means that lib_ is usable. start relies on its caller holding the lock.
 */
#include "platform/linux/TesseractRecognizer.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <type_traits>
#include <utility>

namespace platform::linux_desktop {

namespace {

std::string environmentLocale() {
    // The order in which POSIX settles the language of messages; a variable that is set but empty
    // counts as unset.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* v = std::getenv(name); v && *v) return v;
    return {};
}

std::string trimmed(std::string s) {
    auto blank = [](unsigned char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f'; };
    while (!s.empty() && blank(s.back())) s.pop_back();
    std::size_t start = 0;
    while (start < s.size() && blank(s[start])) ++start;
    return s.substr(start);
}

}  // namespace

std::string tesseractLanguage(std::string_view locale) {
    // ISO 639-1 to the names tesseract's data packages use.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kNames{{
        {"de", "deu"}, {"fr", "fra"}, {"es", "spa"}, {"it", "ita"}, {"pt", "por"}, {"nl", "nld"},
        {"pl", "pol"}, {"ru", "rus"}, {"uk", "ukr"}, {"cs", "ces"}, {"sv", "swe"}, {"da", "dan"},
        {"nb", "nor"}, {"fi", "fin"}, {"tr", "tur"}, {"el", "ell"}, {"hu", "hun"}, {"ro", "ron"},
        {"ja", "jpn"}, {"ko", "kor"}, {"zh", "chi_sim"}, {"ar", "ara"}, {"he", "heb"}, {"hi", "hin"},
    }};
    // Cuts at the first separator: "de_DE.UTF-8" gives "de". For a plain "de" the search finds
    // nothing and returns npos, which min brings down to the full length.
    auto code = locale.substr(0, std::min(locale.find_first_of("_.@"), locale.size()));
    for (auto [iso, name] : kNames)
        if (iso == code) return std::string(name);
    return {};
}

std::vector<unsigned char> recognitionGrey(const Image& image) {
    std::vector<unsigned char> grey(image.pixels.size());
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        auto p = image.pixels[i];
        // Alpha is the top byte. Half-transparent black, 0x80000000, has a = 128 and r = 0, so on
        // white it becomes 0 + 255 - 128 = 127. The clamp holds a colour larger than its alpha at
        // 255.
        unsigned a = p >> 24, r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
        // Premultiplied: on white the colour is c + (255 - a).
        r = std::min(255u, r + 255 - a);
        g = std::min(255u, g + 255 - a);
        b = std::min(255u, b + 255 - a);
        // The weights add up to 1000, so white stays exactly 255 and the result fits a byte.
        auto y = static_cast<unsigned char>((r * 299 + g * 587 + b * 114) / 1000);
        grey[i] = y;
        sum += y;
    }
    // The mean brightness stands for the background, which usually covers most of the area. A mean
    // of 40 inverts the image, so text at 230 becomes 25 on a light ground; a mean of 128 or more
    // leaves it alone. The size is tested first to avoid dividing by zero.
    if (!grey.empty() && sum / grey.size() < 128)
        for (auto& y : grey) y = static_cast<unsigned char>(255 - y);
    return grey;
}

// The C entry points of libtesseract 5, opened by name.
struct TesseractRecognizer::Library {
    void* handle = nullptr;
    void* (*create)() = nullptr;
    void (*destroy)(void*) = nullptr;
    int (*init)(void*, const char*, const char*) = nullptr;
    int (*setVariable)(void*, const char*, const char*) = nullptr;
    void (*setImage)(void*, const unsigned char*, int, int, int, int) = nullptr;
    int (*recognize)(void*, void*) = nullptr;
    void* (*iterator)(void*) = nullptr;
    const void* (*pageIterator)(const void*) = nullptr;
    char* (*text)(const void*, int) = nullptr;
    int (*box)(const void*, int, int*, int*, int*, int*) = nullptr;
    int (*next)(void*, int) = nullptr;
    void (*deleteIterator)(void*) = nullptr;
    void (*deleteText)(const char*) = nullptr;
    char** (*languages)(const void*) = nullptr;
    void (*deleteTexts)(char**) = nullptr;
    void (*clear)(void*) = nullptr;
    void (*end)(void*) = nullptr;
    // OpenMP's, when the library was built with it (Debian's is): how deep parallel parts may
    // nest; at 0 every one runs on the thread that reaches it, whatever count it asks for.
    void (*ompMaxActiveLevels)(int) = nullptr;

    bool open() {
        handle = dlopen("libtesseract.so.5", RTLD_NOW | RTLD_LOCAL);
        if (!handle) return false;
        bool ok = true;
        // Casts each symbol to the type of the pointer it fills. One missing name makes open fail
        // as a whole, so after a success these pointers can be called without a check.
        auto get = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle, name));
            ok = ok && fn;
        };
        get(create, "TessBaseAPICreate");
        get(destroy, "TessBaseAPIDelete");
        get(init, "TessBaseAPIInit3");
        get(setVariable, "TessBaseAPISetVariable");
        get(setImage, "TessBaseAPISetImage");
        get(recognize, "TessBaseAPIRecognize");
        get(iterator, "TessBaseAPIGetIterator");
        get(pageIterator, "TessResultIteratorGetPageIteratorConst");
        get(text, "TessResultIteratorGetUTF8Text");
        get(box, "TessPageIteratorBoundingBox");
        get(next, "TessResultIteratorNext");
        get(deleteIterator, "TessResultIteratorDelete");
        get(deleteText, "TessDeleteText");
        get(languages, "TessBaseAPIGetAvailableLanguagesAsVector");
        get(deleteTexts, "TessDeleteTextArray");
        get(clear, "TessBaseAPIClear");
        get(end, "TessBaseAPIEnd");
        // Looked up outside get, because a build without OpenMP is still usable; callers must test
        // this pointer. dlsym also searches the libraries that the handle depends on.
        ompMaxActiveLevels = reinterpret_cast<void (*)(int)>(dlsym(handle, "omp_set_max_active_levels"));
        return ok;
    }
    ~Library() {
        if (handle) dlclose(handle);
    }
};

namespace {
constexpr int kTextLine = 2;  // RIL_TEXTLINE
}  // namespace

TesseractRecognizer::TesseractRecognizer(std::string locale)
    : locale_(locale.empty() ? environmentLocale() : std::move(locale)) {}

TesseractRecognizer::~TesseractRecognizer() {
    // The engine has to go while lib_ is still loaded: members are destroyed after this body, and
    // that closes the library holding the code called here.
    if (api_) {
        lib_->end(api_);
        lib_->destroy(api_);
    }
}

std::string TesseractRecognizer::languages() const {
    // recognize holds the same lock for its whole run, so this call can wait for a recognition to
    // finish.
    std::lock_guard lock(mutex_);
    return languages_;
}

bool TesseractRecognizer::start() {
    // Only one attempt is made per object. A failure is remembered too, so data installed later is
    // noticed only by a new recogniser.
    if (tried_) return api_ != nullptr;
    tried_ = true;
    auto lib = std::make_unique<Library>();
    if (!lib->open()) return false;
    void* api = lib->create();
    // Has to run before a failing return, since lib closes the library when it goes out of scope.
    auto drop = [&] {
        lib->end(api);
        lib->destroy(api);
        api = nullptr;
    };
    // English comes first because it is required, and because the engine must be initialised
    // before it can list the installed data.
    if (lib->init(api, nullptr, "eng") != 0) {
        drop();
        return false;
    }
    std::string languages = "eng";
    if (auto extra = tesseractLanguage(locale_); !extra.empty()) {
        bool installed = false;
        if (char** names = lib->languages(api)) {
            for (char** n = names; *n; ++n) installed = installed || extra == *n;
            lib->deleteTexts(names);
        }
        // If the pair, say "eng+deu", does not load, the engine is initialised again with English
        // alone, as the failed attempt may have left it without a language.
        if (installed && lib->init(api, nullptr, ("eng+" + extra).c_str()) == 0)
            languages = "eng+" + extra;
        else if (installed && lib->init(api, nullptr, "eng") != 0) {
            drop();
            return false;
        }
    }
    // Screens give no resolution; this one keeps tesseract from guessing (and warning).
    lib->setVariable(api, "user_defined_dpi", "144");
    // Discards tesseract's diagnostics, which would otherwise go to standard error.
    lib->setVariable(api, "debug_file", "/dev/null");
    lib_ = std::move(lib);
    api_ = api;
    languages_ = std::move(languages);
    return true;
}

Recognition TesseractRecognizer::recognize(const Image& image) {
    std::lock_guard lock(mutex_);
    // The size must match exactly, because tesseract is given only width and height and reads that
    // many bytes from the grey buffer.
    if (image.empty() || image.pixels.size() != static_cast<std::size_t>(image.width) * image.height)
        return {.lines = {}, .error = "the image is empty"};
    if (!start()) return {.lines = {}, .error = "tesseract or its English data (tesseract-ocr-eng) is not installed"};
    auto grey = recognitionGrey(image);
    // One thread: OpenMP's extra threads wait spinning, and on a machine busy with other work
    // a full-screen capture took ten seconds with them and a third of one without.
    if (lib_->ompMaxActiveLevels) lib_->ompMaxActiveLevels(0);
    // One byte per pixel and no padding, so a row is as many bytes long as the image is wide.
    lib_->setImage(api_, grey.data(), image.width, image.height, 1, image.width);
    if (lib_->recognize(api_, nullptr) != 0) {
        lib_->clear(api_);
        return {.lines = {}, .error = "the recogniser refused the image"};
    }
    Recognition out;
    if (void* it = lib_->iterator(api_)) {
        do {
            char* text = lib_->text(it, kTextLine);
            // In a do-while loop, continue goes on to the condition, so a skipped line still
            // advances the iterator.
            if (!text) continue;
            std::string line = trimmed(text);
            lib_->deleteText(text);
            int left = 0, top = 0, right = 0, bottom = 0;
            if (line.empty() || !lib_->box(lib_->pageIterator(it), kTextLine, &left, &top, &right, &bottom)) continue;
            // Tesseract gives two corners and the result wants a size: left 10 and right 110 make
            // a width of 100.
            out.lines.push_back({std::move(line), {double(left), double(top), double(right - left), double(bottom - top)}});
        } while (lib_->next(it, kTextLine));
        // The iterator points into results that the engine owns, so it is deleted before clear
        // frees them.
        lib_->deleteIterator(it);
    }
    lib_->clear(api_);
    return out;
}

}  // namespace platform::linux_desktop
