#pragma once
// The recognizer configuration of a model's settings, for the processes that link the engine:
// the worker and the benchmark that decodes beside it load a model the same way.
#include <sherpa-onnx/c-api/c-api.h>

#include <optional>

#include "speech/Speech.h"

namespace speech {

// Points into `settings`, which must outlive it. None for a model kind the engine cannot load.
std::optional<SherpaOnnxOfflineRecognizerConfig> recognizerConfig(const OfflineSettings& settings);

}  // namespace speech
