#pragma once
// The layout sync joined to the layouts record: it reads the record's custom layouts and
// replaces them with a merge in one assignment, and the record tells it of every change of them
// for as long as this object lives.
#include <memory>

#include "platform/FolderWatch.h"
#include "snapping/LayoutStore.h"
#include "snapping/SharedLayouts.h"

namespace snapping {

class LayoutSync {
public:
    LayoutSync(LayoutStore& store, base::Scheduler& scheduler, base::SerialQueue& io, platform::FolderWatch& watch,
               SyncDelays delays = {});
    ~LayoutSync();
    LayoutSync(const LayoutSync&) = delete;
    LayoutSync& operator=(const LayoutSync&) = delete;

    SharedLayouts& sync() { return *sync_; }

private:
    LayoutStore& store_;
    std::unique_ptr<SharedLayouts> sync_;
    base::ObserverId observer_ = 0;
};

}  // namespace snapping
