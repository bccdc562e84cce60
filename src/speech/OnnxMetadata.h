#pragma once
// The key-value metadata an ONNX model file carries (its exporter's notes: the model type,
// chunk sizes), read without loading the model: the runtime ends the process on a model it
// cannot use, so the kind of model is checked first.
#include <map>
#include <optional>
#include <string>

namespace speech {

// Nothing when the file cannot be read or is not an ONNX model.
std::optional<std::map<std::string, std::string>> onnxMetadata(const std::string& path);

// An encoder exported for streaming recognition (it names its chunk size); such a model
// loads only in the streaming worker, and an offline one only in the others.
bool streamingEncoder(const std::string& path);

}  // namespace speech
