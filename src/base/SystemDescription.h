#pragma once
// The system as the diagnostics text names it.
#include <string>

namespace base {

// PRETTY_NAME of os-release (/etc, else /usr/lib) and the kernel release, e.g.
// "Debian GNU/Linux 12 (bookworm) 6.1.0-27-amd64"; "Linux" and the kernel when it has none.
std::string systemDescription();
// The machine's architecture as the kernel reports it, e.g. "x86_64" or "aarch64".
std::string machineArchitecture();

}  // namespace base
