#pragma once
// The user's chosen local speech model and the inspection that tells from a folder's file
// names which kind of model it holds.
#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace base {
class Defaults;
}

namespace speech {

inline constexpr const char* kLocalModelKey = "localModel";
inline constexpr const char* kModelEnvironment = "VESK_SPEECH_MODEL";
inline constexpr const char* kModelPathEnvironment = "MOSSGRID_MODEL_PATH";
inline constexpr const char* kDefaultModelFolder = "sherpa-onnx-nemo-parakeet-tdt-0.6b-v2-int8";

enum class LocalModelKind { nemoTransducer, transducer, whisper, senseVoice, paraformer, unknown };
std::string_view rawValue(LocalModelKind kind);
std::optional<LocalModelKind> localModelKind(std::string_view raw);

// File names inside the inspected folder (not paths).
struct ModelInspection {
    std::optional<std::string> encoder, decoder, joiner, singleModel, tokens;
    LocalModelKind kind = LocalModelKind::unknown;
    // A transducer exported for streaming: unknown as an offline model, and said so.
    bool streaming = false;
    bool operator==(const ModelInspection&) const = default;
};

struct LocalModel {
    std::string folder;  // empty: the default folder
    std::string language;
    bool translate = false;
    bool operator==(const LocalModel&) const = default;

    // The environment's model when it decodes as base64, else the stored choice in
    // `defaults` (when given), else the empty model.
    static LocalModel saved(const base::Defaults* defaults);

    nlohmann::json toJson() const;
    static std::optional<LocalModel> fromJson(const nlohmann::json& json);
    static std::optional<LocalModel> fromJsonBytes(std::string_view bytes);
    std::string jsonBytes() const;
    std::string base64() const;

    // The folder, or the default model folder when it is empty.
    std::string resolvedFolder() const;
    bool ready() const;
    bool whisper() const;
    bool senseVoice() const;
    bool supportsLanguageHint() const;
    std::string senseVoiceLanguage() const;
    std::string title() const;  // in Catalog.cpp
};

// What keeps `model` from being used for offline recognition, as a sentence for the user
// ("model not found: FOLDER" with how to get one, or that the folder holds a streaming
// model); nothing when it is ready.
std::optional<std::string> modelProblem(const LocalModel& model);

// The folder of the default model: $MOSSGRID_MODEL_PATH when set (trimmed, "~" expanded),
// else the models folder's default entry. The folder need not exist.
std::string defaultModelPath();
// The application data folder's "Brisklet/Models".
std::string modelsFolder();

namespace LocalModelCache {
ModelInspection inspect(const std::string& path);
void remove(const std::string& path);
void clear();
bool contains(const std::string& path);  // for tests
}  // namespace LocalModelCache

std::string trimmed(std::string_view text);

}  // namespace speech
