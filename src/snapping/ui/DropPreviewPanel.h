#pragma once
// The drop preview drawn with Qt. Kept free of Qt types so the program's assembly can make
// one without including Qt; the panel itself is created at its first show.
#include <memory>

#include "platform/Windows.h"
#include "snapping/DropPreview.h"

namespace snapping {

// `windows` (optional) stacks the panel just below the dragged window where the desktop can.
std::unique_ptr<DropPreview> makeDropPreviewPanel(platform::Windows* windows = nullptr);

}  // namespace snapping
