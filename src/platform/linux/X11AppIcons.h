#pragma once
// Applications' icons on X11: the window's own _NET_WM_ICON as the window model keeps it,
// else the icon its desktop entry names (Icon=: a name of the icon theme or an image file),
// drawn through Qt's icon theme. Pictures of the theme are kept by name once made.
#include <map>
#include <memory>
#include <string>

#include "platform/AppIcons.h"
#include "platform/linux/X11WindowModel.h"

namespace platform::linux_desktop {

class X11AppIcons final : public AppIcons {
public:
    explicit X11AppIcons(X11WindowModel& model) : model_(model) {}

    std::shared_ptr<const Image> windowIcon(WindowId id) override;
    std::shared_ptr<const Image> appIcon(const std::string& bundleId) override;

private:
    std::shared_ptr<const Image> entryIcon(const std::string& instance, const std::string& klass);
    std::shared_ptr<const Image> themeIcon(const std::string& name);

    X11WindowModel& model_;
    std::map<std::string, std::shared_ptr<const Image>> themed_;  // misses too, as nothing
};

}  // namespace platform::linux_desktop
