#include "speech/Speech.h"
#include "speech/RecognizerConfig.h"

#include <sherpa-onnx/c-api/c-api.h>

#include <cmath>
#include <filesystem>

#include "base/AtomicFile.h"
#include "base/ChildProcess.h"
#include "base/Log.h"

namespace speech {

namespace {
const SherpaOnnxOfflineRecognizer* recognizer = nullptr;  // kept until the process ends
std::optional<LocalModel> chosen;

// The runtime writes notes of its own to standard error; they belong in the log.
constexpr const char* kRuntimeLogPrefix = "speech runtime: ";

// Fewer samples than this give the runtime no feature frame to work on (it throws); they
// hold no word either, so they are no speech.
constexpr std::size_t kShortestSpeech = 1600;  // 0.1 s at 16 kHz
// Shorter chunks are padded with silence to this length: some models need several frames
// after their subsampling before their first output.
constexpr std::size_t kShortestChunk = 8000;  // 0.5 s at 16 kHz

// Nothing the runtime throws leaves this function: a failed pass is no text, never the
// end of the process.
std::optional<std::string> textOf(const SherpaOnnxOfflineRecognizer* r, std::span<const float> samples, int rate) {
    const std::size_t scale = static_cast<std::size_t>(std::max(rate, 1));
    if (samples.size() * 16000 < kShortestSpeech * scale) return std::string();
    std::vector<float> padded;
    if (samples.size() * 16000 < kShortestChunk * scale) {
        padded.assign(samples.begin(), samples.end());
        padded.resize(kShortestChunk * scale / 16000, 0.0f);
        samples = padded;
    }
    base::StandardErrorToLog quiet(kRuntimeLogPrefix);
    const SherpaOnnxOfflineStream* stream = nullptr;
    const SherpaOnnxOfflineRecognizerResult* result = nullptr;
    std::optional<std::string> text;
    try {
        stream = SherpaOnnxCreateOfflineStream(r);
        if (!stream) return std::nullopt;
        SherpaOnnxAcceptWaveformOffline(stream, rate, samples.data(), static_cast<int32_t>(samples.size()));
        SherpaOnnxDecodeOfflineStream(r, stream);
        result = SherpaOnnxGetOfflineStreamResult(stream);
        if (result) text = trimmed(result->text ? result->text : "");
    } catch (const std::exception& e) {
        base::logLine(std::string(kRuntimeLogPrefix) + e.what());
        text.reset();
    } catch (...) {
        text.reset();
    }
    if (result) SherpaOnnxDestroyOfflineRecognizerResult(result);
    if (stream) SherpaOnnxDestroyOfflineStream(stream);
    return text;
}

std::uint32_t le32At(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

// The runtime's reader takes a chunk's size as signed and ends the process on one it reads as
// negative; a chunk announcing more than the file holds is refused here, as the runtime
// refuses the smaller lies.
bool chunkSizesFit(const std::string& bytes) {
    if (bytes.size() < 12) return true;  // the runtime refuses it itself
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::uint64_t size = le32At(bytes, at + 4);
        const std::size_t left = bytes.size() - at - 8;
        if (size > left) return false;
        if (bytes.compare(at, 4, "data") == 0) return true;
        at += 8 + static_cast<std::size_t>(size) + (size & 1);
    }
    return true;
}
}  // namespace

std::optional<OfflineSettings> offlineSettings(const LocalModel& model) {
    const std::string folder = model.resolvedFolder();
    ModelInspection found = LocalModelCache::inspect(folder);
    if (!found.tokens) return std::nullopt;
    auto path = [&](const std::optional<std::string>& name) { return folder + "/" + *name; };
    OfflineSettings s;
    s.kind = found.kind;
    s.tokens = path(found.tokens);
    switch (found.kind) {
        case LocalModelKind::nemoTransducer:
        case LocalModelKind::transducer:
            if (!found.encoder || !found.decoder || !found.joiner) return std::nullopt;
            s.encoder = path(found.encoder);
            s.decoder = path(found.decoder);
            s.joiner = path(found.joiner);
            // Named outright: a transducer whose files carry no model type in their metadata
            // would otherwise stop the runtime.
            s.modelType = found.kind == LocalModelKind::nemoTransducer ? "nemo_transducer" : "transducer";
            break;
        case LocalModelKind::whisper:
            if (!found.encoder || !found.decoder) return std::nullopt;
            s.encoder = path(found.encoder);
            s.decoder = path(found.decoder);
            s.whisperLanguage = model.language;
            s.whisperTask = model.translate ? "translate" : "transcribe";
            s.modelType = "whisper";
            break;
        case LocalModelKind::senseVoice:
            if (!found.singleModel) return std::nullopt;
            s.singleModel = path(found.singleModel);
            s.senseVoiceLanguage = model.senseVoiceLanguage();
            s.useInverseTextNormalization = 1;
            break;
        case LocalModelKind::paraformer:
            if (!found.singleModel) return std::nullopt;
            s.singleModel = path(found.singleModel);
            break;
        case LocalModelKind::unknown:
            return std::nullopt;
    }
    return s;
}

void Speech::useModel(const LocalModel& model) { chosen = model; }

LocalModel Speech::chosenModel() { return chosen ? *chosen : LocalModel::saved(nullptr); }

bool Speech::loaded() { return recognizer != nullptr; }

std::optional<SherpaOnnxOfflineRecognizerConfig> recognizerConfig(const OfflineSettings& s) {
    SherpaOnnxOfflineRecognizerConfig c{};
    c.feat_config.sample_rate = s.sampleRate;
    c.feat_config.feature_dim = s.featureDim;
    c.model_config.tokens = s.tokens.c_str();
    c.model_config.num_threads = s.threads;
    c.model_config.provider = s.provider.c_str();
    c.decoding_method = s.decodingMethod.c_str();
    if (!s.modelType.empty()) c.model_config.model_type = s.modelType.c_str();
    switch (s.kind) {
        case LocalModelKind::nemoTransducer:
        case LocalModelKind::transducer:
            c.model_config.transducer.encoder = s.encoder.c_str();
            c.model_config.transducer.decoder = s.decoder.c_str();
            c.model_config.transducer.joiner = s.joiner.c_str();
            break;
        case LocalModelKind::whisper:
            c.model_config.whisper.encoder = s.encoder.c_str();
            c.model_config.whisper.decoder = s.decoder.c_str();
            c.model_config.whisper.language = s.whisperLanguage.c_str();
            c.model_config.whisper.task = s.whisperTask.c_str();
            break;
        case LocalModelKind::senseVoice:
            c.model_config.sense_voice.model = s.singleModel.c_str();
            c.model_config.sense_voice.language = s.senseVoiceLanguage.c_str();
            c.model_config.sense_voice.use_itn = s.useInverseTextNormalization;
            break;
        case LocalModelKind::paraformer:
            c.model_config.paraformer.model = s.singleModel.c_str();
            break;
        case LocalModelKind::unknown:
            return std::nullopt;
    }
    return c;
}

bool Speech::load() {
    if (recognizer) return true;
    auto s = offlineSettings(chosenModel());
    if (!s) return false;
    auto c = recognizerConfig(*s);
    if (!c) return false;
    auto create = [&c]() -> const SherpaOnnxOfflineRecognizer* {
        try {
            return SherpaOnnxCreateOfflineRecognizer(&*c);
        } catch (...) {
            return nullptr;
        }
    };
    // The runtime ends the whole process on some broken model files (a tokens file it cannot
    // read): a forked copy tries the model first.
    if (base::runForked([&] { return create() ? 0 : 1; }).code != 0) return false;
    base::StandardErrorToLog quiet(kRuntimeLogPrefix);
    recognizer = create();
    return recognizer != nullptr;
}

std::vector<ChunkRange> Speech::splitChunks(std::span<const float> samples, int rate, int maxSeconds,
                                            int minSplitSeconds) {
    const std::size_t n = samples.size();
    if (n == 0) return {};
    const std::size_t r = static_cast<std::size_t>(std::max(rate, 1));
    const std::size_t max = static_cast<std::size_t>(std::max(maxSeconds, 1)) * r;
    if (n <= max) return {{0, n}};
    std::size_t min = std::min(static_cast<std::size_t>(std::max(minSplitSeconds, 1)) * r, max - 1);
    min = std::max<std::size_t>(min, 1);
    const std::size_t w = r >= 20 ? r / 20 : 1;
    const std::size_t step = r >= 40 ? r / 40 : 1;
    std::vector<ChunkRange> out;
    std::size_t start = 0;
    while (n - start > max) {
        std::optional<std::size_t> best;
        float bestSum = 0;
        for (std::size_t at = start + min; at + w <= start + max; at += step) {
            float sum = 0;
            for (std::size_t i = at; i < at + w; ++i) sum += std::fabs(samples[i]);
            if (!best || sum <= bestSum) {
                best = at;
                bestSum = sum;
            }
        }
        std::size_t cut = best ? *best + w / 2 : start + max;
        if (cut <= start) cut = start + max;
        out.push_back({start, cut});
        start = cut;
    }
    out.push_back({start, n});
    return out;
}

std::optional<std::string> Speech::transcribeChunk(std::span<const float> samples, int rate) {
    if (!recognizer) return std::nullopt;
    return textOf(recognizer, samples, rate);
}

std::optional<std::string> Speech::transcribe(std::span<const float> samples, int rate) {
    if (!load()) return std::nullopt;
    if (samples.empty()) return std::string();
    auto chunks = splitChunks(samples, rate, 25, 18);
    if (chunks.size() == 1) return transcribeChunk(samples, rate);
    std::string joined;
    for (auto& c : chunks) {
        auto text = textOf(recognizer, samples.subspan(c.start, c.end - c.start), rate);
        if (!text) return std::nullopt;
        if (text->empty()) continue;
        if (!joined.empty()) joined += ' ';
        joined += *text;
    }
    return joined;
}

std::optional<Speech::Wave> Speech::readWave(const std::string& path) {
    // Read here, regular files only: the runtime's own reader would wait for ever on a pipe
    // nobody writes to, or read a device without end.
    auto bytes = base::readFile(path, nullptr, kMaxWaveBytes);
    if (!bytes || !chunkSizesFit(*bytes)) return std::nullopt;
    base::StandardErrorToLog quiet(kRuntimeLogPrefix);
    const SherpaOnnxWave* wave = SherpaOnnxReadWaveFromBinaryData(bytes->data(), static_cast<int32_t>(bytes->size()));
    if (!wave) return std::nullopt;
    Wave out;
    out.rate = wave->sample_rate;
    out.samples.assign(wave->samples, wave->samples + wave->num_samples);
    SherpaOnnxFreeWave(wave);
    return out;
}

}  // namespace speech
