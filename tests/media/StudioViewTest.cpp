// The studio window on the real engine: dropped files become rows, the primary button runs
// them, and the rows and the summary follow.
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <QAbstractButton>
#include <QDropEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPushButton>
#include <QUrl>
#include <filesystem>
#include <fstream>

#include "base/ManualScheduler.h"
#include "base/Paths.h"
#include "media/MediaRuntime.h"
#include "media/ui/StudioQueue.h"
#include "media/ui/StudioView.h"
#include "platform/sim/SimFileManager.h"
#include "settings/ActionIds.h"
#include "support/QtTestApp.h"

namespace fs = std::filesystem;

namespace {

// Puts the real runtime and view on a hand-driven scheduler and an inline queue, so nothing moves
// until a test calls settle(). The simulated file manager records what it was asked to show.
struct StudioWindow : ::testing::Test {
    // A folder of its own: runs of the suite side by side must not share their photos.
    fs::path dir = base::makePrivateTempDirectory("studio-view");
    base::ManualScheduler scheduler;
    base::Defaults defaults;
    // Built from the scheduler and the defaults, so it has to be declared after both.
    settings::SettingsRuntime settings{{scheduler, defaults}};
    platform::sim::SimFileManager files;
    std::unique_ptr<media::MediaRuntime> runtime;
    std::unique_ptr<media::ui::StudioView> view;

    void SetUp() override {
        // Qt needs its application object before the first widget is created.
        testing_support::qtApp();
        runtime = std::make_unique<media::MediaRuntime>(
            media::MediaNeeds{.scheduler = scheduler,
                             .fileManager = &files,
                             .queueMode = base::SerialQueue::Mode::Inline,
                             .executable = LARKSPIN_MEDIA_EXECUTABLE},
            settings);
        view = std::make_unique<media::ui::StudioView>(*runtime);
        view->show();
    }
    void TearDown() override {
        // The view was built on the runtime and goes first; the folder is removed once neither can
        // still be using its files.
        view.reset();
        runtime.reset();
        fs::remove_all(dir);
    }
    // Writes a 64×48 picture of random noise at quality 100. Noise compresses badly, which leaves
    // the optimizer bytes to save.
    fs::path photo(const std::string& name) {
        vips_init("tests");
        VipsImage* noise = nullptr;
        vips_gaussnoise(&noise, 64, 48, nullptr);
        auto path = dir / name;
        vips_image_write_to_file(noise, path.c_str(), "Q", 100, nullptr);
        g_object_unref(noise);
        return path;
    }
    void drop(const std::vector<fs::path>& paths) {
        QMimeData data;
        QList<QUrl> urls;
        for (auto& p : paths) urls << QUrl::fromLocalFile(QString::fromStdString(p.string()));
        data.setUrls(urls);
        // The enter event must come first, because Qt hands a drop to the widget that accepted the
        // drag. Both events are delivered synchronously, so they can point at the local mime data.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &enter);
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &event);
    }
    QPushButton* button(const char* name) { return view->findChild<QPushButton*>(name); }
    QStringList texts(const char* name) {
        QStringList out;
        for (auto* label : view->findChildren<QLabel*>(name)) out << label->text();
        return out;
    }
    // Painting the rows on screen asks for their previews; their answers come back through the
    // scheduler and are painted in turn.
    void settle() {
        // Two rounds are needed: the first delivers waiting results and paints the rows, which
        // starts their decodes, and the second delivers those previews and paints them.
        for (int i = 0; i < 2; ++i) {
            scheduler.runPending();
            QCoreApplication::processEvents();
            // Objects released with deleteLater are not reliably freed by processEvents outside a
            // running event loop, so their deletion is forced here. Otherwise findChildren could
            // still return stale labels.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    QListView* queue() { return view->findChild<QListView*>("queue"); }
    // One role of every row, in order.
    QVariantList rows(int role) {
        QVariantList out;
        auto* model = queue()->model();
        for (int row = 0; row < model->rowCount(); ++row) out << model->index(row, 0).data(role);
        return out;
    }
    // Rows that have no value for the role give an invalid QVariant, which does not count as true.
    int rowsWith(int role) { return int(rows(role).count(QVariant(true))); }
    // A left click on the queue list's viewport, as the mouse gives it.
    void clickQueue(QPoint at) {
        // A scroll area gets its mouse events on the viewport, and rowButton() gives rectangles in
        // the same coordinates.
        auto* viewport = queue()->viewport();
        QPointF global = viewport->mapToGlobal(QPointF(at));
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &press);
        // The held-buttons argument is NoButton, since by the time of a release the button is no
        // longer down.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &release);
    }
};

TEST_F(StudioWindow, DroppedFilesRunAndTheRowsAndSummaryFollow) {
    auto a = photo("a.jpg"), b = photo("b photo.jpg");
    // The name says picture and the content does not, so the file is queued like the others and
    // fails only when it is read.
    std::ofstream(dir / "notes.jpg") << "not a picture";
    ASSERT_TRUE(button("primary"));
    EXPECT_FALSE(button("primary")->isEnabled());
    EXPECT_EQ(button("primary")->text(), "Optimize");

    drop({a, b, dir / "notes.jpg"});
    settle();
    EXPECT_EQ(runtime->model.items().size(), 3u);
    EXPECT_EQ(button("primary")->text(), "Optimize 3");
    EXPECT_EQ(texts("count"), QStringList{"3 files"});
    drop({a});  // already queued
    settle();
    EXPECT_EQ(runtime->model.items().size(), 3u);
    // The two pictures show their previews once decoded; the text file keeps its icon.
    ASSERT_TRUE(queue());
    // Two of three: notes.jpg was queued but could not be decoded.
    EXPECT_EQ(rowsWith(media::ui::StudioQueueModel::DecodedRole), 2);
    EXPECT_EQ(rows(Qt::DisplayRole), (QVariantList{"a.jpg", "b photo.jpg", "notes.jpg"}));
    EXPECT_EQ(rowsWith(media::ui::StudioQueueModel::RemovableRole), 3);

    // The photos are 64 pixels wide, so a limit of 32 applies to them.
    runtime->model.setMaxDimension(32);
    button("primary")->click();
    settle();
    EXPECT_FALSE(runtime->model.processing());
    // Results go next to the originals with "-optimized" before the extension, and a failed file
    // leaves none.
    EXPECT_TRUE(fs::exists(dir / "a-optimized.jpg"));
    EXPECT_TRUE(fs::exists(dir / "b photo-optimized.jpg"));
    EXPECT_FALSE(fs::exists(dir / "notes-optimized.jpg"));
    auto statuses = rows(media::ui::StudioQueueModel::StatusTextRole);
    EXPECT_EQ(statuses.value(2), "Could not read image file.");
    EXPECT_TRUE(statuses.value(0).toString().contains(" -> ")) << statuses.value(0).toString().toStdString();
    EXPECT_EQ(rows(media::ui::StudioQueueModel::FailedRole), (QVariantList{false, false, true}));
    auto summary = texts("summary");
    ASSERT_EQ(summary.size(), 1);
    // Only the start is compared, because the byte counts depend on the random noise.
    EXPECT_TRUE(summary[0].startsWith("✓ Finished 2 files: ")) << summary[0].toStdString();

    EXPECT_EQ(rows(media::ui::StudioQueueModel::RevealRole), (QVariantList{true, true, false}));
    using Button = media::ui::StudioView::RowButton;
    // An empty rectangle means that the row has no such button; the failed row has no output to
    // show.
    EXPECT_TRUE(view->rowButton(2, Button::reveal).isEmpty());
    auto reveal = view->rowButton(1, Button::reveal);
    ASSERT_FALSE(reveal.isEmpty());
    clickQueue(reveal.center());
    ASSERT_EQ(files.shown.size(), 1u);
    // The file manager is given the optimized output, not the queued original.
    EXPECT_EQ(files.shown[0], std::vector<fs::path>{dir / "b photo-optimized.jpg"});
    // A click beside the button shows nothing.
    clickQueue(reveal.topLeft() - QPoint(4, 0));
    EXPECT_EQ(files.shown.size(), 1u);
}

TEST_F(StudioWindow, ARowsRemoveButtonAndTheDeleteKeyTakeItsFileOffTheQueue) {
    auto a = photo("a.jpg"), b = photo("b.jpg"), c = photo("c.jpg");
    drop({a, b, c});
    settle();
    using Button = media::ui::StudioView::RowButton;
    auto remove = view->rowButton(1, Button::remove);
    ASSERT_FALSE(remove.isEmpty());
    clickQueue(remove.center());
    settle();
    ASSERT_EQ(runtime->model.items().size(), 2u);
    EXPECT_EQ(rows(Qt::DisplayRole), (QVariantList{"a.jpg", "c.jpg"}));
    EXPECT_EQ(button("primary")->text(), "Optimize 2");

    // With b.jpg gone, row 1 is now c.jpg, so the key must act on the current row rather than on
    // an old position.
    queue()->setCurrentIndex(queue()->model()->index(1, 0));
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    // Key events go to the list itself, unlike mouse events, which go to its viewport.
    QCoreApplication::sendEvent(queue(), &del);
    settle();
    EXPECT_EQ(rows(Qt::DisplayRole), QVariantList{"a.jpg"});
    // A finished row has no remove button, and the key leaves it.
    runtime->model.setMaxDimension(32);
    button("primary")->click();
    settle();
    EXPECT_TRUE(view->rowButton(0, Button::remove).isEmpty());
    EXPECT_FALSE(view->rowButton(0, Button::reveal).isEmpty());
    queue()->setCurrentIndex(queue()->model()->index(0, 0));
    QCoreApplication::sendEvent(queue(), &del);
    EXPECT_EQ(runtime->model.items().size(), 1u);
    // Return on a finished row does the same as its "Show in Folder" button.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(queue(), &enter);
    ASSERT_EQ(files.shown.size(), 1u);
    EXPECT_EQ(files.shown[0], std::vector<fs::path>{dir / "a-optimized.jpg"});
}

// Records the text a painter draws and the font it draws it in.
class TextRecorder final : public QPaintDevice, public QPaintEngine {
public:
    // Claiming all features makes QPainter pass its drawing straight to this engine instead of
    // emulating parts of it, so text arrives as text items.
    TextRecorder() : QPaintEngine(QPaintEngine::AllFeatures) {}
    std::vector<std::pair<QString, QFont>> drawn;

    // The recorder is its own engine. The cast is needed because this function is const but must
    // return a mutable pointer.
    QPaintEngine* paintEngine() const override { return const_cast<TextRecorder*>(this); }
    // QPainter refuses to start on a device whose engine returns false here.
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    // Text and font are copied out, as the item is valid only during the call.
    void drawTextItem(const QPointF&, const QTextItem& item) override { drawn.emplace_back(item.text(), item.font()); }
    Type type() const override { return QPaintEngine::User; }

protected:
    // Describes an 800×200 surface at 96 dots per inch. The resolution matters because fonts sized
    // in points are turned into pixels with it.
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
            case PdmWidth: return 800;
            case PdmHeight: return 200;
            case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
            case PdmDepth: return 32;
            case PdmDevicePixelRatio: return 1;
            // Qt expects this ratio multiplied by a fixed scale, so a plain 1 would mean a ratio
            // close to zero.
            case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
            default: return 1;
        }
    }
};

// A row's buttons show without an icon theme: a pending row's remove button is drawn (a cross
// in a circle), and a finished row's "Show in Folder" is drawn in the font it was measured in.
TEST_F(StudioWindow, TheRowButtonsAreDrawnWholeWithoutAnIconTheme) {
    // Icon theme settings are global to the process, so they are saved here and put back at the
    // end for the tests that follow.
    auto searchPaths = QIcon::themeSearchPaths();
    auto theme = QIcon::themeName();
    QIcon::setThemeSearchPaths({});
    QIcon::setThemeName("no-such-theme");
    drop({photo("a.jpg"), photo("b.jpg")});
    settle();
    using Button = media::ui::StudioView::RowButton;
    auto remove = view->rowButton(0, Button::remove);
    ASSERT_FALSE(remove.isEmpty());
    QImage shot = queue()->viewport()->grab().toImage();
    // A cross in a circle leaves the corner of its rectangle empty, so that pixel serves as the
    // background colour.
    QColor background = shot.pixelColor(remove.topLeft());
    int marked = 0;
    for (int y = remove.top(); y <= remove.bottom(); ++y)
        for (int x = remove.left(); x <= remove.right(); ++x) {
            QColor c = shot.pixelColor(x, y);
            // Lightness runs from 0 to 255; a difference above 60 skips the faint pixels of
            // smoothed edges.
            if (std::abs(c.lightness() - background.lightness()) > 60) ++marked;
        }
    EXPECT_GT(marked, 12) << "the remove button draws nothing";

    runtime->model.setMaxDimension(32);
    button("primary")->click();
    settle();
    ASSERT_FALSE(view->rowButton(0, Button::reveal).isEmpty());
    // Built by hand with the list's own font and palette, so the delegate can paint one row into
    // the recorder instead of the screen.
    QStyleOptionViewItem option;
    option.initFrom(queue());
    option.rect = queue()->visualRect(queue()->model()->index(0, 0));
    TextRecorder recorder;
    {
        // The inner scope ends the painter before the recorded text is read and before the
        // recorder is destroyed.
        QPainter painter(&recorder);
        queue()->itemDelegate()->paint(&painter, option, queue()->model()->index(0, 0));
    }
    // Searches for the whole label, so text that was shortened or drawn in pieces is not found.
    auto reveal = std::ranges::find(recorder.drawn, QString("Show in Folder"), &std::pair<QString, QFont>::first);
    ASSERT_NE(reveal, recorder.drawn.end());
    EXPECT_EQ(reveal->second.bold(), option.font.bold());
    // Equal widths show that the label fits the space measured for it; a bolder or larger font
    // would come out wider.
    EXPECT_EQ(QFontMetrics(reveal->second).horizontalAdvance("Show in Folder"),
              option.fontMetrics.horizontalAdvance("Show in Folder"));
    QIcon::setThemeSearchPaths(searchPaths);
    QIcon::setThemeName(theme);
}

TEST_F(StudioWindow, AHundredFilesCostOnlyTheRowsOnScreen) {
    auto first = photo("photo-000.jpg");
    std::vector<fs::path> paths{first};
    for (int i = 1; i < 100; ++i) {
        // Adding 100 and dropping the first digit pads the number: 7 becomes "107" and then "07".
        auto path = dir / ("photo-" + std::to_string(100 + i).substr(1) + ".jpg");
        fs::copy_file(first, path);
        paths.push_back(path);
    }
    // A fixed size limits how many rows fit on screen, which the bounds below rely on.
    view->resize(620, 640);
    runtime->open(media::StudioTab::optimize, paths);
    settle();
    ASSERT_EQ(queue()->model()->rowCount(), 100);
    // Only the rows drawn asked for their pictures.
    int decoded = rowsWith(media::ui::StudioQueueModel::DecodedRole);
    // The bounds are loose because the exact number of visible rows depends on the row height.
    // Above 0 proves that painting asked for previews, and below 30 that the hidden rows did not.
    EXPECT_GT(decoded, 0);
    EXPECT_LT(decoded, 30);
    EXPECT_TRUE(rows(media::ui::StudioQueueModel::DecodedRole).value(0).toBool());
    EXPECT_FALSE(rows(media::ui::StudioQueueModel::DecodedRole).value(99).toBool());
    // Scrolled to the end, the last rows are drawn and decoded.
    queue()->scrollToBottom();
    // Scrolling alone decodes nothing; the newly visible rows have to be painted first.
    settle();
    EXPECT_TRUE(rows(media::ui::StudioQueueModel::DecodedRole).value(99).toBool());
    EXPECT_FALSE(view->rowButton(99, media::ui::StudioView::RowButton::remove).isEmpty());
    EXPECT_TRUE(view->rowButton(0, media::ui::StudioView::RowButton::remove).isEmpty());  // off screen
}

TEST_F(StudioWindow, ARunWhereEveryFileFailsIsDrawnAsAWarning) {
    std::ofstream(dir / "notes.jpg") << "not a picture";
    runtime->open(media::StudioTab::optimize, {dir / "notes.jpg"});
    // No settle() comes before the click. Qt ignores clicks on a disabled button, so open() must
    // already have enabled it.
    button("primary")->click();
    settle();
    auto* summary = view->findChild<QLabel*>("summary");
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->text(), "⚠ 1 file could not be processed.");
    EXPECT_EQ(summary->property("tone").toString(), "warning");
}

TEST_F(StudioWindow, TheActionAndPaletteEntriesOpenTheirTab) {
    int shown = 0;
    runtime->setShowWindow([&] { ++shown; });
    auto* action = settings.catalogue.find(settings::action::mediaStudio);
    ASSERT_TRUE(action);
    EXPECT_EQ(action->title, "Image & Media Studio");
    action->run({{"tab", "convert"}});
    EXPECT_EQ(runtime->model.tab(), media::StudioTab::convert);
    // Without a tab the current one stays, yet the window is still shown, which makes the count
    // below 2.
    action->run({});
    EXPECT_EQ(runtime->model.tab(), media::StudioTab::convert);
    EXPECT_EQ(shown, 2);
    // The clipboard panel and the shelf hand over their files through the action.
    auto a = photo("a b.jpg"), b = photo("line\nbreak.jpg");
    // Several paths travel in one argument, so a space or a line break inside a name must survive
    // the packing. The path that does not exist is dropped, leaving two items.
    action->run({{"tab", "removeBG"}, {"files", media::filesArgument({a, b, dir / "gone.jpg"})}});
    EXPECT_EQ(runtime->model.tab(), media::StudioTab::removeBackground);
    // The mode works here, and its note says what it makes.
    EXPECT_EQ(texts("removeBackgroundNote"),
              QStringList{"Uses subject segmentation on this computer (OpenCV GrabCut). Outputs crisp transparent "
                          "PNGs next to originals with 0 MB model download."});
    ASSERT_EQ(runtime->model.items().size(), 2u);
    EXPECT_EQ(runtime->model.items()[1].path, b);
    // The label's form depends on the tab: the count stands in brackets here and bare after
    // "Convert".
    EXPECT_EQ(media::ui::StudioView::primaryLabel(media::StudioTab::removeBackground, 12), "Remove BG (12)");
    EXPECT_EQ(media::ui::StudioView::primaryLabel(media::StudioTab::convert, 1), "Convert 1");
    auto entries = settings.paletteRows.read();
    ASSERT_EQ(entries.size(), 3u);
    for (auto& entry : entries) EXPECT_EQ(entry.action, "mediaStudio") << entry.id;
    // An "&" in a title is shown, not taken for a mnemonic.
    for (auto* button : view->findChildren<QAbstractButton*>())
        EXPECT_TRUE(QKeySequence::mnemonic(button->text()).isEmpty()) << button->text().toStdString();
}

}  // namespace

namespace {

TEST(StudioRowPreview, QtReadsTheImageUprightWithinEightyPixels) {
    testing_support::qtApp();
    vips_init("tests");
    auto dir = base::makePrivateTempDirectory("studio-row-preview");
    fs::remove_all(dir);
    fs::create_directories(dir);
    VipsImage* black = nullptr;
    vips_black(&black, 400, 300, "bands", 3, nullptr);
    // The stored image is 400×300 and the orientation tag turns it a quarter. Fitting 300×400 into
    // 80 divides both sides by 5, giving 60×80; ignoring the tag would give 80×60.
    vips_image_set_int(black, VIPS_META_ORIENTATION, 6);  // held on its side: upright it is 300 × 400
    ASSERT_EQ(vips_image_write_to_file(black, (dir / "side.jpg").c_str(), nullptr), 0);
    g_object_unref(black);
    auto preview = media::ui::decodePreview(dir / "side.jpg", media::kPreviewSide);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->width, 60);
    EXPECT_EQ(preview->height, 80);
    // Four bytes for each pixel, with no padding between lines: 60 × 80 × 4 = 19,200.
    EXPECT_EQ(preview->rgba.size(), std::size_t(60 * 80 * 4));
    // A row's tile is filled and cropped to a square; an answer that does not add up has none.
    auto tile = media::ui::cropToTile(*preview, 38);
    ASSERT_TRUE(tile);
    EXPECT_EQ(std::pair(tile->width, tile->height), std::pair(38, 38));
    EXPECT_EQ(tile->rgba.size(), std::size_t(38 * 38 * 4));
    // A 4×4 preview needs 64 bytes and this one has 3, so it is refused rather than read past its
    // end.
    EXPECT_FALSE(media::ui::cropToTile(media::Preview{4, 4, {1, 2, 3}}, 38));

    std::ofstream(dir / "notes.png") << "plain text";
    // Text under a picture's name and a missing file both give an empty result instead of an
    // exception.
    EXPECT_FALSE(media::ui::decodePreview(dir / "notes.png", media::kPreviewSide));
    EXPECT_FALSE(media::ui::decodePreview(dir / "gone.png", media::kPreviewSide));
    fs::remove_all(dir);
}

}  // namespace
