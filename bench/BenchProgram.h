#pragma once
// The program the start benchmarks run: the one this build made, or another build's given
// in LARKSPIN_BENCH_EXECUTABLE (to measure two builds on the same machine and desktop).
#include <cstdlib>
#include <string>

namespace bench_support {

inline std::string larkspinExecutable() {
    const char* other = std::getenv("LARKSPIN_BENCH_EXECUTABLE");
    return other && *other ? other : LARKSPIN_EXECUTABLE;
}

}  // namespace bench_support
