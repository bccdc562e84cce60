// The RTF reader against `unrtf --text` on the same file in the same run: a word processor's
// copy of about a megabyte, then the copies from LibreOffice Writer and Word that the tests
// read. Both read the file from disk; the words must agree.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/Paths.h"
#include "clipboard/RtfText.h"

// Each pass times two ways from an RTF file to plain text, back to back: the in-process reader,
// disk read included, and a spawned unrtf whose standard output comes back through a pipe. The two
// durations are summed separately and reported as averages and a ratio, because the benchmark's
// own time column covers both together. After the loop the last pair of texts is cut down to ASCII
// words and compared, so a fast but wrong reader shows up as an error.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The group opened by the first brace stays open here; writeDocument closes it after the last
// paragraph.
constexpr std::string_view kHeader =
    "{\\rtf1\\ansi\\deff4\\adeflang1025\n"
    "{\\fonttbl{\\f0\\froman\\fprq2\\fcharset0 Times New Roman;}{\\f1\\froman\\fprq2\\fcharset2 Symbol;}"
    "{\\f2\\fswiss\\fprq2\\fcharset0 Arial;}{\\f3\\froman\\fprq2\\fcharset0 Liberation Serif{\\*\\falt Times New Roman};}}\n"
    "{\\colortbl;\\red0\\green0\\blue0;\\red0\\green0\\blue255;\\red201\\green33\\blue30;}\n"
    "{\\stylesheet{\\s0\\snext0\\dbch\\af5\\langfe2052\\afs24\\alang1081\\loch\\f3\\fs24\\lang1033 Normal;}\n"
    "{\\*\\cs15\\snext15\\cf3\\ul\\ulc0\\langfe255\\alang255\\lang255 Hyperlink;}\n"
    "}{\\*\\generator LibreOffice/7.4.7.2$Linux_X86_64 LibreOffice_project/40$Build-2}"
    "{\\info{\\creatim\\yr2026\\mo12\\dy17\\hr17\\min40}}\\deftab709\n"
    "\\paperh16838\\paperw11906\\margl1134\\margr1134\\margt1134\\margb1134\\sectd\\sbknone\\sftnnar\n";

constexpr std::string_view kParagraph =
    "\\pard\\plain \\s0\\hich\\af3\\loch\\f3\\fs24\\rtlch\\af6\\afs24\\alang1081\\ltrch\\langfe2052\\lang1033"
    "{\\b\\rtlch \\ab\\ltrch\\loch\nInvoice 2041}{\\rtlch \\ltrch\\loch\n due on 17 December \\u8211\\'96 please "
    "pay the amount shown below within thirty days of delivery, quoting the order number.}"
    "{\\i\\cf3\\rtlch \\ai\\ltrch\\loch\n Caf\\'e9 supplies, r\\'e9sum\\'e9 printing}{\\rtlch \\ltrch\\loch\n\\tab see }"
    "{\\field{\\*\\fldinst HYPERLINK \"https://example.org/pay\" }{\\fldrslt {\\cs15\\cf3\\ul\\rtlch \\ltrch\\loch\n"
    "example.org/pay}}}{\\rtlch \\ltrch\\loch\n.}\n\\par ";

// Whole paragraphs are added until the size reaches 1,000,000 bytes, so the text ends slightly
// above that and never in the middle of a group.
std::filesystem::path writeDocument(const std::filesystem::path& folder) {
    std::string doc(kHeader);
    while (doc.size() < 1'000'000) doc += kParagraph;
    doc += "}\n";
    auto path = folder / "copy.rtf";
    // The temporary stream is closed at the end of this statement, so the data has left its buffer
    // before the path is handed to a reader.
    std::ofstream(path, std::ios::binary) << doc;
    return path;
}

// A missing or empty file gives an empty string, not an error.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// unrtf's standard output, or nothing when it cannot run or fails; `why` then says which.
std::optional<std::string> unrtfText(const std::filesystem::path& path, std::string& why) {
    int out[2];
    if (pipe(out) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, standard output becomes the pipe's write end, and error messages are dropped
    // so they cannot mix with the text.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string program = "unrtf", flag = "--text", file = path.string();
    char* argv[] = {program.data(), flag.data(), file.data(), nullptr};
    pid_t pid = 0;
    // posix_spawnp returns the error number itself, so rc is what gets compared with ENOENT and
    // passed to strerror.
    int rc = posix_spawnp(&pid, "unrtf", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its own write end before reading: while it stays open, read never
    // reports the end of the output.
    close(out[1]);
    std::string text;
    // The pipe is drained before waitpid. With the order reversed, a child with more output than
    // the pipe holds would block on writing while the parent waits for it to exit.
    if (rc == 0) {
        char buffer[65536];
        ssize_t n;
        while ((n = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, std::size_t(n));
    }
    close(out[0]);
    int status = 0;
    if (rc != 0) {
        why = rc == ENOENT ? "unrtf is not installed (scripts/setup installs it)"
                           : std::string("unrtf could not start: ") + std::strerror(rc);
        return std::nullopt;
    }
    // Text already read is discarded unless the exit code is 0, so partial output is never
    // compared.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        why = WIFSIGNALED(status) ? "unrtf was ended by signal " + std::to_string(WTERMSIG(status))
                                  : "unrtf exited with " + std::to_string(WEXITSTATUS(status));
        return std::nullopt;
    }
    return text;
}

// The runs of ASCII letters and digits: unrtf writes other characters in its own encoding.
std::vector<std::string> asciiWords(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            word += c;
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            // A moved-from string has no specified content, so it is cleared before the next word.
            word.clear();
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

// unrtf's text after its "###" header and the dashed line that ends it.
std::string_view unrtfBody(std::string_view text) {
    // The pattern is 17 dashes and a newline, hence the 18 skipped below. A longer dashed line
    // still matches on its last 17, and text without one is returned whole. The result is a view
    // into the caller's string.
    auto rule = text.find("-----------------\n");
    return rule == std::string_view::npos ? text : text.substr(rule + 18);
}

// Argument 0: the generated megabyte; 1 and 2: the copies from Writer and Word.
void BM_RtfToTextAgainstUnrtf(benchmark::State& state) {
    auto folder = base::makePrivateTempDirectory("brisklet-rtf-bench");
    static const char* kCopies[] = {nullptr, "writer-copy.rtf", "word-table.rtf"};
    auto* copy = kCopies[state.range(0)];
    // Only argument 0 writes a file into the temporary folder; the other two read fixtures in
    // place.
    auto path = copy ? std::filesystem::path(BRISKLET_RTF_FIXTURES) / copy : writeDocument(folder);
    state.SetLabel(copy ? copy : "generated 1 MB");
    double ours = 0, theirs = 0;
    std::optional<std::string> ourText, theirText;
    for (auto _ : state) {
        auto start = Clock::now();
        ourText = clipboard::rtfToPlainText(readFile(path));
        auto middle = Clock::now();
        std::string why;
        theirText = unrtfText(path, why);
        auto end = Clock::now();
        ours += std::chrono::duration<double, std::milli>(middle - start).count();
        theirs += std::chrono::duration<double, std::milli>(end - middle).count();
        if (!theirText) {
            state.SkipWithError(why.c_str());
            // Leaving the loop instead of returning lets the folder be removed below; the word
            // comparison is passed over because theirText is empty.
            break;
        }
    }
    if (ourText && theirText && asciiWords(*ourText) != asciiWords(unrtfBody(*theirText)))
        state.SkipWithError("the words differ from unrtf's");
    auto n = double(state.iterations());
    state.counters["reader_ms"] = ours / n;
    state.counters["unrtf_ms"] = theirs / n;
    // Below 1 the reader is faster than unrtf, whose side includes starting its process.
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

}  // namespace

BENCHMARK(BM_RtfToTextAgainstUnrtf)->Unit(benchmark::kMillisecond)->Iterations(5)->Arg(0)->Arg(1)->Arg(2);
