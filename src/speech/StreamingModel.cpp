#include "speech/StreamingModel.h"

#include <sherpa-onnx/c-api/c-api.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "base/ChildProcess.h"
#include "base/FdIO.h"
#include "base/Log.h"
#include "speech/OnnxMetadata.h"

namespace speech {

namespace fs = std::filesystem;

namespace {
void serveStream(const SherpaOnnxOnlineRecognizer* recognizer, int in, int out);
}  // namespace

int StreamingModel::run() const { return run(0, 1); }

int StreamingModel::run(int in, int out) const {
    base::ignoreBrokenPipes();
    if (!ready()) return 2;
    auto encoder = part("encoder"), decoder = part("decoder"), joiner = part("joiner");
    if (!encoder || !decoder || !joiner) return 2;
    // The runtime ends the process on an offline encoder; this says why instead.
    if (!streamingEncoder(*encoder)) {
        std::string line = "larkspin: " + folder + " holds no streaming model; live dictation needs one\n";
        std::fputs(line.c_str(), stderr);
        return 1;
    }
    std::string tokens = folder + "/tokens.txt";
    SherpaOnnxOnlineRecognizerConfig c{};
    c.feat_config.sample_rate = 16000;
    c.feat_config.feature_dim = 80;
    c.model_config.transducer.encoder = encoder->c_str();
    c.model_config.transducer.decoder = decoder->c_str();
    c.model_config.transducer.joiner = joiner->c_str();
    c.model_config.tokens = tokens.c_str();
    c.model_config.num_threads = 2;
    c.model_config.provider = "cpu";
    c.decoding_method = "greedy_search";
    c.max_active_paths = 4;
    auto create = [&c]() -> const SherpaOnnxOnlineRecognizer* {
        try {
            return SherpaOnnxCreateOnlineRecognizer(&c);
        } catch (...) {
            return nullptr;
        }
    };
    // The runtime ends the whole process on some broken model files (a tokens file it cannot
    // read): a forked copy tries the model first.
    auto failed = [&] {
        std::string line = "larkspin: the streaming model in " + folder + " failed to load\n";
        std::fputs(line.c_str(), stderr);
        return 1;
    };
    if (base::runForked([&] { return create() ? 0 : 1; }).code != 0) return failed();
    const SherpaOnnxOnlineRecognizer* recognizer = nullptr;
    {
        // The runtime writes notes of its own to standard error; they belong in the log.
        base::StandardErrorToLog quiet("speech runtime: ");
        recognizer = create();
    }
    if (!recognizer) return failed();
    base::StandardErrorToLog quiet("speech runtime: ");
    try {
        serveStream(recognizer, in, out);
    } catch (const std::exception& e) {
        // Nothing the runtime throws ends the process by a signal: the session ends, as at
        // the end of its input.
        base::logLine(std::string("speech runtime: ") + e.what());
    } catch (...) {
    }
    SherpaOnnxDestroyOnlineRecognizer(recognizer);
    return 0;
}

namespace {
void serveStream(const SherpaOnnxOnlineRecognizer* recognizer, int in, int out) {
    // The runtime sets itself up on its first decode, which is slower than the ones after it:
    // spend that on half a second of silence now, while the user is speaking, not on the
    // first words.
    if (const SherpaOnnxOnlineStream* warm = SherpaOnnxCreateOnlineStream(recognizer)) {
        std::vector<float> silence(8000, 0.0f);
        SherpaOnnxOnlineStreamAcceptWaveform(warm, 16000, silence.data(), static_cast<int32_t>(silence.size()));
        while (SherpaOnnxIsOnlineStreamReady(recognizer, warm)) SherpaOnnxDecodeOnlineStream(recognizer, warm);
        SherpaOnnxDestroyOnlineStream(warm);
    }
    const SherpaOnnxOnlineStream* stream = SherpaOnnxCreateOnlineStream(recognizer);
    if (!stream) return;
    struct StreamCloser {
        const SherpaOnnxOnlineStream* stream;
        ~StreamCloser() { SherpaOnnxDestroyOnlineStream(stream); }
    } closer{stream};
    std::vector<float> samples;
    for (;;) {
        std::uint8_t header[4];
        if (!base::readExactlyInto(in, header, 4)) break;
        std::uint32_t count = header[0] | header[1] << 8 | header[2] << 16 | static_cast<std::uint32_t>(header[3]) << 24;
        if (count > kMaxStreamSamples) break;
        bool last = count == 0;
        if (last) {
            samples.assign(8000, 0.0f);  // 0.5 s of silence lets the final frames decode
        } else {
            samples.resize(count);
            if (!base::readExactlyInto(in, samples.data(), 4 * static_cast<std::size_t>(count))) break;
        }
        SherpaOnnxOnlineStreamAcceptWaveform(stream, 16000, samples.data(), static_cast<int32_t>(samples.size()));
        if (last) SherpaOnnxOnlineStreamInputFinished(stream);
        while (SherpaOnnxIsOnlineStreamReady(recognizer, stream)) SherpaOnnxDecodeOnlineStream(recognizer, stream);
        const SherpaOnnxOnlineRecognizerResult* result = SherpaOnnxGetOnlineStreamResult(recognizer, stream);
        if (!result) break;
        std::string text = result->text ? result->text : "";
        SherpaOnnxDestroyOnlineRecognizerResult(result);
        std::string reply(4, '\0');
        auto length = static_cast<std::uint32_t>(text.size());
        for (int i = 0; i < 4; ++i) reply[i] = static_cast<char>(length >> (8 * i));
        reply += text;
        if (!base::writeAll(out, reply)) break;
        if (last) break;
    }
}
}  // namespace

}  // namespace speech
