// Downloads from a local HTTPS server that this test starts with a certificate only this
// test trusts: progress, cancel, refused replies, a full disk, and an install that the
// command line then uses.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "SpeechFixture.h"
#include "base/Defaults.h"
#include "base/FdIO.h"
#include "base/ManualScheduler.h"
#include "speech/ModelDownloader.h"

using namespace speech_test;

namespace {
// Port 0 lets the system choose a free port, which the script prints as its first line once the
// socket is listening with TLS. Under HTTP/1.0 the closed connection ends a body, so /nolength can
// leave out its size. /slow announces 100,000,000 bytes but sends at most 600 pieces of 64 KiB,
// one every 50 ms, so it can't complete and leaves time to cancel. Each request has its own
// thread, and a client that hangs up during /slow is ignored.
const char* kServer = R"(
import http.server, socketserver, ssl, sys, time
folder, cert, key = sys.argv[1], sys.argv[2], sys.argv[3]
archive = open(folder + '/model.tar.bz2', 'rb').read()
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.0'
    def log_message(self, *a): pass
    def reply(self, status, kind, body, length=True):
        self.send_response(status)
        self.send_header('Content-Type', kind)
        if length: self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_GET(self):
        p = self.path
        if p == '/model.tar.bz2': self.reply(200, 'application/x-bzip2', archive)
        elif p == '/nolength.tar.bz2': self.reply(200, 'application/x-bzip2', archive, length=False)
        elif p == '/missing': self.reply(404, 'text/plain', b'not here')
        elif p == '/gone': self.reply(404, 'text/plain', b'')
        elif p == '/page': self.reply(200, 'text/html; charset=utf-8', b'<html>' + b' ' * 4000 + b'</html>')
        elif p == '/short': self.reply(200, 'application/x-bzip2', b'x' * 1024)
        elif p == '/slow':
            self.send_response(200)
            self.send_header('Content-Type', 'application/x-bzip2')
            self.send_header('Content-Length', str(10 ** 8))
            self.end_headers()
            try:
                for _ in range(600):
                    self.wfile.write(b'x' * 65536)
                    self.wfile.flush()
                    time.sleep(0.05)
            except OSError:
                pass
class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
server = Server(('127.0.0.1', 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)";

// `scratch` comes first because `cert` is built from it. `base` stays empty when the server
// process can't be started, which the tests check before they go on.
struct LocalServer {
    Scratch scratch;
    std::unique_ptr<base::ChildProcess> process;
    std::string base;
    std::string cert = scratch / "cert.pem";

    LocalServer() {
        // The certificate signs itself and names the IP address as a subjectAltName, which clients
        // compare with the address they connect to. The key has no passphrase, so the script can
        // load it unattended.
        auto made = base::runChild({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                                    "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                                    scratch / "key.pem", "-out", cert});
        EXPECT_EQ(made.exit.code, 0) << made.err;
        // Packing from the parent folder gives the archive one top folder, digits-transducer, the
        // same name that specFor expects to be installed.
        auto archive = base::runChild({"tar", "-cjf", scratch / "model.tar.bz2", "-C",
                                       fs::path(transducerFolder()).parent_path().string(), "digits-transducer"});
        EXPECT_EQ(archive.exit.code, 0) << archive.err;
        base::ChildOptions options;
        options.pipeStdin = false;
        process = base::ChildProcess::start(
            {"python3", "-c", kServer, scratch.path.string(), cert, scratch / "key.pem"}, options);
        if (!process) return;
        std::string port;
        // Reading byte by byte waits for the port line and takes nothing after its newline. The
        // socket already listens by then, so a test can connect at once.
        char c;
        while (base::readExactlyInto(process->stdoutFd(), &c, 1) && c != '\n') port += c;
        base = "https://127.0.0.1:" + port;
    }
};

// Points this process's temporary folder at a scratch folder, so that what the downloader
// leaves in it can be read off.
struct TempFolder {
    // As a member it is created before the constructor body changes TMPDIR, so it lies in the
    // earlier temporary folder.
    Scratch scratch;
    // Stays empty if TMPDIR was not set, so that the destructor removes the variable again instead
    // of setting it to an empty string.
    std::optional<std::string> previous;
    TempFolder() {
        if (const char* v = std::getenv("TMPDIR")) previous = v;
        ::setenv("TMPDIR", scratch.path.c_str(), 1);
    }
    ~TempFolder() {
        if (previous)
            ::setenv("TMPDIR", previous->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    // Lists what is directly in the temporary folder, apart from the scratch folders that the
    // tests make there themselves.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(scratch.path))
            if (!e.path().filename().string().starts_with("larkspin-speech-test"))  // the tests' own homes
                names.push_back(e.path().filename());
        return names;
    }
};

// Takes a real catalogue entry and replaces what the tests depend on. The expected size of 12345
// matches no reply of the server, so a total with that number can only come from the entry.
speech::ModelSpec specFor(const std::string& url, std::int64_t required = 0) {
    speech::ModelSpec spec = speech::ModelSpec::whisperTurbo();
    spec.id = "digits";
    spec.folderName = "digits-transducer";
    spec.supportsLanguageHint = false;
    spec.downloadURL = url;
    spec.expectedBytes = 12345;
    spec.requiredFreeBytes = required;
    return spec;
}

// A downloader with its own settings, models folder and hand-driven scheduler. The callbacks keep
// a pointer to this object, so it must stay where it was built.
struct Downloads {
    Scratch home;
    base::ManualScheduler scheduler;
    base::Defaults defaults{home.path / ".config/com.corvantis.larkspin/defaults.json"};
    // The free space the downloader is told; empty means that it is unknown, and the downloads
    // then go ahead.
    std::optional<std::int64_t> free;
    std::vector<speech::DownloaderState> seen;
    // Declared last so that it is destroyed first, while the scheduler, settings and list its
    // callbacks use still exist.
    std::unique_ptr<speech::ModelDownloader> downloader;

    explicit Downloads(const std::string& caFile) {
        // The last need saves the chosen model in the settings, from which LocalModel::saved and
        // the command line later read it.
        speech::ModelDownloader::Needs needs{scheduler, defaults, [this](const speech::LocalModel& m) {
                                                 auto bytes = m.jsonBytes();
                                                 defaults.setData(speech::kLocalModelKey,
                                                                  std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
                                             }};
        needs.freeSpace = [this](const std::string&) { return free; };
        needs.modelsFolder = home / ".local/share/Brisklet/Models";
        needs.caFile = caFile;
        downloader = std::make_unique<speech::ModelDownloader>(needs);
        // Keeps a copy of the state at each change, so a test can look at the progress after the
        // download has ended.
        downloader->onChange([this] { seen.push_back(downloader->state()); });
    }
    // Turns the main loop until the state is one of the ends (the server is a real peer).
    const speech::DownloaderState& settle() {
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            scheduler.runPending();
            auto k = downloader->state().kind;
            if (k != speech::DownloaderState::downloading && k != speech::DownloaderState::extracting) break;
            // After 60 s the unfinished state is returned, so a stuck download fails the caller's
            // check instead of hanging the test.
            if (std::chrono::steady_clock::now() > limit) break;
            std::this_thread::yield();
        }
        return downloader->state();
    }
};
}  // namespace

// Watchers besides the one observer: each told after it, one may let itself go while told,
// and a watcher let go hears nothing more.
TEST(ModelDownloader, WatchersAreToldUntilTheyLetGo) {
    Downloads d("");
    // No free space against a needed 1,000,000 bytes refuses each download inside startDownload,
    // so the watchers are told without a server or a turn of the scheduler.
    d.free = 0;
    std::vector<std::string> told;
    // Captured by reference, because the watcher needs its own number and watch returns it only
    // after the lambda is made.
    std::size_t second = 0;
    auto first = d.downloader->watch([&] { told.push_back("first"); });
    second = d.downloader->watch([&] {
        told.push_back("second");
        d.downloader->unwatch(second);
    });
    auto refuse = [&] { d.downloader->startDownload(specFor("https://127.0.0.1:1/model.tar.bz2", 1'000'000)); };
    refuse();
    EXPECT_EQ(told, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(d.seen.size(), 1u) << "the observer is told as well";
    refuse();
    // The second watcher let go during the first refusal, so only the first hears this one. The
    // same refusal is told again although nothing in it is new.
    EXPECT_EQ(told, (std::vector<std::string>{"first", "second", "first"}));
    d.downloader->unwatch(first);
    refuse();
    EXPECT_EQ(told.size(), 3u);
}

TEST(ModelDownloader, RefusedRepliesFullDiskAndCancel) {
    if (!haveTool("openssl") || !haveTool("python3")) GTEST_SKIP() << "openssl and python3 are needed for the local server";
    LocalServer server;
    ASSERT_FALSE(server.base.empty());
    TempFolder temp;
    Downloads d(server.cert);
    struct Case {
        const char* path;
        std::string message;
    };
    // A 404 with a body and one without give different messages. /short delivers all the 1024
    // bytes it announces and is still refused as too small. All four run on one downloader, so a
    // failure must not block the next start.
    for (auto& c : std::vector<Case>{
             {"/missing", "Download failed: Server returned HTTP 404"},
             {"/gone", "Download failed with HTTP 404."},
             {"/page", "Download returned a web page instead of the speech model archive. Check your network connection."},
             {"/short", "Downloaded archive was empty or truncated."}}) {
        d.downloader->startDownload(specFor(server.base + c.path));
        EXPECT_EQ(d.settle().kind, speech::DownloaderState::failed) << c.path;
        EXPECT_EQ(d.downloader->state().text, c.message) << c.path;
    }
    // A server whose certificate nobody trusts is refused.
    Downloads untrusting("");
    untrusting.downloader->startDownload(specFor(server.base + "/model.tar.bz2"));
    EXPECT_EQ(untrusting.settle().kind, speech::DownloaderState::failed);
    EXPECT_TRUE(untrusting.downloader->state().text.starts_with("Download failed: ")) << untrusting.downloader->state().text;

    // Plain HTTP is never fetched.
    d.downloader->startDownload(specFor("http://127.0.0.1:1/model.tar.bz2"));
    EXPECT_EQ(d.settle().kind, speech::DownloaderState::failed);

    // Not enough room: 1.0 GB free for an entry that needs 1.4 GB.
    d.free = 1'000'000'000;
    auto big = specFor(server.base + "/model.tar.bz2", 1'400'000'000);
    big.displayName = "Whisper Turbo";
    // The refusal is there when startDownload returns, so there is no settle here. The message
    // counts a GB as 1,000,000,000 bytes and names the entry by its displayName.
    d.downloader->startDownload(big);
    EXPECT_EQ(d.downloader->state().text,
              "Not enough free disk space. At least 1.4 GB free is required to install Whisper Turbo.");
    // Without this the 1 GB would still be reported for the downloads below.
    d.free.reset();

    // Cancel during a download: idle at once, and the late reports change nothing.
    d.seen.clear();
    d.downloader->startDownload(specFor(server.base + "/slow"));
    // Turns the loop only until the first bytes are reported; settle would wait for an end that
    // /slow doesn't reach in time.
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (d.downloader->state().writtenBytes == 0 && std::chrono::steady_clock::now() < limit) d.scheduler.runPending();
    EXPECT_GT(d.downloader->state().writtenBytes, 0);
    EXPECT_EQ(d.downloader->state().totalBytes, 100'000'000);  // the server's length
    d.downloader->cancel();
    EXPECT_EQ(d.downloader->state().kind, speech::DownloaderState::idle);
    // Runs the reports that were already queued when the download was cancelled; none may bring
    // the state back from idle.
    d.scheduler.runPending();
    EXPECT_EQ(d.downloader->state().kind, speech::DownloaderState::idle);
    EXPECT_FALSE(fs::exists(d.home.path / ".local/share/Brisklet/Models/digits-transducer"));

    // Neither the failures nor the cancel leave a download folder behind, nor does quitting
    // in the middle of a download.
    d.downloader->startDownload(specFor(server.base + "/slow"));
    // Destroys the downloader in the middle of its download. The folder is looked at right after,
    // so the destructor itself must have cleared it away and not left that to later work on the
    // scheduler.
    d.downloader.reset();
    untrusting.downloader.reset();
    EXPECT_EQ(temp.leftovers(), std::vector<std::string>{});
}

TEST(ModelDownloader, InstallsAModelThatTheCommandLineThenUses) {
    if (!haveTool("openssl") || !haveTool("python3")) GTEST_SKIP() << "openssl and python3 are needed for the local server";
    LocalServer server;
    ASSERT_FALSE(server.base.empty());
    TempFolder temp;
    Downloads d(server.cert);
    // This path sends no Content-Length, which makes the downloader fall back on the entry's
    // expected size for its progress.
    auto spec = specFor(server.base + "/nolength.tar.bz2");
    d.downloader->startDownload(spec);
    // A reference to the downloader's state, not a copy, so it is checked before the later calls
    // change that state.
    auto& end = d.settle();
    ASSERT_EQ(end.kind, speech::DownloaderState::installed) << end.text;
    std::string folder = d.home / ".local/share/Brisklet/Models/digits-transducer";
    EXPECT_EQ(end.text, folder);
    // Progress came with the entry's expected size while the server gave none.
    bool progressed = false;
    for (auto& s : d.seen)
        if (s.kind == speech::DownloaderState::downloading && s.writtenBytes > 0) {
            // Guards the loop: without it the test would pass even if no progress had been
            // reported.
            progressed = true;
            EXPECT_EQ(s.totalBytes, 12345);
        }
    EXPECT_TRUE(progressed);
    EXPECT_TRUE(d.downloader->isInstalled(spec));
    // Installing also makes the model the active one; no separate choice is made here.
    EXPECT_TRUE(d.downloader->isActive(spec));
    // Nothing but the model is left in the models folder.
    std::vector<std::string> names;
    // Any unpacking folder or archive left next to the model would show up as a second name.
    for (auto& e : fs::directory_iterator(d.home / ".local/share/Brisklet/Models")) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"digits-transducer"});
    EXPECT_EQ(temp.leftovers(), std::vector<std::string>{}) << "the download folder outlived the install";

    // The installed model is the chosen one: the command line finds it in the settings.
    auto env = std::map<std::string, std::optional<std::string>>{{"HOME", d.home.path.string()},
                                                                  {"XDG_CONFIG_HOME", d.home / ".config"},
                                                                  {"XDG_DATA_HOME", d.home / ".local/share"}};
    // The program gets the test's home and XDG folders, so it reads the settings file and the
    // models folder that the downloader wrote. No model is named on the command line.
    auto run = testing_support::runProgram({"--transcribe", wav("pin16k.wav")}, "", env);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "four seven zero nine\n");

    // Downloading an installed entry downloads nothing and reports it installed.
    d.downloader->startDownload(spec);
    // Checked without settle: the state is installed as soon as startDownload returns, with no
    // turn of the scheduler.
    EXPECT_EQ(d.downloader->state().kind, speech::DownloaderState::installed);

    // Deleting the active model with nothing else installed chooses the empty model.
    d.downloader->deleteModel(spec);
    EXPECT_FALSE(fs::exists(folder));
    // The saved choice must not go on pointing at the deleted folder, so it equals a default
    // LocalModel.
    EXPECT_EQ(speech::LocalModel::saved(&d.defaults), speech::LocalModel{});
    EXPECT_EQ(d.downloader->state().kind, speech::DownloaderState::idle);
}
