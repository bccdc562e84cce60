#pragma once
// Carries out a parsed link through the route its owner added. Main thread only.
#include <functional>
#include <string>
#include <vector>

#include "app/LinkReview.h"
#include "app/ToolLink.h"
#include "settings/LinkRoutes.h"

namespace app {

// The voice tools window; every opener of it uses the same title, so they all land in one window.
inline constexpr const char* kVoiceToolsWindow = "Dictation and transcripts";

// The voice tools window's modes page, where the link review sits.
inline constexpr int kVoiceModesPage = 1;

void openLink(const ToolLink& link, const settings::LinkRoutes& routes);

// Parses and opens each link text; a text that does not parse is dropped without a word.
void openLinkTexts(const std::vector<std::string>& links, const settings::LinkRoutes& routes);

// The routes of the voice tools window ("dictation" … "providers": its pages 0 to 4) and of
// the dictation requests its review answers, which wait in `pending` and show the modes page.
void addVoiceToolLinks(settings::LinkRoutes& routes, PendingLinkRequest& pending,
                       std::function<void(int page)> showVoiceTools, const void* owner);

}  // namespace app
