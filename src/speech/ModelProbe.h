#pragma once
// Whether a model loads, tried in a worker process first: the speech runtime ends the whole
// process on a corrupt model or tokens file, so a mode that loads a model in its own
// process asks a worker to load it before doing so itself.
#include <string>

#include "speech/LocalModel.h"

namespace speech {

// Starts `executable --speech-worker` with the model, sends an empty request and expects
// the empty reply.
bool workerCanLoad(const std::string& executable, const LocalModel& model);

}  // namespace speech
