// Whether a folder holds a streaming model, answered without the engine: the settings ask it
// in the tray program, which does not load the recognizer.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "speech/StreamingModel.h"

namespace speech {

namespace {
bool streamingPartUsable(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec) && std::filesystem::file_size(p, ec) > 0 && !ec;
}
}  // namespace

std::optional<std::string> StreamingModel::part(const std::string& prefix) const {
    if (folder.empty()) return std::nullopt;
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    if (ec) return std::nullopt;
    for (; !ec && it != end; it.increment(ec)) names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    for (auto& n : names)
        if (n.rfind(prefix, 0) == 0 && n.size() >= 5 && n.compare(n.size() - 5, 5, ".onnx") == 0 &&
            streamingPartUsable(std::filesystem::path(folder) / n))
            return folder + "/" + n;
    return std::nullopt;
}

bool StreamingModel::ready() const {
    std::filesystem::path tokens = std::filesystem::path(folder) / "tokens.txt";
    if (folder.empty() || !streamingPartUsable(tokens) || !std::ifstream(tokens).good()) return false;
    return part("encoder") && part("decoder") && part("joiner");
}

}  // namespace speech
