#include "speech/SpeechWorker.h"

#include <cstring>
#include <vector>

#include "base/FdIO.h"
#include "speech/Speech.h"  // the frame limits

namespace speech {

std::string requestFrame(std::span<const float> samples) {
    std::string frame(4 + 4 * samples.size(), '\0');
    auto n = static_cast<std::uint32_t>(samples.size());
    for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>(n >> (8 * i));
    if (!samples.empty()) std::memcpy(frame.data() + 4, samples.data(), 4 * samples.size());
    return frame;
}

int runSpeechWorkerLoop(int in, int out, IdleTimer& idle, const Recognize& recognize) {
    idle.arm();
    std::vector<float> samples;
    for (;;) {
        std::uint8_t header[4];
        if (!base::readExactlyInto(in, header, 4)) return 0;
        idle.cancel();
        std::uint32_t count = header[0] | header[1] << 8 | header[2] << 16 | static_cast<std::uint32_t>(header[3]) << 24;
        if (count > kMaxWorkerSamples) return 0;
        samples.resize(count);
        if (count && !base::readExactlyInto(in, samples.data(), 4 * static_cast<std::size_t>(count))) return 0;
        auto text = recognize(samples);
        std::string reply;
        if (!text) {
            reply = std::string("\xff\xff\xff\xff", 4);
        } else {
            auto length = static_cast<std::uint32_t>(text->size());
            reply.resize(4);
            for (int i = 0; i < 4; ++i) reply[i] = static_cast<char>(length >> (8 * i));
            reply += *text;
        }
        if (!base::writeAll(out, reply)) return 0;
        idle.arm();
    }
}

}  // namespace speech
