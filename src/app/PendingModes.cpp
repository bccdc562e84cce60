// Modes whose tools are not part of this build yet: each says how it would be called and
// exits with the usage code, so scripts can tell "not available" from a failure.
#include "app/Modes.h"
#include "app/Output.h"

namespace app {

int runMediaMode(const std::vector<std::string>&, ModeContext&) {
    writeErrorLine("usage: larkspin --media FILE [SEGMENTATION.onnx EMBEDDING.onnx]");
    return 2;
}

int runStreamWorker(const std::string&, ModeContext&) { return 2; }

int runSpeechWorker(ModeContext&) {
    writeErrorLine("usage: larkspin --speech-worker");
    return 2;
}

int runTranscribeMode(const std::vector<std::string>&, ModeContext&) {
    writeErrorLine("usage: larkspin --transcribe <file.wav>...");
    return 2;
}

}  // namespace app
