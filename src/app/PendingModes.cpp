// Modes whose tools are not part of this build yet: each says how it would be called and
// exits with the usage code, so scripts can tell "not available" from a failure.
#include "app/Modes.h"
#include "app/Output.h"

namespace app {

int runEnergyMode(const std::vector<std::string>&, ModeContext&) {
    writeErrorLine("usage: larkspin --energy [1 to 3600 seconds]");
    return 2;
}

int runListMode(ModeContext&) {
    writeErrorLine("usage: larkspin --list");
    return 2;
}

int runSnapMode(const std::string&, ModeContext&) {
    writeErrorLine("usage: larkspin --snap ACTION");
    return 2;
}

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
