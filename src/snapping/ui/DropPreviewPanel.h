#pragma once
// The drop preview drawn with Qt. Kept free of Qt types so the program's assembly can make
// one without including Qt; the panel itself is created at its first show.
#include <memory>

#include "snapping/DropPreview.h"

namespace snapping {

std::unique_ptr<DropPreview> makeDropPreviewPanel();

}  // namespace snapping
