// Which kind of model a folder holds, how the chosen model is read, and the recognizer
// settings each kind gives (the large kinds cannot be had here: their folders are built
// from empty-but-named files and only their classification and settings are checked).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <nlohmann/json.hpp>

#include "SpeechFixture.h"
#include "base/Defaults.h"
#include "speech/Catalog.h"
#include "speech/Speech.h"

using namespace speech_test;
using speech::LocalModelKind;

namespace {
// Fakes model folders with one-byte files and checks what is concluded from them, since
// classification here needs only names and whether a file is empty. A folder's kind from inspect
// decides which recognizer settings offlineSettings fills in, and saved decides which folder is
// used at all, from the environment or from Defaults. The catalog test follows the other path,
// from a locale to a language to a recommended model, and ends with the titles shown for folders.
// Because the process environment is shared state, tests that depend on a variable set it through
// a guard for the length of a scope.
std::string makeFolder(const Scratch& scratch, const std::string& name, const std::vector<std::string>& files,
                       const std::vector<std::string>& empty = {}) {
    fs::path folder = scratch.path / name;
    fs::create_directories(folder);
    for (auto& f : files) writeFile(folder / f, "x");
    // Written second, so a name given in both lists ends up empty.
    for (auto& f : empty) writeFile(folder / f, "");
    return folder.string();
}

// Holds an environment variable at a value for one scope. The destructor unsets it whatever the
// constructor did, so a later test that needs a value must set its own guard.
struct EnvGuard {
    std::string name;
    explicit EnvGuard(std::string n, const char* value) : name(std::move(n)) {
        // A null value means the variable is absent, which differs from being set to an empty
        // string. The calls use the member, because the parameter has already been moved from.
        if (value)
            ::setenv(name.c_str(), value, 1);
        else
            ::unsetenv(name.c_str());
    }
    ~EnvGuard() { ::unsetenv(name.c_str()); }
};
}  // namespace

TEST(ModelInspection, KindsByFileNames) {
    Scratch scratch;
    struct Case {
        const char* folder;
        std::vector<std::string> files;
        std::vector<std::string> empty;
        LocalModelKind kind;
        // Null in this and the next field means that no such file may be reported.
        const char* encoder;
        const char* single;
    };
    // The first two rows hold the same files and so do the two single-model rows, so only the
    // folder's name can tell their kinds apart. Where both forms exist, the int8 file is chosen.
    // Whisper files may carry a prefix, here "tiny-". The last four rows show what spoils a
    // folder: an empty token list, a voice detector as the only model, an encoder named as
    // streaming, and model files of zero length.
    std::vector<Case> cases{
        {"sherpa-parakeet-x", {"tokens.txt", "encoder.int8.onnx", "encoder.onnx", "decoder.onnx", "joiner.onnx"}, {},
         LocalModelKind::nemoTransducer, "encoder.int8.onnx", nullptr},
        {"plain", {"tokens.txt", "encoder.int8.onnx", "encoder.onnx", "decoder.onnx", "joiner.onnx"}, {},
         LocalModelKind::transducer, "encoder.int8.onnx", nullptr},
        {"whisper-tiny", {"tiny-tokens.txt", "tiny-encoder.onnx", "tiny-decoder.onnx"}, {}, LocalModelKind::whisper,
         "tiny-encoder.onnx", nullptr},
        {"sense", {"tokens.txt", "model.int8.onnx", "model.onnx"}, {}, LocalModelKind::senseVoice, nullptr,
         "model.int8.onnx"},
        {"my-paraformer", {"tokens.txt", "model.int8.onnx", "model.onnx"}, {}, LocalModelKind::paraformer, nullptr,
         "model.int8.onnx"},
        {"empty-tokens", {"model.onnx"}, {"tokens.txt"}, LocalModelKind::unknown, nullptr, "model.onnx"},
        {"vad-only", {"tokens.txt", "silero_vad.onnx"}, {}, LocalModelKind::unknown, nullptr, nullptr},
        {"streaming-encoder", {"tokens.txt", "encoder-streaming.onnx", "decoder.onnx", "joiner.onnx"}, {},
         LocalModelKind::unknown, nullptr, nullptr},
        {"empty-files", {"tokens.txt"}, {"encoder.onnx", "decoder.onnx", "joiner.onnx"}, LocalModelKind::unknown, nullptr,
         nullptr},
    };
    for (auto& c : cases) {
        auto found = speech::LocalModelCache::inspect(makeFolder(scratch, c.folder, c.files, c.empty));
        EXPECT_EQ(found.kind, c.kind) << c.folder;
        EXPECT_EQ(found.encoder.value_or(""), c.encoder ? c.encoder : "") << c.folder;
        // For these three kinds the single-model field is left unchecked, so it may hold anything.
        // For the rest it is checked even when the kind is unknown: the folder with empty tokens
        // still reports its model.onnx.
        if (c.kind != LocalModelKind::whisper && c.kind != LocalModelKind::nemoTransducer &&
            c.kind != LocalModelKind::transducer) {
            EXPECT_EQ(found.singleModel.value_or(""), c.single ? c.single : "") << c.folder;
        }
    }
    writeFile(scratch.path / "file", "x");
    // A path to a regular file and an empty path must both give an answer, not an exception from
    // listing a directory.
    for (std::string path : {scratch / "file", std::string()}) {
        EXPECT_EQ(speech::LocalModelCache::inspect(path).kind, LocalModelKind::unknown);
        EXPECT_FALSE(speech::LocalModelCache::contains(path));
    }
    EXPECT_EQ(speech::LocalModelCache::inspect(transducerFolder()).kind, LocalModelKind::transducer);
}

TEST(LocalModel, SavedChoiceAndItsStoredForms) {
    base::Defaults defaults;
    speech::LocalModel stored{"/models/a", "de", true};
    auto bytes = stored.jsonBytes();
    // Stored as the UTF-8 bytes of the JSON text, the form that saved reads back.
    defaults.setData(speech::kLocalModelKey, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    {
        EnvGuard env("VESK_SPEECH_MODEL", nullptr);
        EXPECT_EQ(speech::LocalModel::saved(&defaults), stored);
        // With neither a variable nor Defaults to read, the result is the default-constructed
        // model.
        EXPECT_EQ(speech::LocalModel::saved(nullptr), speech::LocalModel{});
    }
    speech::LocalModel passed{"/models/b", "", false};
    {
        // The temporary string lives until the constructor returns, and setenv copies it, so the
        // pointer is not needed later. A readable variable wins over the stored choice.
        EnvGuard env("VESK_SPEECH_MODEL", passed.base64().c_str());
        EXPECT_EQ(speech::LocalModel::saved(&defaults), passed);
    }
    {
        EnvGuard env("VESK_SPEECH_MODEL", "not base64!");
        // Text that does not decode counts as no variable at all, so the stored choice is used.
        EXPECT_EQ(speech::LocalModel::saved(&defaults), stored);
    }
    {
        std::string spaced = " " + passed.base64();
        EnvGuard env("VESK_SPEECH_MODEL", spaced.c_str());
        EXPECT_EQ(speech::LocalModel::saved(&defaults), stored);  // white space is not base64
    }
    {
        // Valid base64 of JSON without "translate": the empty model, the settings unread.
        EnvGuard env("VESK_SPEECH_MODEL", "eyJmb2xkZXIiOiIvYSIsImxhbmd1YWdlIjoiIn0=");
        EXPECT_EQ(speech::LocalModel::saved(&defaults), speech::LocalModel{});
    }
    // The language is trimmed and put in lower case before it is looked up, so " EN " becomes
    // "en". One that this kind of model does not take, such as "de", becomes "auto".
    EXPECT_EQ((speech::LocalModel{"", " EN ", false}.senseVoiceLanguage()), "en");
    EXPECT_EQ((speech::LocalModel{"", "de", false}.senseVoiceLanguage()), "auto");
    // The comparison is exact, so key names, their order and the lack of spaces are all fixed
    // here.
    EXPECT_EQ(stored.toJson().dump(), R"({"folder":"/models/a","language":"de","translate":true})");
    // Stored text nested far too deep is refused, not parsed to the end of the stack.
    EXPECT_FALSE(speech::LocalModel::fromJsonBytes(R"({"folder":"/a","language":"","translate":false,"more":)" +
                                                   std::string(100000, '[') + std::string(100000, ']') + "}"));
}

TEST(LocalModel, DefaultFolderFromTheEnvironment) {
    {
        EnvGuard home("HOME", "/home/pat");
        // Trimming comes before the tilde is replaced by HOME: with the blanks in front still
        // there, the tilde would not be the first character.
        EnvGuard path("MOSSGRID_MODEL_PATH", "  ~/models/x \n");
        EXPECT_EQ(speech::defaultModelPath(), "/home/pat/models/x");
    }
    EnvGuard data("XDG_DATA_HOME", "/data");
    // Only white space counts as not set, so the path is built under XDG_DATA_HOME instead.
    EnvGuard path("MOSSGRID_MODEL_PATH", " \t");
    EXPECT_EQ(speech::defaultModelPath(), "/data/Brisklet/Models/sherpa-onnx-nemo-parakeet-tdt-0.6b-v2-int8");
}

TEST(OfflineSettings, EachKindGivesItsRecognizerSettings) {
    Scratch scratch;
    // The folder's name gives no hint here. An encoder and a decoder without a joiner are enough
    // to make it whisper.
    auto whisper = makeFolder(scratch, "w", {"tokens.txt", "base-encoder.int8.onnx", "base-decoder.int8.onnx"});
    auto s = speech::offlineSettings({whisper, "", true});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->modelType, "whisper");
    EXPECT_EQ(s->encoder, whisper + "/base-encoder.int8.onnx");
    // No language stays an empty string and is not replaced by "auto", unlike the SenseVoice
    // setting.
    EXPECT_EQ(s->whisperLanguage, "");
    EXPECT_EQ(s->whisperTask, "translate");
    // The translate flag alone switches the task; the language plays no part in it.
    EXPECT_EQ(speech::offlineSettings({whisper, "fr", false})->whisperTask, "transcribe");

    auto sense = makeFolder(scratch, "sv", {"tokens.txt", "model.int8.onnx"});
    s = speech::offlineSettings({sense, "JA", false});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->kind, LocalModelKind::senseVoice);
    EXPECT_EQ(s->singleModel, sense + "/model.int8.onnx");
    EXPECT_EQ(s->senseVoiceLanguage, "ja");
    EXPECT_EQ(s->useInverseTextNormalization, 1);
    // This kind is told by its own model field, so the type string that whisper and NeMo models
    // need stays empty.
    EXPECT_EQ(s->modelType, "");

    auto para = makeFolder(scratch, "paraformer-zh", {"tokens.txt", "model.onnx"});
    s = speech::offlineSettings({para, "", false});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->kind, LocalModelKind::paraformer);
    EXPECT_EQ(s->singleModel, para + "/model.onnx");

    auto nemo = makeFolder(scratch, "nemo-tdt", {"tokens.txt", "encoder.onnx", "decoder.onnx", "joiner.onnx"});
    s = speech::offlineSettings({nemo, "", false});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->modelType, "nemo_transducer");
    EXPECT_EQ(s->threads, 4);
    EXPECT_EQ(s->featureDim, 80);
    EXPECT_EQ(s->decodingMethod, "greedy_search");

    // A missing folder and one without a token list both give no settings, so callers must test
    // the result before using it.
    EXPECT_FALSE(speech::offlineSettings({scratch / "nowhere", "", false}));
    EXPECT_FALSE(speech::offlineSettings({makeFolder(scratch, "no-tokens", {"model.onnx"}), "", false}));
}

TEST(Catalog, LanguagesRecommendationsAndTitles) {
    using L = speech::SpeechLanguage;
    struct Case {
        const char* locale;
        L language;
    };
    // Case and the choice of "_" or "-" do not matter. For Chinese the region outranks the script:
    // zh-Hant-HK is Cantonese but zh-Hant-TW is Mandarin. The old code "iw" still means Hebrew,
    // "fil" is matched whole and not by its first two letters, and the empty part before "-en" is
    // skipped. Languages outside the list fall back to multilingual.
    for (auto& c : std::vector<Case>{{"en_US", L::english},       {"EN-gb", L::english},      {"en", L::english},
                                     {"pt-BR", L::portuguese},    {"iw-IL", L::hebrew},       {"zh-Hant-HK", L::cantonese},
                                     {"zh_HK", L::cantonese},     {"zh-MO", L::cantonese},    {"yue-Hant", L::cantonese},
                                     {"zh-Hant-TW", L::mandarin}, {"zh-Hans-CN", L::mandarin}, {"fil", L::multilingual},
                                     {"ca-ES", L::multilingual},  {"nb-NO", L::multilingual}, {"", L::multilingual},
                                     {"-en", L::english}})
        EXPECT_EQ(speech::speechLanguageFromLocale(c.locale), c.language) << c.locale;
    // Unlike the locale lookup, this one takes exact codes only: no script suffix and no capitals.
    EXPECT_FALSE(speech::speechLanguage("zh-Hant"));
    EXPECT_FALSE(speech::speechLanguage("EN"));
    EXPECT_EQ(speech::allSpeechLanguages().size(), 24u);
    EXPECT_EQ(speech::recommendedModel(L::cantonese).id, "sensevoice-small");
    EXPECT_EQ(speech::recommendedModel(L::korean).id, "sensevoice-small");
    EXPECT_EQ(speech::recommendedModel(L::multilingual).id, "whisper-turbo");
    EXPECT_EQ(speech::recommendedModel(L::swedish).id, "parakeet-v3");
    auto& catalog = speech::ModelSpec::catalog();
    // Must stop the test on failure, since front and back are undefined on an empty list.
    ASSERT_EQ(catalog.size(), 6u);
    EXPECT_EQ(catalog.front().id, "parakeet-v2");
    EXPECT_EQ(catalog.back().id, "whisper-large-v3");
    for (auto& spec : catalog) {
        EXPECT_FALSE(spec.expectedSHA256);
        // The archive's name is built from the folder name, so renaming a folder in the catalog
        // also changes what is downloaded.
        EXPECT_EQ(spec.downloadURL,
                  "https://github.com/k2-fsa/sherpa-onnx/releases/download/asr-models/" + spec.folderName + ".tar.bz2");
    }

    Scratch scratch;
    EnvGuard path("MOSSGRID_MODEL_PATH", (scratch / "somewhere-else").c_str());
    makeFolder(scratch, "somewhere-else", {"tokens.txt", "model.onnx"});
    // An empty folder field stands for the default model, and its title stays the catalog's even
    // though the variable points to a folder with other files.
    EXPECT_EQ((speech::LocalModel{}.title()), "Parakeet TDT v2");
    auto broken = makeFolder(scratch, "broken", {"model.onnx"}, {"tokens.txt"});
    EXPECT_EQ((speech::LocalModel{broken, "", false}.title()), "Not installed");
    auto whisper = makeFolder(scratch, "my-whisper", {"tokens.txt", "a-encoder.onnx", "a-decoder.onnx"});
    EXPECT_EQ((speech::LocalModel{whisper, "", false}.title()), "Whisper");
    // Same files as the folder before; only the name, which the catalog knows, turns the general
    // title into the exact one.
    auto turbo = makeFolder(scratch, "sherpa-onnx-whisper-turbo", {"tokens.txt", "a-encoder.onnx", "a-decoder.onnx"});
    EXPECT_EQ((speech::LocalModel{turbo, "", false}.title()), "Whisper Turbo");
}
