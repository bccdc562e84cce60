// The voice tools window over the real library on the simulated desktop: its sections, the
// failure line, the history's search, copy and delete, the editor's save, drops and the
// scripted file dialogs, and the key typed just before the window closes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QToolButton>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "base/AtomicFile.h"
#include "base/Paths.h"
#include "dictation/VoiceOptions.h"
#include "dictation/Vocabulary.h"
#include "speech/ModelDownloader.h"
#include "support/HttpPeer.h"
#include "support/QtTestApp.h"
#include "support/TestDesktop.h"
#include "voice/VoiceRuntime.h"
#include "voice/VoiceToolsRules.h"
#include "voice/ui/FileChooser.h"
#include "voice/ui/VoiceToolsView.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Answers each dialog with what the test put here, at once.
struct ScriptedChooser final : voice::ui::FileChooser {
    std::vector<fs::path> media;
    fs::path file;
    std::function<void()> whileOpen;
    void chooseMedia(QWidget*, std::function<void(std::vector<fs::path>)> done) override {
        if (whileOpen) whileOpen();
        done(media);
    }
    // Calls back even when `file` is empty, whereas chooseFolder treats an empty path as a
    // cancelled dialog. Both `file` answers are read at the moment of the click, so a test sets
    // `file` before it clicks.
    void chooseFile(QWidget*, std::function<void(fs::path)> done) override { done(file); }
    void chooseFolder(QWidget*, std::function<void(fs::path)> done) override {
        // An empty answer stands for a cancelled dialog, which never calls back.
        if (!folder.empty()) done(folder);
    }
    fs::path folder;
    void chooseSaveFile(QWidget*, const QString& name, std::function<void(fs::path)> done) override {
        // Kept before the answer is given, so a test can check the suggested name once the export
        // is done. The path handed back is still `file`, whatever name was proposed.
        proposed = name;
        done(file);
    }
    QString proposed;
};

// Each test gets its own simulated desktop, temporary folder and library, then builds a window
// with open(). The members depend on each other in declaration order: the runtime is built from
// the desk, the folder and the worker script, and the view is built from the runtime. Keep that
// order, because C++ initialises members from the top down and destroys them from the bottom up.
struct VoiceToolsWindow : ::testing::Test {
    VoiceToolsWindow() { testing_support::qtApp(); }
    ~VoiceToolsWindow() override {
        // The window has to go before the folder does. Closing it can still do work, such as
        // storing a key that was just typed or stopping a replay, and the automatic destruction of
        // `view` would come only after this body had removed the files.
        view.reset();
        // The error_code overload reports a failed clean-up instead of throwing, since an
        // exception leaving a destructor would end the whole test run.
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    // Reads the stored options first and changes one field, so anything a test stored earlier
    // survives. Call it before keepTranscript or transcribeFiles when the history is meant to hold
    // the result.
    void keep(bool on) {
        auto o = dictation::readVoiceOptions(desk.defaults);
        o.keepHistory = on;
        dictation::saveVoiceOptions(desk.defaults, o);
    }
    // Can be called again to reopen the window. The library and the stored defaults live on while
    // the window's own state, such as the search text, starts afresh. Widget pointers found
    // earlier belong to the previous window and must not be used after this call. The new view is
    // constructed before the assignment destroys the old one, so the two exist together for a
    // moment.
    void open(int section) {
        voice.section = section;
        view = std::make_unique<voice::ui::VoiceToolsView>(voice::ui::VoiceToolsNeeds{
            .voice = voice,
            .defaults = desk.defaults,
            .pasteboard = &desk.sim.pasteboard,
            .chooser = chooser,
            .modelReady = [this] { return modelReady; },
            .downloader = downloader,
            .transcribe = [this](std::vector<fs::path> files, bool speakers) { jobs.push_back({files, speakers}); },
            .linkReview = {}});
        view->show();
        // Delivers the events that show() posted, so the first lookup sees a window that has been
        // laid out.
        QApplication::processEvents();
    }
    // Searches the whole widget tree by type and object name and gives the first match, or null
    // when there is none. Tests use the null to prove that a control is absent, and with several
    // rows on screen they rely on the first match being the top row.
    template <typename T = QPushButton>
    T* find(const QString& name) {
        QApplication::processEvents();
        return view->findChild<T*>(name);
    }
    bool shows(const char* body) {
        // Asks isHidden(), which is about this widget's own flag, rather than isVisible(), which
        // would also depend on its ancestors being on screen.
        auto* w = find<QWidget>(QString("body-%1").arg(body));
        return w && !w->isHidden();
    }
    // Counts the rows a user could see. It handles waiting events first, so rows added or filtered
    // in answer to typing or scrolling are already settled.
    int rows() {
        QApplication::processEvents();
        int n = 0;
        for (auto* row : view->findChildren<QWidget*>("entry"))
            if (!row->isHidden() && row->parent()) ++n;
        return n;
    }
    // Sends one key press for each character, so handlers run after every letter as they do for a
    // user, where setText would change everything in one step. It adds at the cursor and does not
    // clear the field: a test that wants to replace the text calls selectAll() first.
    void typeInto(QWidget* w, const QString& text) {
        w->setFocus();
        for (QChar c : text) {
            // The key code is 0 because a line edit inserts the event's text and does not need to
            // know which key made it.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &press);
        }
    }
    // Plays a drag onto the drop area as the enter event followed by the drop, and returns whether
    // the drop was accepted. The URLs go in one QMimeData, so they are taken or refused together.
    bool drop(const QList<QUrl>& urls) {
        auto* area = find<QLabel>("dropArea");
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(area, &enter);
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // A Qt event starts out accepted, so without this a handler that ignored the drop would
        // look as if it had taken it.
        event.setAccepted(false);
        QApplication::sendEvent(area, &event);
        return event.isAccepted();
    }

    testing_support::TestDesktop desk;
    // Holds all that a test writes: the worker script, the History folder and the model folders.
    // The destructor removes it.
    fs::path folder = base::makePrivateTempDirectory("larkspin-voice-window");
    // A stand-in media worker: every file says the same words.
    std::string worker = [this] {
        // The stream is a temporary that closes at the end of this statement, so the script is
        // complete on disk before it is made executable. It ignores its arguments and prints one
        // segment from 0 to 1 with the words "from a file".
        std::ofstream(folder / "worker") << "#!/bin/sh\necho '[{\"start\":0,\"end\":1,\"text\":\"from a file\"}]'\n";
        fs::permissions(folder / "worker", fs::perms::owner_all);
        return (folder / "worker").string();
    }();
    // Built from the desk's scheduler, defaults, secrets and playback, so tests can steer time and
    // failures through `desk` and read the effects back from it. It outlives the view, which is
    // how a reopened window finds the same history and section.
    voice::VoiceRuntime voice{{desk.scheduler, desk.defaults, &desk.sim.secrets, folder / "History", true,
                               base::SerialQueue::Mode::Inline, worker, &desk.sim.playback}};
    // Shared with the view, so a test can change the next answer while the window is open.
    std::shared_ptr<ScriptedChooser> chooser = std::make_shared<ScriptedChooser>();
    // The view gets a lambda that reads this flag when called, not a copy of its value at opening.
    bool modelReady = true;
    // Handed to the view by open(), so a test that needs a downloader must set it before opening
    // the window.
    speech::ModelDownloader* downloader = nullptr;
    // Records each start request as the files and the speaker switch. The callback does nothing
    // else, so a test that needs real results calls voice.transcribeFiles itself.
    std::vector<std::pair<std::vector<fs::path>, bool>> jobs;
    std::unique_ptr<voice::ui::VoiceToolsView> view;
};

TEST_F(VoiceToolsWindow, OpensOnTheLibrarysSectionAndTheSwitchMovesIt) {
    open(2);
    EXPECT_TRUE(find("section-Files")->isChecked());
    EXPECT_TRUE(shows("Files"));
    find("section-History")->click();
    // The switch writes its choice back to the library, which is why the next window opens where
    // the last one was left.
    EXPECT_EQ(voice.section, 3);
    EXPECT_TRUE(shows("History"));
    // The section that was left is gone from the tree, not just hidden, so lookups by name cannot
    // reach its controls.
    EXPECT_FALSE(find<QWidget>("body-Files"));
    // The highest section number that the other tests open is 4. The test expects 5 to fall back
    // to Dictation instead of showing an empty window.
    open(5);
    EXPECT_TRUE(find("section-Dictation")->isChecked());
    EXPECT_TRUE(shows("Dictation"));
}

TEST_F(VoiceToolsWindow, HistorySearchesFoldedCaseCountsWordsCopiesAndDeletes) {
    keep(true);
    voice.keepTranscript("Hello there, General", 2, "Weekly sync");
    voice.keepTranscript("groceries: milk", 1, "Shopping");
    open(3);
    // Three words in "Hello there, General" and two in "groceries: milk" make five. Titles are not
    // counted, or "Weekly sync" and "Shopping" would raise the total.
    EXPECT_EQ(find<QLabel>("summary")->text(), "2 entries, 5 words");
    EXPECT_EQ(rows(), 2);
    typeInto(find<QLineEdit>("search"), "GENERAL");
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(find<QLabel>("entryText")->text(), "Hello there, General");
    find("copy")->click();
    auto items = desk.sim.pasteboard.items();
    ASSERT_EQ(items.size(), 1u);
    // A reference into `items`, which is why the pasteboard's contents are held in a named
    // variable until the comparison is done.
    auto& bytes = items[0].representations[0].second;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "Hello there, General");

    find("delete")->click();
    EXPECT_EQ(voice.history().entries().size(), 1u);
    EXPECT_EQ(voice.history().entries()[0].title, "Shopping");
    // The search stays while the window does; reopened, it starts empty.
    EXPECT_EQ(find<QLineEdit>("search")->text(), "GENERAL");
    // One entry is left in the history, but "groceries: milk" does not match "GENERAL", so the
    // filtered list is empty.
    EXPECT_EQ(rows(), 0);
    open(3);
    EXPECT_EQ(find<QLineEdit>("search")->text(), "");
    EXPECT_EQ(rows(), 1);
}

TEST_F(VoiceToolsWindow, ExportWritesTheChosenFormatAndDeleteAllIgnoresTheSearch) {
    keep(true);
    voice.keepTranscript("first words", 2, "One");
    voice.keepTranscript("second words", 2, "Two");
    open(3);
    auto* exportButton = find<QToolButton>("export");
    ASSERT_TRUE(exportButton);
    QStringList formats;
    for (auto* action : exportButton->menu()->actions()) formats << action->text();
    EXPECT_EQ(formats, (QStringList{"TXT", "SRT", "VTT"}));
    chooser->file = folder / "out.srt";
    // Action 1 is SRT in the list checked above. The chooser answers at once, so its file had to
    // be set before this trigger, and the export has been written when it returns.
    exportButton->menu()->actions()[1]->trigger();
    // The first export button belongs to the newest entry, "Two", and the proposed name joins that
    // entry's title with the chosen format's extension.
    EXPECT_EQ(chooser->proposed, "Two.srt");
    EXPECT_EQ(base::readFile(folder / "out.srt"), speech::Cue::render(voice.history().entries()[0].cues, "srt"));

    typeInto(find<QLineEdit>("search"), "second");
    EXPECT_EQ(rows(), 1);
    find("clearHistory")->click();
    // The click returned with the question still open, so the box must be shown without blocking.
    // A nested exec() would leave the test stuck inside click().
    auto* confirm = view->findChild<QMessageBox*>("confirmClear");
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->text(), "Delete saved transcripts and audio?");
    for (auto* b : confirm->buttons())
        if (b->text() == "Delete all") b->click();
    // The search showed one row of the two, yet both entries go: the button acts on the history
    // and not on what the filter leaves in view.
    EXPECT_TRUE(voice.history().entries().empty());
}

TEST_F(VoiceToolsWindow, ALongHistoryMakesItsRowsAsTheListScrolls) {
    keep(true);
    // Five more than one batch, so the first fill stops short of the whole history and a single
    // further batch completes it.
    const int count = static_cast<int>(voice::ui::VoiceToolsView::kRowBatch) + 5;
    for (int i = 0; i < count; ++i) voice.keepTranscript("line " + std::to_string(i), 1, "Entry");
    open(3);
    // A fixed size well below the height of the full list, so that there is something to scroll
    // whatever size the window would choose for itself.
    view->resize(580, 590);
    EXPECT_EQ(rows(), static_cast<int>(voice::ui::VoiceToolsView::kRowBatch));
    auto* bar = find<QScrollArea>("sectionScroll")->verticalScrollBar();
    // Moving the bar to its end is what asks for the next batch. The rows then go from kRowBatch
    // to kRowBatch + 5.
    bar->setValue(bar->maximum());
    EXPECT_EQ(rows(), count);
    // The newest first, as the history holds them.
    EXPECT_EQ(view->findChildren<QLabel*>("entryText").first()->text().toStdString(), "line " + std::to_string(count - 1));
}

TEST_F(VoiceToolsWindow, AStoredRetentionOutsideTheChoicesShowsNoSelectionAndStays) {
    auto o = dictation::readVoiceOptions(desk.defaults);
    o.days = 3;
    dictation::saveVoiceOptions(desk.defaults, o);
    open(3);
    // An index of -1 is how a combo box shows no selection. Picking the nearest choice instead
    // could write it back and change how long the user's history is kept.
    EXPECT_EQ(find<QComboBox>("retention")->currentIndex(), -1);
    EXPECT_EQ(dictation::readVoiceOptions(desk.defaults).days, 3);
    EXPECT_FALSE(find("clearHistory")->isEnabled()) << "nothing to clear";
}

TEST_F(VoiceToolsWindow, AnEditTheIndexCannotTakeKeepsTheOldEntryAndTheFailureLineCanBeDismissed) {
    keep(true);
    voice.keepTranscript("original words", 2, "Before");
    open(3);
    // The label sits in a parent that is shown and hidden as a whole. The test asks the parent,
    // because isHidden() on the label would not reflect it.
    EXPECT_TRUE(find<QWidget>("problem")->parentWidget()->isHidden());
    find("edit")->click();
    auto* editor = view->findChild<QDialog*>("transcriptEditor");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->size(), QSize(510, 380));
    editor->findChild<QLineEdit*>("title")->setText("After");
    // Column 2 holds a cue's words. Columns 0 and 1 hold its time and its speaker.
    editor->findChild<QTableWidget*>("cues")->item(0, 2)->setText("changed words");
    // A folder where the index was: no rename can replace it, whoever runs the test.
    fs::remove(folder / "History/entries.json");
    fs::create_directories(folder / "History/entries.json/held");
    for (auto* b : editor->findChildren<QPushButton*>())
        if (b->text() == "Save") b->click();
    ASSERT_EQ(voice.history().entries().size(), 1u);
    // The entry in memory must keep its old title when the index cannot be written, otherwise the
    // window would show an edit that is lost at the next start.
    EXPECT_EQ(voice.history().entries()[0].title, "Before");
    EXPECT_EQ(voice.problem(), voice::kEditFailed);
    auto* problem = find<QLabel>("problem");
    EXPECT_EQ(problem->text(), voice::kEditFailed);
    EXPECT_FALSE(problem->parentWidget()->isHidden());
    find("dismissProblem")->click();
    // Dismissing clears the message in the library as well as the line in the window, so it does
    // not return when the window is reopened.
    EXPECT_TRUE(voice.problem().empty());
    EXPECT_TRUE(problem->parentWidget()->isHidden());
}

TEST_F(VoiceToolsWindow, TheEditorStoresSpeakerNumbersMinusOneForItsCueOnly) {
    keep(true);
    // Entry dates are seconds counted from kReferenceEpochUnix, so that offset is taken off the
    // Unix time. The simulated clock's present is used because opening the window expires old
    // entries, and an early date could lose this one.
    auto now = std::chrono::duration<double>(desk.scheduler.clock().wallNow().time_since_epoch()).count() -
               voice::kReferenceEpochUnix;
    voice::Entry entry{voice::newEntryId(), now, "Meeting", {{4503, 4504, "hi", 1}, {4505, 4506, "yo", 1}}, false};
    // store() gives back something that tests true on failure, so ASSERT_FALSE means it was
    // stored. The nullopt means that the entry has no recording.
    ASSERT_FALSE(voice.history().store(entry, std::nullopt));
    open(3);
    find("edit")->click();
    auto* editor = view->findChild<QDialog*>("transcriptEditor");
    auto* cues = editor->findChild<QTableWidget*>("cues");
    // 4503 seconds are 75 minutes and 3 seconds. Minutes run on past 59 and do not turn into
    // hours.
    EXPECT_EQ(cues->item(0, 0)->text(), "75:03");
    // The table counts speakers from one and the stored cue from zero, so 3 is saved as 2. The
    // second cue was not touched and must keep its stored 1: losing a step on the way out or back
    // would shift it.
    cues->item(0, 1)->setData(Qt::EditRole, 3);
    for (auto* b : editor->findChildren<QPushButton*>())
        if (b->text() == "Save") b->click();
    auto& saved = voice.history().entries()[0].cues;
    EXPECT_EQ(saved[0].speaker, 2);
    EXPECT_EQ(saved[1].speaker, 1);
}

TEST_F(VoiceToolsWindow, DropsAndTheFileDialogStartJobsOnlyByTheStartRule) {
    open(2);
    auto a = QUrl::fromLocalFile("/tmp/a.wav"), b = QUrl::fromLocalFile("/tmp/b.wav");
    EXPECT_TRUE(drop({a, b}));
    ASSERT_EQ(jobs.size(), 1u);
    // Two files dropped together make one job that holds both in the order they were dropped, not
    // one job each.
    EXPECT_EQ(jobs[0].first, (std::vector<fs::path>{"/tmp/a.wav", "/tmp/b.wav"}));
    EXPECT_FALSE(drop({a, QUrl("https://example.com/a.wav")})) << "one web link refuses the whole drop";
    EXPECT_EQ(jobs.size(), 1u);

    // Speaker labels with one model missing: nothing starts; the second model makes it start.
    find<QCheckBox>("labelSpeakers")->setChecked(true);
    chooser->file = "/models/seg.onnx";
    find("Pyannote segmentation")->click();
    EXPECT_EQ(dictation::readVoiceOptions(desk.defaults).segmentation, "/models/seg.onnx");
    // Labelling needs both the segmentation and the embedding model. With one chosen, the button
    // and the drop area refuse alike, so neither way in gets round the rule.
    EXPECT_FALSE(find("chooseMedia")->isEnabled());
    EXPECT_FALSE(drop({a}));
    chooser->file = "/models/emb.onnx";
    find("Speaker embedding")->click();
    EXPECT_TRUE(find("chooseMedia")->isEnabled());
    chooser->media = {"/tmp/c.mp4"};
    find("chooseMedia")->click();
    ASSERT_EQ(jobs.size(), 2u);
    // The second half of the pair is the speaker switch, true because labelling was turned on
    // above.
    EXPECT_EQ(jobs[1], (std::pair<std::vector<fs::path>, bool>{{"/tmp/c.mp4"}, true}));

    modelReady = false;
    open(2);
    EXPECT_FALSE(find("chooseMedia")->isEnabled());
    EXPECT_FALSE(drop({a}));
}

TEST_F(VoiceToolsWindow, FileResultsAreCopiedAndDismissedFromTheFilesSectionOnly) {
    for (bool kept : {false, true}) {
        SCOPED_TRACE(kept);
        keep(kept);
        voice.transcribeFiles({folder / "one.wav", folder / "two.wav"}, false);
        // The worker script runs as a process of its own, so the loop keeps draining the library
        // and the scheduler until the jobs are done. The limit of 1000 rounds ends the loop if a
        // job never finishes, instead of hanging the run.
        for (int i = 0; i < 1000 && voice.fileJobs().busy(); ++i) {
            voice.drain();
            desk.scheduler.runPending();
        }
        open(2);
        ASSERT_EQ(rows(), 2);
        // File rows have no delete button, so a history entry cannot be removed from this section.
        EXPECT_FALSE(find("delete"));
        // A result the history did not keep is still the row's to copy.
        find("copy")->click();
        auto items = desk.sim.pasteboard.items();
        auto& bytes = items.at(0).representations.at(0).second;
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "from a file");
        auto before = voice.history().entries().size();
        // The list of buttons is taken once, before the first click. The view must therefore not
        // destroy the second row's button while it is handling the first.
        for (auto* dismiss : view->findChildren<QPushButton*>("dismissFile")) dismiss->click();
        EXPECT_EQ(rows(), 0);
        EXPECT_TRUE(voice.fileJobs().files().empty());
        // Dismissing clears the file list and leaves the history alone, in the run that kept its
        // results as well as in the one that did not.
        EXPECT_EQ(voice.history().entries().size(), before);
    }
    EXPECT_EQ(voice.history().entries().size(), 2u) << "the kept run's two results";
}

TEST_F(VoiceToolsWindow, TheDictationSectionStoresEachChangeAndChecksChosenFolders) {
    auto model = [this] { return speech::LocalModel::saved(&desk.defaults); };
    // Makes a folder with the named files, each holding just "x". The folders accepted below pass
    // with that content, so the check goes by which files are present and not by what is in them.
    auto make = [this](const std::string& name, std::vector<std::string> files) {
        fs::create_directories(folder / name);
        for (auto& f : files) std::ofstream(folder / name / f) << "x";
        return folder / name;
    };
    // A local of the test, while the view belongs to the fixture and would outlive it. That is why
    // the test closes the window itself before it returns.
    speech::ModelDownloader models({.scheduler = desk.scheduler,
                                    .defaults = desk.defaults,
                                    .setModel = [this](const speech::LocalModel&) {},
                                    .modelsFolder = (folder / "Models").string()});
    downloader = &models;
    open(0);
    // Nothing stored: switches off, "Bottom", no custom folder, no streaming model.
    EXPECT_EQ(find<QComboBox>("placement")->currentText(), "Bottom");
    EXPECT_FALSE(find<QCheckBox>("toggle")->isChecked());
    EXPECT_FALSE(find("useDefault"));
    EXPECT_TRUE(find("chooseStreaming"));
    EXPECT_TRUE(find<QWidget>("spellings")->isHidden()) << "the vocabulary starts collapsed";
    EXPECT_EQ(view->findChildren<QWidget*>("catalogueRow").size(), 6);
    EXPECT_TRUE(find<QWidget>("allModels")->isHidden());
    auto* language = find<QComboBox>("spokenLanguage");
    // A combo box sends activated when a user picks an item and not when code sets the index, so
    // the signal is sent by hand. The displayed item does not change with it.
    emit language->activated(language->findText("Korean"));
    // Compares the first 36 characters, which is exactly the length of the expected text, and
    // leaves the rest of the sentence free to change.
    EXPECT_EQ(find<QLabel>("pitch")->text().left(36), "15x faster than Whisper for Chinese,");

    emit find<QComboBox>("placement")->activated(2);
    find<QPlainTextEdit>("vocabulary")->setPlainText("Brisklet\nJo");
    EXPECT_EQ(dictation::readVoiceOptions(desk.defaults).placement, "Top");
    EXPECT_EQ(dictation::readVocabulary(desk.defaults).words, "Brisklet\nJo");

    // A folder without a model: the failure line, the model as it was.
    chooser->folder = make("nothing", {"readme.txt"});
    find("chooseModelFolder")->click();
    EXPECT_EQ(voice.problem(), voice::kModelFolderRefused);
    // A refused folder must not touch the saved model, which is still the default one here.
    EXPECT_EQ(model(), speech::LocalModel{});
    auto whisper = make("whisper", {"encoder.onnx", "decoder.onnx", "tokens.txt"});
    chooser->folder = whisper;
    find("chooseModelFolder")->click();
    EXPECT_EQ(model().folder, whisper.string());
    typeInto(find<QLineEdit>("languageCode"), "de");
    find<QCheckBox>("translate")->setChecked(true);
    EXPECT_EQ(model(), (speech::LocalModel{whisper.string(), "de", true}));
    // The chooser still answers with the same whisper folder. Even choosing that folder again
    // clears the language and the translate switch set above.
    find("chooseModelFolder")->click();
    EXPECT_EQ(model(), (speech::LocalModel{whisper.string(), "", false})) << "a new choice drops both";
    find("useDefault")->click();
    EXPECT_EQ(model(), speech::LocalModel{});
    EXPECT_FALSE(find("useDefault"));

    // The same three files made a valid model folder above. A streaming model also needs a joiner,
    // so here they are refused, and the next folder adds that one file and is taken.
    chooser->folder = make("half-streaming", {"encoder.onnx", "decoder.onnx", "tokens.txt"});
    find("chooseStreaming")->click();
    EXPECT_EQ(voice.problem(), voice::kStreamingFolderRefused);
    chooser->folder = make("zipformer", {"encoder.onnx", "decoder.onnx", "joiner.onnx", "tokens.txt"});
    find("chooseStreaming")->click();
    EXPECT_EQ(find<QLabel>("streamingName")->text(), "zipformer");
    find("useOffline")->click();
    EXPECT_FALSE(dictation::readVoiceOptions(desk.defaults).streaming);

    // Recordings sent to the provider: the preview switch waits, its value kept.
    find<QCheckBox>("live")->setChecked(true);
    auto p = voice.provider();
    p.sendAudio = true;
    voice.setProvider(p);
    // The provider was changed behind the window's back, so it is reopened to show the new state.
    // The live switch is then disabled but still checked, so the choice comes back when sending is
    // turned off.
    open(0);
    EXPECT_FALSE(find<QCheckBox>("live")->isEnabled());
    EXPECT_TRUE(find<QCheckBox>("live")->isChecked());
    // The window and its earlier pages go before the downloader they watch.
    view.reset();
    // Widgets given to deleteLater() live on until their deferred delete is handled. Sending those
    // events now destroys them while the local downloader still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(VoiceToolsWindow, AKeyTypedJustBeforeTheWindowClosesIsStored) {
    open(4);
    typeInto(find<QLineEdit>("apiKey"), "sk-typed");
    // Shows that typing alone has not stored the key yet. Without this check the test could pass
    // on a save made while typing and would prove nothing about closing.
    EXPECT_TRUE(voice.providerKey().savePending());
    view.reset();
    EXPECT_EQ(desk.sim.secrets.held(voice::kProviderKeyAccount), "sk-typed");
}

TEST_F(VoiceToolsWindow, AFailedKeySaveReplacesTheReassuranceUntilASaveSucceeds) {
    desk.sim.secrets.saveFails = true;
    open(4);
    typeInto(find<QLineEdit>("apiKey"), "k");
    // flush() starts the save without waiting for its delay, and running the scheduler then lets
    // the result arrive. The window is reopened afterwards to read the note anew.
    voice.providerKey().flush();
    desk.scheduler.runPending();
    open(4);
    EXPECT_TRUE(find<QLabel>("keyNote")->text().startsWith(voice::kKeyNotSaved));
    desk.sim.secrets.saveFails = false;
    // Nothing has been typed since the failure, so this flush can succeed only if the unsaved key
    // was kept for another try.
    voice.providerKey().flush();
    desk.scheduler.runPending();
    open(4);
    EXPECT_FALSE(find<QLabel>("keyNote")->text().contains(voice::kKeyNotSaved));
}

TEST_F(VoiceToolsWindow, ModesAddBecomeTheDefaultCopyTheirIdAndGo) {
    open(1);
    find("newMode")->click();
    auto options = dictation::readVoiceOptions(desk.defaults);
    // The built-in mode comes first and the new one after it, so index 1 below is the mode just
    // added.
    ASSERT_EQ(options.modes.size(), 2u);
    EXPECT_EQ(options.selected, options.modes[1].id);
    auto copies = view->findChildren<QPushButton*>("copyModeId");
    ASSERT_EQ(copies.size(), 2u);
    copies[1]->click();
    auto copied = desk.sim.pasteboard.items();
    auto& bytes = copied.at(0).representations.at(0).second;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), options.modes[1].id);
    ASSERT_EQ(view->findChildren<QPushButton*>("removeMode").size(), 1u) << "the built-in mode has no remove button";
    find("removeMode")->click();
    options = dictation::readVoiceOptions(desk.defaults);
    EXPECT_EQ(options.modes.size(), 1u);
    // The removed mode was the selected one. The selection has to move to the built-in mode, or it
    // would name an id that is no longer there.
    EXPECT_EQ(options.selected, "default");
}

TEST_F(VoiceToolsWindow, AModesScriptsAreReviewedBeforeTheyRunAndGoWithTheMode) {
    open(1);
    find("newMode")->click();
    const auto id = dictation::readVoiceOptions(desk.defaults).modes.at(1).id;
    // Modes are listed with the newest at the end, so the last button of a name belongs to the
    // mode this test added.
    auto last = [this](const char* name) { return view->findChildren<QPushButton*>(name).last(); };
    std::ofstream(folder / "upper.sh") << "tr a-z A-Z";
    // The length is given because a string built from the literal alone would stop at the zero
    // byte and hold just "a".
    std::ofstream(folder / "nul.sh") << std::string("a\0b", 3);
    auto sheet = [this] { return view->findChild<QDialog*>("scriptReview"); };

    chooser->file = folder / "nul.sh";
    last("reviewBefore")->click();
    // A script file with a zero byte is turned down before any sheet opens, so the user is not
    // asked to approve text that cannot be shown in full.
    EXPECT_FALSE(sheet());
    EXPECT_EQ(voice.problem(), dictation::kScriptFileRefused);
    chooser->file = folder / "upper.sh";
    last("reviewAfter")->click();
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheet()->size(), QSize(480, 360));
    sheet()->findChild<QPushButton*>("cancelScript")->click();
    // Destroys the cancelled sheet now. Until then it could still be a child of the view, and the
    // next sheet() might find it instead of the new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(voice::hasScript(voice.scripts, id, false));
    last("reviewBefore")->click();
    EXPECT_EQ(sheet()->findChild<QPlainTextEdit*>("scriptSource")->toPlainText(), "tr a-z A-Z");
    sheet()->findChild<QPushButton*>("enableScript")->click();
    // The first field is the script run before and the second the one run after. Just the first
    // was approved, so the cancelled one stays empty.
    EXPECT_EQ(voice.scripts.at(id), (dictation::TextFilters{"tr a-z A-Z", ""}));
    EXPECT_EQ(view->findChildren<QPushButton*>("removeBefore").size(), 1);
    EXPECT_FALSE(view->findChild<QPushButton*>("removeAfter"));

    // The name and the instructions show where they matter as they are typed.
    auto* name = view->findChildren<QLineEdit*>("modeName").last();
    name->selectAll();
    typeInto(name, "Mail");
    auto* pick = find<QComboBox>("defaultMode");
    EXPECT_EQ(pick->itemText(1), "Mail");
    auto* note = view->findChildren<QLabel*>("editingOff").last();
    EXPECT_TRUE(note->isHidden());
    view->findChildren<QPlainTextEdit*>("instructions").last()->setPlainText("Be brief");
    EXPECT_FALSE(note->isHidden());
    EXPECT_EQ(dictation::readVoiceOptions(desk.defaults).modes.at(1).instructions, "Be brief");

    last("removeMode")->click();
    // Scripts are kept by mode id apart from the mode's own options, so removing the mode has to
    // remove them as well.
    EXPECT_FALSE(voice.scripts.contains(id));
}

TEST_F(VoiceToolsWindow, ProvidersFollowTheAddressRuleAndTheSendingSwitches) {
    open(4);
    struct AddressCase {
        const char* base;
        bool acceptable;
    };
    // The first element names its type so that the list's type can be deduced, and the others can
    // then be bare braces. Plain HTTP passes for localhost but not for another machine on the
    // network, and a user name or a fragment is refused even over HTTPS.
    for (auto [base, acceptable] : {AddressCase{"http://192.168.1.2/v1", false}, {"http://localhost:8080/v1", true},
                                    {"https://user@api.example.com/v1", false}, {"https://api.example.com/v1#part", false},
                                    {"not an address", false}, {"https://api.example.com/v1", true}}) {
        SCOPED_TRACE(base);
        auto* field = find<QLineEdit>("baseUrl");
        field->selectAll();
        typeInto(field, base);
        // The address is stored as typed even when it is not acceptable. The rule shows the
        // warning and holds back the two sending switches instead of rejecting the text.
        EXPECT_EQ(voice.provider().base, base);
        EXPECT_EQ(find<QLabel>("addressWarning")->isHidden(), acceptable);
        EXPECT_EQ(find<QCheckBox>("sendAudio")->isEnabled(), acceptable);
        EXPECT_EQ(find<QCheckBox>("sendText")->isEnabled(), acceptable);
    }
    // Either switch on locks the server settings, the key field included.
    open(4);
    // This click works because the last address in the loop was an acceptable one, which left the
    // switch enabled. Keep such a case at the end of the list.
    find<QCheckBox>("sendText")->click();
    EXPECT_TRUE(voice.provider().sendText);
    EXPECT_FALSE(find<QLineEdit>("apiKey")->isEnabled());
    EXPECT_FALSE(find<QComboBox>("protocol")->isEnabled());
    find<QCheckBox>("sendText")->click();
    EXPECT_TRUE(find<QLineEdit>("apiKey")->isEnabled());
}

TEST_F(VoiceToolsWindow, ProviderPresetsReplaceTheWholeProviderAndClearResetsIt) {
    open(4);
    typeInto(find<QLineEdit>("apiKey"), "sk-1");
    voice.providerKey().flush();
    typeInto(find<QLineEdit>("chatModel"), "-x");
    // The field already held the default "gpt-4o-mini" and typing adds to it, so the result shows
    // that the edit started from the preset.
    EXPECT_EQ(voice.provider().chat, "gpt-4o-mini-x");
    emit find<QComboBox>("protocol")->activated(1);
    auto p = voice.provider();
    EXPECT_TRUE(p.deepgram);
    EXPECT_EQ(p.base, voice::kDeepgramBase);
    EXPECT_EQ(p.speech, "nova-3");
    EXPECT_EQ(p.key, "");
    EXPECT_FALSE(find<QLineEdit>("chatModel"));
    EXPECT_FALSE(find<QCheckBox>("sendText"));
    // Clearing the key is delayed like saving it. Time has to pass on the simulated clock before
    // the stored secret is removed.
    desk.scheduler.advance(500ms);
    EXPECT_FALSE(desk.sim.secrets.holds(voice::kProviderKeyAccount));
    emit find<QComboBox>("protocol")->activated(0);
    EXPECT_EQ(voice.provider(), voice::Provider{});
    EXPECT_TRUE(find<QLineEdit>("chatModel"));

    // Sending right after typing a key stores it at once; clearing forgets it all.
    typeInto(find<QLineEdit>("apiKey"), "sk-2");
    find<QCheckBox>("sendAudio")->click();
    // No flush and no advance come before this check: turning sending on has to store the key
    // itself, so that it is in place before anything is sent.
    EXPECT_EQ(desk.sim.secrets.held(voice::kProviderKeyAccount), "sk-2");
    find("clearProvider")->click();
    EXPECT_EQ(voice.provider(), voice::Provider{});
    // The stored document is removed altogether rather than overwritten with the default values.
    EXPECT_FALSE(desk.defaults.document(voice::kProviderDefaultsKey));
    EXPECT_FALSE(desk.sim.secrets.holds(voice::kProviderKeyAccount));
    EXPECT_FALSE(find<QCheckBox>("sendAudio")->isChecked());
}

TEST_F(VoiceToolsWindow, ReplayShowsStopWhilePlayingUntilItEndsAndClosingStopsIt) {
    keep(true);
    // A dictation's entry, recording added: dated now, so the window's expiry keeps it.
    voice.keepTranscript("hello", 1, "Spoken");
    ASSERT_EQ(voice.history().entries().size(), 1u);
    voice::Entry entry = voice.history().entries()[0];
    // keepTranscript saves no recording, so the entry is taken out and stored again under the same
    // id with samples attached.
    voice.removeEntries({entry.id});
    // Silence is enough, because the simulated playback takes its length from the value set below
    // and not from the samples.
    std::vector<float> samples(1600, 0.f);
    ASSERT_FALSE(voice.history().store(entry, samples));
    desk.sim.playback.length = 2s;
    open(3);
    auto* replay = find("replay");
    ASSERT_TRUE(replay);
    EXPECT_EQ(replay->text(), "Replay");
    replay->click();
    EXPECT_EQ(voice.replay().playingId(), entry.id);
    EXPECT_EQ(replay->text(), "Stop");
    // The recording ends on its own: the row offers it again.
    desk.advance(2s);
    // The end of the recording is noticed without a click, and the same button changes its text
    // back in place.
    EXPECT_FALSE(voice.replay().playingId());
    EXPECT_EQ(replay->text(), "Replay");
    replay->click();
    EXPECT_EQ(replay->text(), "Stop");
    view.reset();
    EXPECT_FALSE(voice.replay().playingId());
    // Two replays were started but just one was stopped, by closing the window. A recording that
    // ends by itself does not count as a stop.
    EXPECT_EQ(desk.sim.playback.stops, 1);
}

// Wraps a result as a JSON-RPC 2.0 response. A client matches responses to requests by id, so the
// fixed ids 1, 2 and 3 below follow the order of its requests: initialize, list the tools, call
// one.
nlohmann::json sheetReply(std::int64_t id, nlohmann::json result) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

// Adds a scripted HTTP server to the window fixture. It is started once for the suite and shared
// by its tests, while the window and library are still new for each one.
struct VoiceToolsActionsSheet : VoiceToolsWindow {
    static void SetUpTestSuite() {
        server = new testing_support::HttpPeer();
        nlohmann::json schema{{"type", "object"}, {"properties", {{"text", {{"type", "string"}}}}}};
        server->reply("sheet initialize", 200, "application/json",
                      sheetReply(1, {{"protocolVersion", "2025-11-25"}}).dump());
        // A notification carries no id and gets no JSON-RPC response, so the answer is a bare 202
        // with an empty body, and the ids skip it.
        server->reply("sheet notifications/initialized", 202, "application/json", "");
        server->reply("sheet tools/list", 200, "application/json",
                      sheetReply(2, {{"tools", nlohmann::json::array({{{"name", "echo"}, {"inputSchema", schema}}})}}).dump());
        server->reply("sheet tools/call", 200, "application/json",
                      sheetReply(3, {{"content", nlohmann::json::array({{{"type", "text"}, {"text", "ran-once"}}})}}).dump());
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    // The same lookup as find(), but starting from a dialog, so a name that also occurs in the
    // window behind it is not picked up.
    template <typename T = QPushButton>
    static T* in(QWidget* sheet, const char* name) {
        QApplication::processEvents();
        return sheet->findChild<T*>(name);
    }
    static inline testing_support::HttpPeer* server = nullptr;
};

TEST_F(VoiceToolsActionsSheet, ListsToolsReviewsTheArgumentsAndRunsOncePerConfirmation) {
    ASSERT_TRUE(server->started());
    keep(true);
    voice.keepTranscript("hello there", 1, "Talk");
    open(3);
    find("actions")->click();
    auto* sheet = view->findChild<QDialog*>("transcriptActions");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->size(), QSize(515, 530));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(in<QWidget>(sheet, "toolGroup")->isHidden());
    typeInto(in<QLineEdit>(sheet, "serverUrl"), "http://192.168.1.2/mcp");
    EXPECT_FALSE(in(sheet, "clearSaved")->isHidden());
    in(sheet, "listTools")->click();
    // The address is refused as soon as the button is pressed. The message is there without
    // running the scheduler.
    EXPECT_EQ(in<QLabel>(sheet, "message")->text(), "Use HTTPS or localhost.");

    std::string url = server->base() + "/sheet/mcp";
    in<QLineEdit>(sheet, "serverUrl")->selectAll();
    typeInto(in<QLineEdit>(sheet, "serverUrl"), QString::fromStdString(url));
    in(sheet, "listTools")->click();
    // The replies are handled as scheduled work, so the sheet shows the tools only after this.
    desk.scheduler.runPending();
    EXPECT_FALSE(in(sheet, "disconnect")->isHidden());
    EXPECT_TRUE(in(sheet, "listTools")->isHidden());
    // The address is locked while connected, so the tool under review cannot end up being sent to
    // another server.
    EXPECT_FALSE(in<QLineEdit>(sheet, "serverUrl")->isEnabled());
    EXPECT_FALSE(in<QWidget>(sheet, "toolGroup")->isHidden());
    EXPECT_EQ(in<QComboBox>(sheet, "tool")->currentText(), "echo");
    EXPECT_TRUE(in(sheet, "draft")->isHidden());  // the provider may not send text

    auto* arguments = in<QPlainTextEdit>(sheet, "arguments");
    arguments->setPlainText("[1");
    // "[1" is not complete JSON, so it cannot be sent for review. Filling in the transcript
    // replaces it with valid arguments and enables the button again.
    EXPECT_FALSE(in(sheet, "review")->isEnabled());
    in(sheet, "useTranscript")->click();
    EXPECT_TRUE(arguments->toPlainText().contains("hello there"));
    EXPECT_TRUE(in(sheet, "review")->isEnabled());

    in(sheet, "review")->click();
    auto* review = sheet->findChild<QDialog*>("toolReview");
    ASSERT_TRUE(review);
    EXPECT_EQ(review->size(), QSize(460, 340));
    EXPECT_EQ(review->findChild<QLabel*>("headline")->text(), QString::fromStdString("Run echo on " + url + "?"));
    review->findChild<QPushButton*>("cancelReview")->click();
    QApplication::processEvents();
    EXPECT_FALSE(sheet->findChild<QDialog*>("toolReview"));
    // Cancelling must run nothing. A hidden message line shows that no result came back.
    EXPECT_TRUE(in<QLabel>(sheet, "message")->isHidden());

    // The cancelled review approved nothing, so a run needs a new one with its own confirmation.
    in(sheet, "review")->click();
    sheet->findChild<QPushButton*>("sendAndRun")->click();
    desk.scheduler.runPending();
    EXPECT_TRUE(in<QLabel>(sheet, "message")->text().contains("ran-once"));
    in(sheet, "disconnect")->click();
    EXPECT_FALSE(in(sheet, "listTools")->isHidden());
    EXPECT_TRUE(in<QLineEdit>(sheet, "serverUrl")->isEnabled());
}

}  // namespace
