// Reading a clip from the pasteboard: markers, exclusions, item and size limits, and the
// text-or-image choice; the title and byte count of each kind.
#include <gtest/gtest.h>

#include "clipboard/Clip.h"
#include "platform/sim/SimPasteboard.h"

using namespace clipboard;
using platform::PasteboardItem;
using platform::sim::itemOf;
using platform::sim::SimImageTranscoder;
using platform::sim::SimPasteboard;

namespace {

PasteboardItem fileItem(const std::string& path) { return itemOf({{"text/uri-list", "file://" + path}}); }

// Makes filler of the wanted size behind the four-byte header of a little-endian TIFF. The size
// must be at least 4, since the header is written without a check.
Bytes tiffOf(std::size_t size) {
    Bytes b(size, 7);
    b[0] = 'I', b[1] = 'I', b[2] = 42, b[3] = 0;
    return b;
}

// Takes the item by value and returns the extended copy. The new type goes last, so the order of
// those already there is kept.
PasteboardItem withBytes(PasteboardItem item, const std::string& type, Bytes bytes) {
    item.representations.emplace_back(type, std::move(bytes));
    return item;
}

// Turns a read result into one short string, so a table row can state kind and size together:
// "files:2", or "png:104" for 104 bytes of PNG. No clip at all becomes "nothing".
std::string describe(const std::optional<Clip>& c) {
    if (!c) return "nothing";
    switch (c->kind) {
    case Clip::Kind::text: return "text:" + c->text;
    case Clip::Kind::files: return "files:" + std::to_string(c->paths.size());
    case Clip::Kind::image: return std::string(c->png ? "png:" : "tiff:") + std::to_string(c->data.size());
    }
    // Reached only if the kind holds a value outside the cases above.
    return "?";
}

}  // namespace

// Each row fills a fresh pasteboard and compares what Clip::read makes of it. A refusal applies to
// the whole copy: one marked item among several, or one item too many, gives no clip rather than a
// smaller one.
TEST(ClipRead, MarkersExclusionsLimitsAndChoices) {
    std::vector<PasteboardItem> hundredFiles, hundredOneFiles;
    for (int i = 0; i < 101; ++i) {
        // The last round, with i at 100, adds to the second list only, so the two lists stand on
        // either side of the limit.
        if (i < 100) hundredFiles.push_back(fileItem("/f/" + std::to_string(i)));
        hundredOneFiles.push_back(fileItem("/f/" + std::to_string(i)));
    }
    std::string longList;
    // Puts 101 files into a single item, which shows that the limit counts files and not just
    // pasteboard items.
    for (int i = 0; i < 101; ++i) longList += "file:///g/" + std::to_string(i) + "\r\n";
    // Four bytes, since the hex escape ends at the P, which is no hex digit; hence "png:4" in the
    // rows below.
    const std::string png = "\x89PNG";
    struct Case {
        const char* name;
        std::vector<PasteboardItem> items;
        std::string expected;
        // Stands for the user's own exclusion list; rows that leave it out run with none.
        std::string ignored = "";
    };
    // Markers count by being present, even with an empty value, but the password manager hint
    // counts by its value: "secret" refuses and "public" does not. Text wins over an image beside
    // it, unless there is HTML and the text is itself an image address. An empty PNG is passed
    // over for the TIFF. The simulated transcoder adds 4 bytes, so 100 become 104 and 2,097,152
    // become 2,097,156; one byte above that the TIFF is kept as it is. Above 67,108,864 bytes
    // nothing is stored, not even the text that came along.
    std::vector<Case> cases{
        {"plain text", {itemOf({{"UTF8_STRING", "hello"}})}, "text:hello"},
        {"empty pasteboard", {}, "nothing"},
        {"100 file items", hundredFiles, "files:100"},
        {"101 file items", hundredOneFiles, "nothing"},
        {"one list of 101 files", {itemOf({{"text/uri-list", longList}})}, "nothing"},
        {"two text items", {itemOf({{"UTF8_STRING", "a"}}), itemOf({{"UTF8_STRING", "b"}})}, "nothing"},
        {"two file items", {fileItem("/a.txt"), fileItem("/b/c.pdf")}, "files:2"},
        {"a URI list that is not files", {itemOf({{"text/uri-list", "https://x.org/"}, {"UTF8_STRING", "https://x.org/"}})},
         "text:https://x.org/"},
        {"transient marker on one item of several",
         {fileItem("/a"), itemOf({{"text/uri-list", "file:///b"}, {"org.nspasteboard.TransientType", ""}})},
         "nothing"},
        {"password manager hint: secret", {itemOf({{"UTF8_STRING", "hunter2"}, {"x-kde-passwordManagerHint", "secret"}})},
         "nothing"},
        {"password manager hint: other value",
         {itemOf({{"UTF8_STRING", "hunter2"}, {"x-kde-passwordManagerHint", "public"}})}, "text:hunter2"},
        {"generator type", {itemOf({{"UTF8_STRING", "x"}, {"Pasteboard generator type", ""}})}, "nothing"},
        {"declared source: keychain in capitals",
         {itemOf({{"UTF8_STRING", "x"}, {"org.nspasteboard.source", "COM.APPLE.KEYCHAINACCESS.helper"}})}, "nothing"},
        {"declared source: password manager",
         {itemOf({{"UTF8_STRING", "x"}, {"org.nspasteboard.source", "org.keepassxc.KeePassXC"}})}, "nothing"},
        {"declared source on the user's list in other case",
         {itemOf({{"UTF8_STRING", "x"}, {"org.nspasteboard.source", "Org.Example.App"}})}, "nothing",
         "org.example.app"},
        {"declared source only starting with a user entry",
         {itemOf({{"UTF8_STRING", "x"}, {"org.nspasteboard.source", "org.example.app.beta"}})}, "text:x",
         "org.example.app"},
        {"declared but empty source", {itemOf({{"UTF8_STRING", "x"}, {"org.nspasteboard.source", ""}})}, "nothing"},
        {"text with png and rtf", {itemOf({{"UTF8_STRING", "styled"}, {"text/rtf", "{\\rtf1}"}, {"image/png", png}})},
         "text:styled"},
        {"html whose text is an image address",
         {itemOf({{"UTF8_STRING", "https://x.org/cat.png"}, {"text/html", "<img>"}, {"image/png", png}})}, "png:4"},
        {"html with prose", {itemOf({{"UTF8_STRING", "a cat"}, {"text/html", "<p>"}, {"image/png", png}})},
         "text:a cat"},
        {"office copy with an image", {itemOf({{"UTF8_STRING", "A1"}, {"application/x-com.microsoft.excel", ""}, {"image/png", png}})},
         "text:A1"},
        {"empty png, tiff present", {withBytes(itemOf({{"image/png", ""}}), "image/tiff", tiffOf(100))}, "png:104"},
        {"tiff of 2 MiB is transcoded", {withBytes({}, "image/tiff", tiffOf(2'097'152))}, "png:2097156"},
        {"tiff one byte above stays tiff", {withBytes({}, "image/tiff", tiffOf(2'097'153))}, "tiff:2097153"},
        {"tiff of 64 MiB stays tiff", {withBytes({}, "image/tiff", tiffOf(67'108'864))}, "tiff:67108864"},
        {"tiff above 64 MiB with text", {withBytes(itemOf({{"UTF8_STRING", "t"}}), "image/tiff", tiffOf(67'108'865))},
         "nothing"},
        {"undecodable small tiff stays tiff", {withBytes({}, "image/tiff", Bytes(10, 1))}, "tiff:10"},
        {"latin-1 STRING", {itemOf({{"STRING", "caf\xe9"}})}, "text:caf\xc3\xa9"},
    };
    SimImageTranscoder transcoder;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new pasteboard for each row keeps one case's items out of the next.
        SimPasteboard pb;
        pb.copy(c.items);
        EXPECT_EQ(describe(Clip::read(pb, c.ignored, &transcoder)), c.expected);
    }
}

TEST(ClipRead, UnreadableOwnerAndFilePaths) {
    SimPasteboard pb;
    pb.copyText("x");
    // The text is still on the pasteboard, so the missing clip comes from the failed reading and
    // not from empty content.
    pb.unreadable = true;
    EXPECT_FALSE(Clip::read(pb, "", nullptr));

    pb.unreadable = false;
    // Exercises the steps from URI to path: the comment line is skipped, %20 becomes a space,
    // "/./" collapses and the localhost host is dropped. CRLF ends each line and must not stay in
    // the path.
    pb.copy({itemOf({{"text/uri-list", "# comment\r\nfile:///tmp/a%20b/./c.txt\r\nfile://localhost/etc/hosts\r\n"}})});
    auto clip = Clip::read(pb, "", nullptr);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->paths, (std::vector<std::string>{"/tmp/a b/c.txt", "/etc/hosts"}));
}

TEST(ClipExcludes, BuiltInPrefixesAndTheUsersList) {
    struct Case {
        // Optional, so that a source that is absent can be told from one that is empty; both are
        // excluded.
        std::optional<std::string_view> id;
        std::string_view extra;
        bool excluded;
    };
    // The user's list is split at commas, spaces and line breaks, and its entries match whole
    // identifiers with case ignored: "C.THREE" matches "c.three", but "a.one.more" does not match
    // "a.one". The built-in names apply even when that list is empty.
    for (auto [id, extra, excluded] : std::initializer_list<Case>{
             {std::nullopt, "", true},
             {"", "", true},
             {"com.corvantis.larkspin", "", true},
             {"org.keepassxc.KeePassXC", "", true},
             {"KeePassXC", "", true},
             {"Bitwarden", "", true},
             {"1Password", "", true},
             {"org.gnome.Seahorse.Application", "", true},
             {"org.gnome.TextEditor", "", false},
             {"a.one", "a.one,  b.two\nc.three", true},
             {"b.two", "a.one,  b.two\nc.three", true},
             {"C.THREE", "a.one,  b.two\nc.three", true},
             {"d.four", "a.one,  b.two\nc.three", false},
             {"a.one.more", "a.one", false},
         }) {
        SCOPED_TRACE(std::string(id.value_or("<none>")));
        EXPECT_EQ(Clip::excludes(id, extra), excluded);
    }
}

TEST(ClipValue, TitlesAndBytes) {
    struct Case {
        Clip clip;
        std::string title;
        std::size_t bytes;
    };
    std::string line500(500, 'x');
    for (const auto& [clip, title, bytes] : std::initializer_list<Case>{
             {Clip::makeText("  \n\t"), "Whitespace text", 4},
             {Clip::makeText(line500), std::string(180, 'x'), 500},
             {Clip::makeText("a\r\nb\nc"), "a b c", 6},
             {Clip::makeText("\t hi \r"), "hi \r", 6},
             {Clip::makeText("caf\xc3\xa9s"), "caf\xc3\xa9s", 6},
             // A letter and its combining accent are one character of the 180.
             {Clip::makeText(std::string(179, 'a') + "e\xcc\x81" + "zz"), std::string(179, 'a') + "e\xcc\x81", 184},
             {Clip::makeFiles({"/x/a.txt", "/y/z/b.pdf"}), "a.txt, b.pdf", 32},
             {Clip::makeFiles({"/a b"}), "a b", 13},
             {Clip::makeImage(Bytes(1'234'567), true), "PNG image, 1.2 MB", 1'234'567},
             {Clip::makeImage(Bytes(999), false), "TIFF image, 999 bytes", 999},
         }) {
        SCOPED_TRACE(title);
        EXPECT_EQ(clip.title(), title);
        EXPECT_EQ(clip.bytes(), bytes);
    }
}

TEST(ClipValue, WritesEachKind) {
    SimPasteboard pb;
    ASSERT_TRUE(Clip::makeFiles({"/a b/c", "/d"}).write(pb));
    auto items = pb.items();
    // Each path becomes an item of its own; the count must hold before the first item is indexed
    // below.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].representations[0].first, "text/uri-list");
    // The space is encoded, but the slashes between folders have to stay as they are.
    EXPECT_EQ(std::string(items[0].representations[0].second.begin(), items[0].representations[0].second.end()),
              "file:///a%20b/c");
    // What was written reads back as the same clip.
    for (const auto& clip : {Clip::makeText("t"), Clip::makeImage({1, 2}, true), Clip::makeImage({1}, false),
                             Clip::makeFiles({"/a b/c", "/d"})}) {
        // The same pasteboard serves every round, so each write has to replace what the one before
        // left; otherwise the read would see old items too.
        ASSERT_TRUE(clip.write(pb));
        // Without a transcoder the one-byte TIFF comes back as TIFF instead of turning into a PNG.
        // A failed read compares as unequal, so no separate check is needed.
        EXPECT_EQ(Clip::read(pb, "", nullptr), clip);
    }
}

TEST(ClipValue, ImageAddressesAndFileNames) {
    struct Case {
        std::string_view text;
        bool image;
    };
    // Space around the text and the case of the extension do not matter, and a short phrase ending
    // in an image name still counts. A line break inside the text rules it out, and so does a long
    // run of words, even though it ends in "x.png".
    for (auto [text, image] : std::initializer_list<Case>{
             {"https://x.org/a/cat.png", true},
             {"  cat.JPG \n", true},
             {"notes.txt", false},
             {"", false},
             {"a.png\nb.png", false},
             {"a photo called cat.png", true},
             {std::string_view("word word word word word word word word word word word word word word word word word word word word word word word word word x.png"), false},
         }) {
        SCOPED_TRACE(std::string(text));
        EXPECT_EQ(Clip::isLikelyImageURLOrFilename(text), image);
    }
}
