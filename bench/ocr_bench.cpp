// Text from a full-screen capture against `tesseract FILE stdout` on the same PNG in the same
// run. Ours is the program's path for a copied picture: the PNG decoded, prepared and read by
// the recogniser it keeps, the lines put in reading order. The peer starts afresh each time, as
// a user's call of it does; so ours is also taken with a recogniser made for the one picture
// (its library and language data loaded again), and both ratios are reported: the warm one as
// the program runs, the fresh one like for like. The words must agree.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/Paths.h"
#include "clipboard/ScreenTools.h"
#include "platform/linux/QtImageTranscoder.h"
#include "platform/linux/TesseractRecognizer.h"

extern char** environ;

namespace {

using OcrClock = std::chrono::steady_clock;

// Qt draws text only with a GUI application; the bench makes one off screen when none is there.
bool ensureGuiApplication() {
    if (QCoreApplication::instance()) return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    static int argc = 3;
    static char name[] = "brisklet_bench", flag[] = "-platform", platform[] = "offscreen";
    static char* argv[] = {name, flag, platform, nullptr};
    new QGuiApplication(argc, argv);  // kept to the end of the run
    return true;
}

// A 1920×1080 screen as an office window shows it: a heading and paragraphs of 17 px text on
// white, in one column.
std::filesystem::path writeCapture(const std::filesystem::path& folder) {
    static const char* kLines[] = {
        "Quarterly report for the northern warehouse",
        "Invoice 2041 is due on the seventeenth of December and covers the second delivery.",
        "Please pay the amount shown below within thirty days, quoting the order number.",
        "The pallets arrived on time, but two crates of printer paper were damaged in transit.",
        "Replacement stock has been ordered from the supplier in Leeds at no extra cost.",
        "Opening hours change during the holidays: the office closes at three in the afternoon.",
        "Questions about this statement go to the accounts team, extension 4417.",
        "Thank you for your custom over the past year; we look forward to working with you.",
    };
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(0, 0, 1920, 36, QColor(0xEC, 0xEC, 0xEC));  // a title bar
    QFont font("DejaVu Sans");
    font.setPixelSize(17);
    painter.setPen(QColor(0x20, 0x20, 0x20));
    int y = 120;
    for (auto* line : kLines) {
        font.setBold(y == 120);
        font.setPixelSize(y == 120 ? 26 : 17);
        painter.setFont(font);
        painter.drawText(QRect(160, y, 1600, 40), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += y == 120 ? 80 : 48;
    }
    painter.end();
    auto path = folder / "capture.png";
    image.save(QString::fromStdString(path.string()), "PNG");
    return path;
}

std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// tesseract's standard output, or nothing when it cannot run or fails; `why` then says which.
std::optional<std::string> tesseractText(const std::filesystem::path& path, std::string& why) {
    int out[2];
    if (pipe(out) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string program = "tesseract", file = path.string(), to = "stdout";
    char* argv[] = {program.data(), file.data(), to.data(), nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "tesseract", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    if (rc == 0) {
        char buffer[65536];
        ssize_t n;
        while ((n = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, std::size_t(n));
    }
    close(out[0]);
    int status = 0;
    if (rc != 0) {
        why = rc == ENOENT ? "tesseract is not installed (scripts/setup installs tesseract-ocr)"
                           : std::string("tesseract could not start: ") + std::strerror(rc);
        return std::nullopt;
    }
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        why = WIFSIGNALED(status) ? "tesseract was ended by signal " + std::to_string(WTERMSIG(status))
                                  : "tesseract exited with " + std::to_string(WEXITSTATUS(status));
        return std::nullopt;
    }
    return text;
}

// The words, split at white space: the two lay lines and paragraphs out differently.
std::vector<std::string> spaceSeparated(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

void BM_CaptureTextAgainstTesseract(benchmark::State& state) {
    if (!ensureGuiApplication()) {
        state.SkipWithError("another kind of Qt application runs in this process");
        return;
    }
    auto folder = base::makePrivateTempDirectory("brisklet-ocr-bench");
    auto path = writeCapture(folder);
    platform::linux_desktop::QtImageTranscoder decoder;
    platform::linux_desktop::TesseractRecognizer recognizer;
    // The program's recogniser starts once and stays; its first start is not in the figure.
    {
        auto bytes = fileBytes(path);
        auto image = decoder.decode(platform::Bytes(bytes.begin(), bytes.end()), clipboard::kMaxImageTextPixels);
        if (!image || clipboard::ScreenTools::recognize(recognizer, *image).error) {
            state.SkipWithError("the recogniser cannot start (tesseract-ocr-eng is installed by scripts/setup)");
            return;
        }
    }
    double ours = 0, oursFresh = 0, theirs = 0;
    std::string ourText, freshText;
    std::optional<std::string> theirText;
    auto readWith = [&](platform::linux_desktop::TesseractRecognizer& reader) {
        auto bytes = fileBytes(path);
        auto image = decoder.decode(platform::Bytes(bytes.begin(), bytes.end()), clipboard::kMaxImageTextPixels);
        return image ? clipboard::ScreenTools::recognize(reader, *image).text : std::string();
    };
    auto msSince = [](OcrClock::time_point t0) {
        return std::chrono::duration<double, std::milli>(OcrClock::now() - t0).count();
    };
    for (auto _ : state) {
        auto t0 = OcrClock::now();
        ourText = readWith(recognizer);
        ours += msSince(t0);
        t0 = OcrClock::now();
        {
            platform::linux_desktop::TesseractRecognizer fresh;
            freshText = readWith(fresh);
        }
        oursFresh += msSince(t0);
        t0 = OcrClock::now();
        std::string why;
        theirText = tesseractText(path, why);
        theirs += msSince(t0);
        if (!theirText) {
            state.SkipWithError(why.c_str());
            break;
        }
    }
    if (theirText && spaceSeparated(ourText) != spaceSeparated(*theirText))
        state.SkipWithError(("the text differs from tesseract's:\n" + ourText + "\n--- tesseract:\n" + *theirText).c_str());
    else if (theirText && freshText != ourText)
        state.SkipWithError(("a fresh recogniser read other text:\n" + freshText).c_str());
    auto n = double(state.iterations());
    state.counters["ours_ms"] = ours / n;
    state.counters["ours_fresh_ms"] = oursFresh / n;
    state.counters["tesseract_ms"] = theirs / n;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    state.counters["fresh_ratio"] = theirs > 0 ? oursFresh / theirs : 0;
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

}  // namespace

BENCHMARK(BM_CaptureTextAgainstTesseract)->Unit(benchmark::kMillisecond)->Iterations(5);
