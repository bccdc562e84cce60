#include "app/LinkOpener.h"

#include <algorithm>

#include "awake/KeepAwake.h"

namespace app {

void openLink(const ToolLink& link, LinkTargets& t) {
    auto show = [&](const char* title) {
        if (t.showWindow) t.showWindow(title);
    };
    auto voice = [&](int page) {
        if (t.showVoiceTools) t.showVoiceTools(page);
    };
    std::visit(
        [&](const auto& r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, ToolLink::AwakeAction>) {
                using Kind = ToolLink::AwakeAction::Kind;
                switch (r.kind) {
                    case Kind::start: {
                        std::optional<double> seconds;
                        if (r.minutes) seconds = std::clamp(*r.minutes, 1L, 10080L) * 60.0;
                        t.keepAwake.start(seconds, awake::kLinkSource);
                        break;
                    }
                    case Kind::stop: t.keepAwake.stop(awake::KeepAwakeStopOrigin::user); break;
                    case Kind::toggle:
                        if (t.keepAwake.active())
                            t.keepAwake.stop(awake::KeepAwakeStopOrigin::user);
                        else
                            t.keepAwake.start(std::nullopt, awake::kLinkSource);
                        break;
                }
            } else if constexpr (std::is_same_v<R, ToolLink::Speech>) {
                voice(r.page);
            } else if constexpr (std::is_same_v<R, ToolLink::Recording> || std::is_same_v<R, ToolLink::Replacement>) {
                t.pending.propose(link);
                voice(kVoiceModesPage);
            } else if constexpr (std::is_same_v<R, ToolLink::Layouts>) {
                show(kLayoutsWindow);
            } else if constexpr (std::is_same_v<R, ToolLink::Awake>) {
                show(kTimersWindow);
            } else if constexpr (std::is_same_v<R, ToolLink::Energy>) {
                show(kEnergyWindow);
            }
        },
        link.request);
}

void openLinkTexts(const std::vector<std::string>& links, LinkTargets& targets) {
    for (auto& text : links)
        if (auto link = ToolLink::parse(text)) openLink(*link, targets);
}

}  // namespace app
