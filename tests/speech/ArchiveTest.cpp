// Model archives are untrusted: hostile archives built here must never write outside the
// staging folder, and a good one installs in one step.
#include <gtest/gtest.h>

#include "SpeechFixture.h"
#include "speech/ArchiveSafety.h"
#include "speech/ModelInstaller.h"

using namespace speech_test;
namespace safety = speech::ArchiveSafety;

namespace {
// Builds .tar.bz2 files with Python's tarfile, one per list of members, in one run. Each
// member: "kind:name[:target]" where kind is file, dir, symlink, hardlink, fifo or chardev
// ("zeros:name:N" is a file of N zero bytes);
// "tree:PREFIX" adds the digit model under PREFIX.
void makeArchives(const std::vector<std::pair<std::string, std::vector<std::string>>>& archives) {
    // With `-c`, sys.argv[1] is the model folder and the rest is a flat list: an argument starting
    // with '@' opens a new archive, and the specs after it belong to that archive until the next
    // '@'. A spec is split at its first two colons only, so a link target or file content may hold
    // colons, but a member name may not. TarInfo takes the name as given, which lets "../evil" or
    // an absolute path reach the archive unchanged.
    static const char* script = R"(
import io, sys, tarfile
model, args = sys.argv[1], sys.argv[2:]
groups, current = [], None
for a in args:
    if a.startswith('@'):
        current = (a[1:], [])
        groups.append(current)
    else:
        current[1].append(a)
for out, members in groups:
  with tarfile.open(out, 'w:bz2') as tar:
    for spec in members:
        kind, name, *rest = spec.split(':', 2)
        if kind == 'tree':
            import os
            for f in sorted(os.listdir(model)):
                tar.add(os.path.join(model, f), arcname=(name + '/' if name else '') + f)
            continue
        info = tarfile.TarInfo(name)
        data = b''
        if kind == 'file':
            data = (rest[0] if rest else 'x').encode()
            info.size = len(data)
        elif kind == 'zeros':
            data = bytes(int(rest[0]))
            info.size = len(data)
        elif kind == 'dir': info.type = tarfile.DIRTYPE
        elif kind == 'symlink': info.type, info.linkname = tarfile.SYMTYPE, rest[0]
        elif kind == 'hardlink': info.type, info.linkname = tarfile.LNKTYPE, rest[0]
        elif kind == 'fifo': info.type = tarfile.FIFOTYPE
        elif kind == 'chardev': info.type, info.devmajor, info.devminor = tarfile.CHRTYPE, 1, 3
        tar.addfile(info, io.BytesIO(data) if data else None)
)";
    std::vector<std::string> argv{"python3", "-c", script, transducerFolder()};
    for (auto& [path, members] : archives) {
        // An '@' argument with no specs after it still opens a group, so an empty member list
        // gives a valid archive with no entries.
        argv.push_back("@" + path);
        argv.insert(argv.end(), members.begin(), members.end());
    }
    auto run = base::runChild(argv);
    // A failed Python run is recorded with its error output, but the caller goes on. Later
    // failures in the same test may then only follow from this one.
    EXPECT_EQ(run.exit.code, 0) << run.err;
}

// Returns the path it was given, so a test can build the archive and name it in one expression.
std::string makeArchive(const std::string& path, const std::vector<std::string>& members) {
    makeArchives({{path, members}});
    return path;
}

// folderName is the folder under the models directory where an install must end up, whatever the
// archive calls its own. No checksum is set here; the one test that needs a mismatch adds it.
speech::ModelSpec digitsSpec() {
    speech::ModelSpec spec;
    spec.id = "digits";
    spec.displayName = "Digits";
    spec.folderName = "digits-transducer";
    return spec;
}

// Everything under `root` except the models folder's own staging area.
std::vector<std::string> listTree(const fs::path& root) {
    // Folders are listed as entries of their own, beside the files in them. A root that is missing
    // or cannot be opened gives an empty list instead of an exception, so a check for "empty" also
    // accepts a models folder that was never created. The sort is needed because directory
    // iteration has no fixed order.
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        out.push_back(fs::relative(it->path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
}
}  // namespace

TEST(ArchiveSafety, EntryPaths) {
    struct Case {
        const char* path;
        bool ok;
    };
    // Only a component that is exactly ".." counts as a climb, so "model/..hidden" passes while
    // "model/../../evil" does not. Doubled slashes, a leading "./" and a trailing slash are
    // harmless and accepted.
    for (auto& c : std::vector<Case>{{"model/tokens.txt", true},
                                     {"./model/x", true},
                                     {"model//x", true},
                                     {"model/..hidden", true},
                                     {"model/", true},
                                     {"", false},
                                     {"../evil", false},
                                     {"model/../../evil", false},
                                     {"/etc/passwd", false},
                                     {"~/x", false},
                                     {"model\\x", false},
                                     {"..", false}})
        EXPECT_EQ(safety::validateEntryPath(c.path), c.ok) << c.path;
    // The explicit length keeps the NUL inside the string. Built from a plain literal it would end
    // at "a", which is a different and harmless name.
    EXPECT_FALSE(safety::validateEntryPath(std::string("a\0b", 3)));
}

TEST(ArchiveSafety, HostileArchivesWriteNothingOutsideTheStagingFolder) {
    Scratch scratch;
    fs::path models = scratch.path / "Models";
    fs::create_directories(models);
    struct Case {
        const char* name;
        std::vector<std::string> members;
    };
    // Each list but the empty one starts with an ordinary file, so the refusal has to come from
    // the second member. The link to tokens.txt stays within the tree and must be refused all the
    // same: links are rejected as a kind, not by where they lead.
    std::vector<Case> cases{
        {"parent path", {"file:m/tokens.txt:x", "file:../evil:x"}},
        {"deep parent path", {"file:m/tokens.txt:x", "file:m/../../evil:x"}},
        {"absolute path", {"file:m/tokens.txt:x", "file:" + (scratch / "evil") + ":x"}},
        {"symbolic link", {"file:m/tokens.txt:x", "symlink:m/link:" + scratch.path.string()}},
        {"link inside the tree", {"file:m/tokens.txt:x", "symlink:m/link:tokens.txt"}},
        {"hard link", {"file:m/tokens.txt:x", "hardlink:m/hard:" + (scratch / "outside")}},
        {"fifo", {"file:m/tokens.txt:x", "fifo:m/pipe"}},
        {"device", {"file:m/tokens.txt:x", "chardev:m/null"}},
        {"empty", {}},
    };
    // Gives the hard link case a target that really exists outside the models folder. It is also
    // expected in the final listing.
    writeFile(scratch.path / "outside", "keep");
    fs::create_directories(scratch.path / "archives");
    std::vector<std::pair<std::string, std::vector<std::string>>> all;
    for (std::size_t i = 0; i < cases.size(); ++i)
        all.push_back({scratch / ("archives/" + std::to_string(i) + ".tar.bz2"), cases[i].members});
    makeArchives(all);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto& c = cases[i];
        std::string archive = all[i].first;
        auto entries = safety::listEntries(archive);
        // Having no listing at all is acceptable here. Only when the archive could be listed must
        // the validation turn its entries down.
        if (entries) {
            EXPECT_FALSE(safety::validateEntries(*entries)) << c.name;
        }
        // The extraction refuses the same entries on its own, whatever the listing said.
        fs::path staging = scratch.path / "Models/.staging-test";
        fs::create_directories(staging);
        // The empty archive has no entry for extraction to refuse, so it is tested through the
        // installer alone.
        if (!c.members.empty()) {
            EXPECT_EQ(safety::extract(archive, staging.string()), safety::Extraction::refused) << c.name;
        }
        // Clears what the direct extraction left in staging before the install runs, so that the
        // listing below shows only things that escaped or that the installer left behind.
        fs::remove_all(staging);
        speech::InstallJob job{archive, models.string(), digitsSpec()};
        auto outcome = speech::installModelArchive(job);
        EXPECT_EQ(outcome.kind, speech::InstallOutcome::failed) << c.name;
        EXPECT_EQ(outcome.text, "Speech model archive failed safety verification.") << c.name;
        // Nothing new anywhere: not beside the models, not in them, and the archive is gone.
        EXPECT_FALSE(fs::exists(archive)) << c.name;
        // From Models/.staging-test, both "../evil" and "m/../../evil" would land at Models/evil,
        // which this listing would show. The absolute path would land beside Models and is caught
        // by the listing after the loop.
        EXPECT_EQ(listTree(scratch.path / "Models"), std::vector<std::string>{}) << c.name;
    }
    EXPECT_EQ(listTree(scratch.path), (std::vector<std::string>{"Models", "archives", "outside"}));
    EXPECT_EQ(listTree(scratch.path / "archives"), std::vector<std::string>{});
}

TEST(ArchiveSafety, AFileReplacedByALinkAfterListingIsRefusedDuringExtraction) {
    Scratch scratch;
    // The folder is not created by the test, yet the last check expects it: the installer makes
    // it.
    fs::path models = scratch.path / "Models";
    std::string archive = makeArchive(scratch / "a.tar.bz2", {"tree:digits-transducer"});
    speech::InstallJob job{archive, models.string(), digitsSpec()};
    // The hook runs inside installModelArchive, once the good archive has been listed. The
    // replacement is built under another name and renamed over the first, so the path leads to a
    // complete archive throughout.
    job.afterListing = [&] {
        makeArchive(scratch / "b.tar.bz2", {"tree:digits-transducer", "symlink:digits-transducer/x:/etc",
                                            "file:digits-transducer/x/evil:x"});
        fs::rename(scratch / "b.tar.bz2", archive);
    };
    auto outcome = speech::installModelArchive(job);
    EXPECT_EQ(outcome.kind, speech::InstallOutcome::failed);
    // This text differs from the "failed safety verification" one, which shows that the listing
    // was accepted and the extraction did the refusing.
    EXPECT_EQ(outcome.text, "Could not extract the speech model archive.");
    EXPECT_FALSE(fs::exists("/etc/evil"));
    EXPECT_EQ(listTree(scratch.path), (std::vector<std::string>{"Models"}));
}

TEST(ArchiveSafety, TreeWalkAndChecksums) {
    Scratch scratch;
    writeFile(scratch.path / "tree/a/b.txt", "b");
    EXPECT_TRUE(safety::verifyNoSymlinkEscapes(scratch / "tree"));
    fs::create_symlink("b.txt", scratch.path / "tree/a/link");
    EXPECT_FALSE(safety::verifyNoSymlinkEscapes(scratch / "tree"));  // even pointing inside

    writeFile(scratch.path / "empty", "");
    EXPECT_EQ(safety::sha256Hex(scratch / "empty"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    writeFile(scratch.path / "big", std::string(3 * 1048576, 'a'));
    auto sum = base::runChild({"sha256sum", scratch / "big"});
    // sha256sum prints 64 hex digits followed by the file name, so the first 64 characters are the
    // digest. It serves as an independent result to compare with.
    EXPECT_EQ(safety::sha256Hex(scratch / "big"), sum.out.substr(0, 64));
    std::string upper = sum.out.substr(0, 64);
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // An expected digest may be in upper case and have whitespace around it. A blank or absent one
    // means there is nothing to compare, and the check passes; an unreadable file throws from
    // sha256Hex instead of giving a digest.
    EXPECT_TRUE(safety::verifySHA256(scratch / "big", "  " + upper + "\n"));
    EXPECT_TRUE(safety::verifySHA256(scratch / "big", std::string("  ")));
    EXPECT_TRUE(safety::verifySHA256(scratch / "big", std::nullopt));
    EXPECT_FALSE(safety::verifySHA256(scratch / "big", std::string(64, '0')));
    EXPECT_THROW(safety::sha256Hex(scratch / "missing"), std::system_error);
}

TEST(ModelInstaller, ChoosesTheModelRootAndReplacesInOneStep) {
    Scratch scratch;
    fs::path models = scratch.path / "Models";
    struct Case {
        const char* name;
        std::vector<std::string> members;
    };
    // The three layouts must end in the same place. A folder with the spec's name wins even with
    // another beside it, a single folder is taken whatever its name, and otherwise the top level
    // itself is the model. The rounds share one models folder, so the second and third replace an
    // existing install.
    for (auto& c : std::vector<Case>{{"named top folder", {"tree:digits-transducer", "dir:other"}},
                                     {"one top folder of another name", {"tree:renamed"}},
                                     {"files at the top", {"tree:"}}}) {
        std::string archive = makeArchive(scratch / "a.tar.bz2", c.members);
        auto outcome = speech::installModelArchive({archive, models.string(), digitsSpec()});
        // Stops the test on failure, because outcome.text holds the installed path only on success
        // and an error message otherwise.
        ASSERT_EQ(outcome.kind, speech::InstallOutcome::installed) << c.name << ": " << outcome.text;
        EXPECT_EQ(outcome.text, (models / "digits-transducer").string());
        EXPECT_TRUE((speech::LocalModel{outcome.text, "", false}.ready())) << c.name;
        // The previous install was replaced; no staging folder or archive is left.
        EXPECT_EQ(listTree(models), (std::vector<std::string>{"digits-transducer", "digits-transducer/decoder.onnx",
                                                              "digits-transducer/encoder.onnx",
                                                              "digits-transducer/joiner.onnx",
                                                              "digits-transducer/tokens.txt"}))
            << c.name;
        EXPECT_FALSE(fs::exists(archive));
    }
    // No model inside: refused, nothing added.
    std::string archive = makeArchive(scratch / "a.tar.bz2", {"file:stuff/readme.txt:hello"});
    // Removes the install left by the loop, so the empty listings from here on prove that the
    // refused and cancelled jobs added nothing.
    fs::remove_all(models);
    auto outcome = speech::installModelArchive({archive, models.string(), digitsSpec()});
    EXPECT_EQ(outcome.text, "Downloaded model archive was missing required ONNX files.");
    EXPECT_TRUE(listTree(models).empty());

    // A wrong checksum is refused before anything else.
    archive = makeArchive(scratch / "a.tar.bz2", {"tree:digits-transducer"});
    auto spec = digitsSpec();
    // Has the length and alphabet of a real digest, so it is refused for not matching and not for
    // its form.
    spec.expectedSHA256 = std::string(64, 'f');
    EXPECT_EQ(speech::installModelArchive({archive, models.string(), spec}).text,
              "Speech model archive failed integrity verification.");

    // Cancelled: nothing installed, staging and archive gone.
    archive = makeArchive(scratch / "a.tar.bz2", {"tree:digits-transducer"});
    speech::InstallJob job{archive, models.string(), digitsSpec()};
    // Sets the flag after the listing, so the cancellation arrives in the middle of an install.
    // The lambda refers to job itself, which must therefore outlive the call.
    job.afterListing = [&] { job.cancelled->store(true); };
    EXPECT_EQ(speech::installModelArchive(job).kind, speech::InstallOutcome::cancelled);
    EXPECT_TRUE(listTree(models).empty());
    EXPECT_FALSE(fs::exists(archive));
}

TEST(ModelInstaller, ArchivesThatUnpackFarBeyondTheirSizeOrTheFreeSpaceAreRefused) {
    Scratch scratch;
    fs::path models = scratch.path / "Models";
    // 64 << 20 is 67,108,864 zero bytes, which bzip2 shrinks to very little.
    const std::string bomb = "zeros:digits-transducer/padding.bin:" + std::to_string(64 << 20);
    makeArchives({{scratch / "bomb.tar.bz2", {"tree:digits-transducer", bomb}},
                  {scratch / "good.tar.bz2", {"tree:digits-transducer"}}});
    // Must be read before the install, which deletes the archive.
    auto archiveBytes = fs::file_size(scratch / "bomb.tar.bz2");
    // Checks the premise: 64 MiB out of less than 4 MiB is a ratio above 16.
    ASSERT_LT(archiveBytes, 4u << 20);
    char cap[32];
    // Rebuilds the limit as the message prints it, with 1 MB as 1,048,576 bytes and one decimal: a
    // limit of 3,670,016 bytes would read "3.5 MB".
    std::snprintf(cap, sizeof cap, "%.1f MB", static_cast<double>(archiveBytes * speech::kMaxUnpackRatio) / (1 << 20));
    const std::string refused =
        "The speech model archive would unpack to more than " + std::string(cap) +
        ", far more than a model of its size; it was not installed.";

    // Declared in the listing: refused before anything is written.
    auto listed = speech::installModelArchive({scratch / "bomb.tar.bz2", models.string(), digitsSpec()});
    EXPECT_EQ(listed.kind, speech::InstallOutcome::failed);
    EXPECT_EQ(listed.text, refused);
    EXPECT_TRUE(listTree(models).empty());

    // The same archive swapped in after a good listing: stopped while it is written.
    makeArchives({{scratch / "bomb.tar.bz2", {"tree:digits-transducer", bomb}},
                  {scratch / "good.tar.bz2", {"tree:digits-transducer"}}});
    speech::InstallJob swapped{scratch / "good.tar.bz2", models.string(), digitsSpec()};
    // The good archive supplies the listing and the large one the data, so only a count kept
    // during extraction can stop it.
    swapped.afterListing = [&] { fs::rename(scratch / "bomb.tar.bz2", scratch / "good.tar.bz2"); };
    auto written = speech::installModelArchive(swapped);
    EXPECT_EQ(written.kind, speech::InstallOutcome::failed);
    EXPECT_TRUE(written.text.starts_with("The speech model archive would unpack to more than ")) << written.text;
    EXPECT_TRUE(listTree(models).empty());

    // A model larger than the free space is refused with both figures.
    makeArchives({{scratch / "good.tar.bz2", {"tree:digits-transducer"}}});
    speech::InstallJob cramped{scratch / "good.tar.bz2", models.string(), digitsSpec()};
    // Stands in for the real disk query, so the result does not depend on the machine: 1 << 19 is
    // 524,288 bytes, the "0.5 MB" in the message.
    cramped.freeBytes = [] { return std::optional<std::uint64_t>(1 << 19); };
    auto full = speech::installModelArchive(cramped);
    EXPECT_EQ(full.kind, speech::InstallOutcome::failed);
    EXPECT_EQ(full.text, "Not enough free space for the speech model: it needs 1.0 MB, and 0.5 MB are free.");
    EXPECT_TRUE(listTree(models).empty());
}
