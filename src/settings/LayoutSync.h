#pragma once
// The layout sync joined to the settings store: it reads the store's custom layouts and
// replaces them with a merge in one assignment, and the store tells it of every change of them
// for as long as this object lives.
#include <memory>

#include "platform/FolderWatch.h"
#include "settings/Preferences.h"
#include "snapping/SharedLayouts.h"

namespace settings {

class LayoutSync {
public:
    LayoutSync(Preferences& preferences, base::Scheduler& scheduler, base::SerialQueue& io,
               platform::FolderWatch& watch, snapping::SyncDelays delays = {});
    ~LayoutSync();
    LayoutSync(const LayoutSync&) = delete;
    LayoutSync& operator=(const LayoutSync&) = delete;

    snapping::SharedLayouts& sync() { return *sync_; }

private:
    Preferences& preferences_;
    std::unique_ptr<snapping::SharedLayouts> sync_;
};

}  // namespace settings
