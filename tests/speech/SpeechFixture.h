#pragma once
// Shared by the speech tests: the tiny digit models, scratch folders and small helpers.
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/ChildProcess.h"
#include "base/Paths.h"
#include "speech/LocalModel.h"
#include "support/BlackBox.h"

namespace speech_test {

namespace fs = std::filesystem;

inline std::string transducerFolder() { return testing_support::fixturePath("speech/digits-transducer"); }
inline std::string streamingFolder() { return testing_support::fixturePath("speech/digits-streaming"); }
inline std::string wav(const std::string& name) { return testing_support::fixturePath("speech/" + name); }

inline std::string modelEnvironment(const std::string& folder) {
    return speech::LocalModel{folder, "", false}.base64();
}
inline std::map<std::string, std::optional<std::string>> withModel(const std::string& folder) {
    return {{"VESK_SPEECH_MODEL", modelEnvironment(folder)}};
}
// A 32-bit little-endian integer as the worker frames carry it.
inline std::string le32(std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// A private folder removed at the end of the test.
struct Scratch {
    fs::path path = base::makePrivateTempDirectory("larkspin-speech-test");
    ~Scratch() {
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

inline void writeFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// A copy of the digit transducer whose encoder is garbage: the runtime ends any process
// that loads it.
inline std::string corruptModel(const Scratch& scratch) {
    fs::path folder = scratch.path / "corrupt-transducer";
    fs::create_directories(folder);
    for (auto& e : fs::directory_iterator(transducerFolder())) fs::copy_file(e.path(), folder / e.path().filename());
    fs::permissions(folder / "encoder.onnx", fs::perms::owner_read | fs::perms::owner_write);
    writeFile(folder / "encoder.onnx", std::string(4096, '\x5a'));
    return folder.string();
}

inline bool haveTool(const std::string& name) {
    return base::runChild({"sh", "-c", "command -v " + name}).exit.code == 0;
}

}  // namespace speech_test
