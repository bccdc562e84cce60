#pragma once
// The offline recognition engine: one recognizer per process, made from the chosen local
// model, that turns 16 kHz mono samples into text. It lives only in processes that exist
// to recognize speech (the workers and the command-line modes), never in the tray program:
// the runtime ends the whole process on some corrupt model files, so a forked copy tries
// each model before it is loaded, and nothing the runtime throws leaves this class.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "speech/LocalModel.h"

namespace speech {

// Limits of the worker frames: the offline worker takes at most this many samples per
// request (605 s), the client accepts replies up to this many bytes.
inline constexpr std::uint32_t kMaxWorkerSamples = 9'680'000;
inline constexpr std::int64_t kMaxReplyBytes = 4'194'304;

struct ChunkRange {
    std::size_t start = 0, end = 0;
    bool operator==(const ChunkRange&) const = default;
};

// The recognizer configuration a model folder gives: every path in full, every text the
// runtime is handed. Nothing when the folder does not hold a usable model.
struct OfflineSettings {
    LocalModelKind kind = LocalModelKind::unknown;
    std::string tokens;
    std::string encoder, decoder, joiner;  // transducer files, or Whisper's encoder and decoder
    std::string singleModel;               // SenseVoice or Paraformer
    std::string modelType;                 // "nemo_transducer", "whisper" or empty
    std::string whisperLanguage, whisperTask;
    std::string senseVoiceLanguage;
    int useInverseTextNormalization = 0;
    int sampleRate = 16000, featureDim = 80, threads = 4;
    std::string provider = "cpu", decodingMethod = "greedy_search";
};
std::optional<OfflineSettings> offlineSettings(const LocalModel& model);

class Speech {
public:
    // The model the next load uses; by default the environment's (or the empty) model.
    static void useModel(const LocalModel& model);
    // The model given to useModel, else the saved one.
    static LocalModel chosenModel();
    static bool load();
    static bool loaded();
    static std::optional<std::string> transcribe(std::span<const float> samples, int rate);
    static std::optional<std::string> transcribeChunk(std::span<const float> samples, int rate);
    static std::vector<ChunkRange> splitChunks(std::span<const float> samples, int rate, int maxSeconds,
                                               int minSplitSeconds);
    struct Wave {
        std::vector<float> samples;
        int rate = 0;
    };
    // Nothing for a file that is not a regular one (a pipe, a device, a folder), larger than
    // kMaxWaveBytes, or not a 16-bit mono WAV.
    static std::optional<Wave> readWave(const std::string& path);
    // 2 GiB: what the runtime's reader takes in one piece (a 32-bit size).
    static constexpr std::size_t kMaxWaveBytes = (std::size_t{1} << 31) - 1;
    static std::string defaultPath() { return defaultModelPath(); }
};

}  // namespace speech
