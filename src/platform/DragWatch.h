#pragma once
// The desktop's drag-and-drop selection: what the drag that is running now carries. The drag
// events themselves come from the pointer monitor; this only says whether a new drag began
// (the change count moves once per drag) and which data types it offers.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The type a drag of files offers.
inline constexpr const char* kUriListType = "text/uri-list";
// The type of a drag that promises files it writes only when dropped (XDS).
inline constexpr const char* kDirectSaveType = "XdndDirectSave0";

class DragWatch {
public:
    virtual ~DragWatch() = default;
    // Moves whenever another drag takes the selection; cheap, never a round trip to the server.
    virtual std::int64_t changeCount() const = 0;
    // The MIME types the current drag offers; read once per drag.
    virtual std::vector<std::string> types() const = 0;
};

}  // namespace platform
