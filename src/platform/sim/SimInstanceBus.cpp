/*
 * Settles which instance is the running one through the registry's single owner pointer, which the
 * other buses follow to reach it.
 */
#include "platform/sim/SimInstanceBus.h"

namespace platform::sim {

bool SimInstanceBus::claim() {
    // Claiming again as the owner succeeds.
    if (registry_->owner && registry_->owner != this) return false;
    registry_->owner = this;
    return true;
}

void SimInstanceBus::release() {
    if (registry_->owner == this) registry_->owner = nullptr;
}

std::optional<Pid> SimInstanceBus::runningInstance() const {
    if (!registry_->owner || registry_->owner == this) return std::nullopt;
    return registry_->owner->pid_;
}

bool SimInstanceBus::handOverLinks(const std::vector<std::string>& links) {
    auto* owner = registry_->owner;
    // Links need another owner that has served an openLinks handler.
    if (!owner || owner == this || !owner->handlers_.openLinks) return false;
    owner->handlers_.openLinks(links);
    return true;
}

}  // namespace platform::sim
