// Updates: the checksum of a downloaded release against sha256sum of the same file, in the
// same run. The goal is a 512 MB release at no more than 1.1 times sha256sum's time; the
// bench hashes 64 MB to keep `make bench` short on a shared machine.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>

#include "base/ChildProcess.h"
#include "base/Crypto.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFileBytes = 64u << 20;

struct ReleaseFile {
    ReleaseFile() {
        std::string pattern = (fs::temp_directory_path() / "updates-bench.XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        path = (folder / "release.tar.gz").string();
        std::ofstream out(path, std::ios::binary);
        std::string block(1 << 20, '\0');
        std::uint64_t x = 88172645463325252ull;
        for (std::size_t written = 0; written < kFileBytes; written += block.size()) {
            for (auto& c : block) {
                x ^= x << 13, x ^= x >> 7, x ^= x << 17;
                c = static_cast<char>(x);
            }
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    ~ReleaseFile() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    fs::path folder;
    std::string path;
};

double millisecondsOf(const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Both read the file from the page cache: the first pass of each is left out.
void BM_Sha256HexAgainstSha256sum(benchmark::State& state) {
    ReleaseFile file;
    std::string ours, theirs;
    ours = base::sha256Hex(file.path);
    auto warm = base::runChild({"sha256sum", file.path});
    if (!warm.exit.succeeded()) return state.SkipWithError("sha256sum did not run");
    if (warm.out.substr(0, 64) != ours) return state.SkipWithError("the digests differ");
    double oursMs = 0, theirsMs = 0;
    for (auto _ : state) {
        oursMs += millisecondsOf([&] { ours = base::sha256Hex(file.path); });
        theirsMs += millisecondsOf([&] { theirs = base::runChild({"sha256sum", file.path}).out; });
        benchmark::DoNotOptimize(ours);
        benchmark::DoNotOptimize(theirs);
    }
    double runs = static_cast<double>(state.iterations());
    state.counters["MB"] = static_cast<double>(kFileBytes >> 20);
    state.counters["sha256Hex_ms"] = oursMs / runs;
    state.counters["sha256sum_ms"] = theirsMs / runs;
    state.counters["ratio_to_sha256sum"] = oursMs / theirsMs;
}
BENCHMARK(BM_Sha256HexAgainstSha256sum)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
