#pragma once
// Applications' icons as pictures, for the switcher's rows and cells.
#include <memory>
#include <string>

#include "platform/WindowCapture.h"

namespace platform {

// The icon size kept and handed out: the largest the switcher draws an icon at (the cell
// of a window without a picture); smaller ones are scaled down from it.
inline constexpr int kAppIconPixels = 64;

class AppIcons {
public:
    virtual ~AppIcons() = default;
    // A window's icon: the one the window carries, else the one its application's desktop
    // entry names; nothing when neither gives one. Main thread.
    virtual std::shared_ptr<const Image> windowIcon(WindowId id) = 0;
    // An application's icon by its identifier, for applications without a window.
    virtual std::shared_ptr<const Image> appIcon(const std::string& bundleId) = 0;
};

}  // namespace platform
