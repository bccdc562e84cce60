#pragma once
// Tells a listener that the front application is about to copy or cut, so the clipboard
// history can tell the coming change apart from other writers. The key always reaches the
// application.
#include <functional>

#include "keyboard/KeyStage.h"

namespace keyboard {

class CopyKeys : public KeyStage {
public:
    // Empty while nobody listens (the clipboard tool is off).
    std::function<void()> willCopy;

    bool keyDown(const platform::KeyEvent& e) override;
};

}  // namespace keyboard
