#pragma once
// The active display outputs from the X server's RandR extension, named by their monitors'
// EDID where they give one. Outputs of laptop panels (eDP, LVDS, DSI) are built in; outputs
// that share a picture position with another are mirrored.
#include <xcb/xcb.h>

#include <QObject>
#include <memory>

#include "platform/DisplayOutputs.h"

class QSocketNotifier;

namespace platform::linux_desktop {

class BusChangeRelay;

class RandrDisplayOutputs final : public QObject, public DisplayOutputs {
    Q_OBJECT
public:
    RandrDisplayOutputs();
    ~RandrDisplayOutputs() override;
    std::optional<std::vector<DisplayOutput>> active() const override;
    Token watch(std::function<void()> changed) override;
    void unwatch(Token token) override;

private slots:
    void pump();

private:
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    bool available_ = false;
    std::uint8_t firstEvent_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<BusChangeRelay> relay_;
};

// The monitor name of an EDID block (its 0xFC descriptor), empty when it has none.
std::string edidMonitorName(const std::uint8_t* edid, std::size_t length);
// Connector names of panels built into the machine.
bool builtInConnector(const std::string& outputName);

}  // namespace platform::linux_desktop
