// What each executable loads at start, as the dynamic linker lists it: the entry only the C++
// runtime, the command-line program no toolkit and no engine, the tray program no engine and no download library, the speech engines only
// in the speech executable and the image engines (libvips, OpenCV) only in the media worker,
// which takes of Qt only its image readers (for Windows bitmaps), never the widgets.
#include <gtest/gtest.h>

#include "base/ChildProcess.h"
#include "support/BlackBox.h"

namespace {
std::string beside(const std::string& name) {
    auto entry = testing_support::programPath();
    return entry.substr(0, entry.rfind('/') + 1) + name;
}
}  // namespace

TEST(Executables, EachLoadsOnlyWhatItsModesUse) {
    const std::vector<std::string> engines{"libsherpa-onnx", "libonnxruntime", "libavformat", "libavcodec",
                                           "libswresample", "libswscale", "libavutil", "libvips", "libopencv"};
    const std::vector<std::string> downloads{"libcurl", "libarchive"};
    struct Case {
        std::string executable;
        std::vector<std::string> absent, present;
    };
    auto toolkitAndEngines = engines;
    toolkitAndEngines.insert(toolkitAndEngines.end(), {"libQt6", "libcurl", "libarchive", "libicu"});
    auto entryOnly = toolkitAndEngines;
    entryOnly.insert(entryOnly.end(), {"libxcb", "libdbus-1", "libfmt"});
    auto enginesAndDownloads = engines;
    enginesAndDownloads.insert(enginesAndDownloads.end(), downloads.begin(), downloads.end());
    for (auto& c : std::vector<Case>{
             {"larkspin", entryOnly, {"libstdc++"}},
             {"larkspin-cli", toolkitAndEngines, {"libxcb.so", "libdbus-1"}},
             {"larkspin-tray", enginesAndDownloads, {"libQt6Widgets", "libQt6DBus"}},
             {"larkspin-speech", {"libQt6", "libcurl", "libarchive"}, {"libsherpa-onnx", "libonnxruntime", "libavformat"}},
             {"larkspin-media", {"libQt6Widgets", "libsherpa-onnx", "libonnxruntime"},
              {"libvips", "libopencv_imgproc", "libopencv_core", "libQt6Gui", "libavformat", "libx264", "libswscale"}},
         }) {
        SCOPED_TRACE(c.executable);
        auto run = base::runChild({"ldd", beside(c.executable)});
        ASSERT_TRUE(run.startError.empty()) << run.startError;
        ASSERT_EQ(run.exit.code, 0) << run.err;
        for (auto& name : c.absent) EXPECT_EQ(run.out.find(name), std::string::npos) << name << " in\n" << run.out;
        for (auto& name : c.present) EXPECT_NE(run.out.find(name), std::string::npos) << name << " missing in\n" << run.out;
    }
}
