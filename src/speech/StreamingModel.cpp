#include "speech/StreamingModel.h"

#include <sherpa-onnx/c-api/c-api.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "base/FdIO.h"
#include "base/Log.h"
#include "speech/OnnxMetadata.h"

namespace speech {

namespace fs = std::filesystem;

namespace {
bool nonEmptyRegular(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && fs::file_size(p, ec) > 0 && !ec;
}
}  // namespace

std::optional<std::string> StreamingModel::part(const std::string& prefix) const {
    if (folder.empty()) return std::nullopt;
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    if (ec) return std::nullopt;
    for (; !ec && it != end; it.increment(ec)) names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    for (auto& n : names)
        if (n.rfind(prefix, 0) == 0 && n.size() >= 5 && n.compare(n.size() - 5, 5, ".onnx") == 0 &&
            nonEmptyRegular(fs::path(folder) / n))
            return folder + "/" + n;
    return std::nullopt;
}

bool StreamingModel::ready() const {
    fs::path tokens = fs::path(folder) / "tokens.txt";
    if (folder.empty() || !nonEmptyRegular(tokens) || !std::ifstream(tokens).good()) return false;
    return part("encoder") && part("decoder") && part("joiner");
}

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
    // The runtime writes notes of its own to standard error; they belong in the log.
    base::StandardErrorToLog quiet("speech runtime: ");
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
    const SherpaOnnxOnlineRecognizer* recognizer = SherpaOnnxCreateOnlineRecognizer(&c);
    if (!recognizer) return 1;
    const SherpaOnnxOnlineStream* stream = SherpaOnnxCreateOnlineStream(recognizer);
    if (!stream) {
        SherpaOnnxDestroyOnlineRecognizer(recognizer);
        return 1;
    }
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
    SherpaOnnxDestroyOnlineStream(stream);
    SherpaOnnxDestroyOnlineRecognizer(recognizer);
    return 0;
}

}  // namespace speech
