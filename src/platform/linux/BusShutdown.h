#pragma once
// Closes this process's D-Bus connections before it exits. Without it a message that
// arrives while the process tears down its statics makes Qt print type warnings to
// standard error, which breaks the command line's exact output.
namespace platform::linux_desktop {

void closeBusConnections();
// Registers the D-Bus value types before any connection can decode a message.
void prepareBusTypes();

}  // namespace platform::linux_desktop
