// Updates, each beside the Linux tool that does the same work, in the same run:
// - the checksum of a downloaded release against sha256sum of the same file (goal: a 512 MB
//   release at no more than 1.1 times; the bench hashes 64 MB to keep `make bench` short on a
//   shared machine);
// - installing a 100 MB release tree (checksum, checked unpacking, metadata, switch of
//   `current`) against `tar -xzf` of the same archive (goal: at most 1.3 times), and the same
//   with its download over loopback HTTPS against `curl` then `tar -xzf`;
// - a manual check (the signed feed fetched, its signature checked, the outcome published)
//   against `curl` fetching the same feed (goal: at most 1.0 times).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <thread>
#include <atomic>

#include "base/ChildProcess.h"
#include "base/Crypto.h"
#include "base/Defaults.h"
#include "base/ManualScheduler.h"
#include "updates/HttpExchange.h"
#include "updates/ReleaseInstall.h"
#include "updates/UpdateChecker.h"
#include "updates/UpdatesFixture.h"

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

// A release tree of about 100 MB: the program and libraries as random bytes (they hardly
// compress, as code barely does under gzip), packed as the release tooling packs it.
struct ReleaseArchive {
    updates_test::Folder scratch;
    std::string archive = scratch / "release.tar.gz";
    std::string sha256;
    bool made = false;
    ReleaseArchive() {
        fs::path tree = scratch.path / "tree";
        fs::create_directories(tree / "bin");
        fs::create_directories(tree / "lib");
        std::uint64_t x = 2463534242ull;
        auto fill = [&x](const fs::path& file, std::size_t bytes) {
            std::ofstream out(file, std::ios::binary);
            std::string block(1 << 20, '\0');
            for (std::size_t written = 0; written < bytes; written += block.size()) {
                for (auto& c : block) {
                    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
                    c = static_cast<char>(x);
                }
                out.write(block.data(), static_cast<std::streamsize>(block.size()));
            }
        };
        fill(tree / "bin" / "larkspin", 4u << 20);
        fill(tree / "bin" / "larkspin-tray", 24u << 20);
        fill(tree / "bin" / "larkspin-speech", 24u << 20);
        for (int i = 0; i < 12; ++i) fill(tree / "lib" / ("libpart" + std::to_string(i) + ".so"), 4u << 20);
        std::ofstream(tree / "brisklet-release.json")
            << R"({"identifier": "com.corvantis.larkspin", "version": "2.0.0", "build": 7})";
        made = base::runChild({"tar", "-czf", archive, "-C", tree.string(), "."}, {}, {}, std::chrono::seconds(120))
                   .exit.succeeded();
        fs::remove_all(tree);
        if (made) sha256 = base::sha256Hex(archive);
    }
};

void BM_InstallReleaseAgainstTar(benchmark::State& state) {
    ReleaseArchive release;
    if (!release.made) return state.SkipWithError("tar could not pack the release");
    updates_test::HttpsServer server;
    if (server.base.empty()) return state.SkipWithError("the local HTTPS server did not start");
    // The server reads the archive through a link: no copy of 100 MB.
    fs::create_directories(server.folder.path / "site" / "releases");
    fs::create_symlink(release.archive, server.folder.path / "site" / "releases" / "b-2.0.0.tar.gz");
    updates::InstallRequest request{server.base + "/releases/b-2.0.0.tar.gz", release.sha256, "1.4.0", 3};
    updates_test::Folder root;
    std::atomic<bool> cancelled{false};
    // The goal's install: checksum, checked unpacking, metadata and the switch, from the
    // archive on disk, as tar unpacks it from disk.
    auto installOnce = [&] {
        auto result = updates::installDownloadedRelease(release.archive, request, root.path, [](std::string) {}, cancelled);
        return result.message.empty() && updates::switchCurrent(root.path, result.tree);
    };
    // And the whole job with its download, beside curl fetching the archive and tar unpacking it.
    auto wholeOnce = [&] {
        auto result = updates::performVerifiedInstall(request, root.path, server.cert, [](std::string) {}, cancelled);
        return result.message.empty() && updates::switchCurrent(root.path, result.tree);
    };
    auto tarOnce = [&](const std::string& archive) {
        fs::path into = release.scratch.path / "untarred";
        fs::remove_all(into);
        fs::create_directories(into);
        return base::runChild({"tar", "-xzf", archive, "-C", into.string()}, {}, {}, std::chrono::seconds(120))
            .exit.succeeded();
    };
    std::string fetched = release.scratch / "fetched.tar.gz";
    auto curlThenTarOnce = [&] {
        return base::runChild({"curl", "-sSf", "--cacert", server.cert, "-o", fetched, request.url}, {}, {},
                              std::chrono::seconds(120))
                   .exit.succeeded() &&
               tarOnce(fetched);
    };
    // The first of each warms the page cache and the TLS session's libraries.
    if (!wholeOnce()) return state.SkipWithError("the install failed");
    if (!tarOnce(release.archive)) return state.SkipWithError("tar -xzf failed");
    if (!curlThenTarOnce()) return state.SkipWithError("curl could not fetch the release");
    double oursMs = 0, theirsMs = 0, wholeMs = 0, curlTarMs = 0;
    bool ok = true;
    for (auto _ : state) {
        // Each install replaces the last one's tree: `current` is switched away first.
        oursMs += millisecondsOf([&] { ok = installOnce() && ok; });
        theirsMs += millisecondsOf([&] { ok = tarOnce(release.archive) && ok; });
        wholeMs += millisecondsOf([&] { ok = wholeOnce() && ok; });
        curlTarMs += millisecondsOf([&] { ok = curlThenTarOnce() && ok; });
    }
    if (!ok) return state.SkipWithError("an install or an unpacking failed on the way");
    double runs = static_cast<double>(state.iterations());
    state.counters["archive_MB"] = static_cast<double>(fs::file_size(release.archive)) / (1 << 20);
    state.counters["install_ms"] = oursMs / runs;
    state.counters["tar_xzf_ms"] = theirsMs / runs;
    state.counters["ratio_to_tar"] = oursMs / theirsMs;
    state.counters["with_download_ms"] = wholeMs / runs;
    state.counters["curl_then_tar_ms"] = curlTarMs / runs;
    state.counters["ratio_to_curl_then_tar"] = wholeMs / curlTarMs;
}
BENCHMARK(BM_InstallReleaseAgainstTar)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ManualCheckAgainstCurl(benchmark::State& state) {
    updates_test::HttpsServer server;
    if (server.base.empty()) return state.SkipWithError("the local HTTPS server did not start");
    updates::ReleaseManifest m;
    m.version = "2.0.0";
    m.build = 7;
    m.downloadURL = server.base + "/releases/b-2.0.0.tar.gz";
    m.sha256 = std::string(64, 'a');
    m.notes = std::vector<std::string>{"Faster checks"};
    updates_test::Folder scratch;
    if (!updates_test::signWithTest1(m, scratch)) return state.SkipWithError("openssl could not sign the feed");
    server.serve("releases/latest.json", m.encode());

    base::ManualScheduler scheduler;
    base::Defaults defaults;
    updates::CurlHttpExchange http(server.cert);
    updates::UpdateSettings settings;
    settings.host = "127.0.0.1";
    settings.releaseKey = updates_test::test1KeyBase64;
    settings.version = "1.4.0";
    settings.build = 3;
    settings.feedAddress = server.base + "/releases/latest.json";
    updates::UpdateChecker checker({scheduler, defaults, http, settings, nullptr, {}});
    auto checkOnce = [&] {
        checker.check(false);
        while (checker.state().kind == updates::UpdateState::Kind::checking) {
            scheduler.runPending();
            std::this_thread::yield();
        }
        return checker.state().kind == updates::UpdateState::Kind::available;
    };
    auto curlOnce = [&] {
        return base::runChild({"curl", "-sSf", "--cacert", server.cert, "-o", "/dev/null", *settings.feedAddress})
            .exit.succeeded();
    };
    if (!checkOnce()) return state.SkipWithError("the check did not find the release");
    if (!curlOnce()) return state.SkipWithError("curl could not fetch the feed");
    constexpr int kEach = 10;
    double oursMs = 0, theirsMs = 0;
    bool ok = true;
    for (auto _ : state) {
        for (int i = 0; i < kEach; ++i) {
            oursMs += millisecondsOf([&] { ok = checkOnce() && ok; });
            theirsMs += millisecondsOf([&] { ok = curlOnce() && ok; });
        }
    }
    if (!ok) return state.SkipWithError("a check or a fetch failed on the way");
    double n = static_cast<double>(state.iterations()) * kEach;
    state.counters["check_ms"] = oursMs / n;
    state.counters["curl_ms"] = theirsMs / n;
    state.counters["ratio_to_curl"] = oursMs / theirsMs;
}
BENCHMARK(BM_ManualCheckAgainstCurl)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
