// The shelf panel shows the shelf's state, takes dropped URI lists and refuses its own rows.
#include <gtest/gtest.h>

#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>
#include <filesystem>
#include <fstream>

#include "base/ManualScheduler.h"
#include "base/Paths.h"
#include "settings/ToolSettings.h"
#include "support/QtTestApp.h"
#include "tools/ui/ShelfView.h"

namespace tools {
namespace {

namespace fs = std::filesystem;

// Builds a real shelf and its panel over a temporary folder, then checks them through the panel's
// own label and button texts. Tests put files on the shelf either by sending Qt drag events to the
// panel or by calling the shelf directly, and then compare the shelf's paths with what the widgets
// show. The scheduler, defaults and queue are declared ahead of the shelf that is handed them, so
// they outlive it. The view comes last and is a pointer because it can be built only once the Qt
// application exists.
struct ShelfPanelRig {
    base::ManualScheduler scheduler;
    base::Defaults defaults;
    base::SerialQueue queue{kShelfQueueName, base::SerialQueue::Mode::Inline};
    fs::path root = base::makePrivateTempDirectory("shelf-view");
    FileShelf shelf{FileShelfNeeds{.scheduler = scheduler, .defaults = defaults, .queue = &queue}, false};
    std::unique_ptr<ui::ShelfView> view;
    ShelfPanelRig() {
        testing_support::qtApp();
        view = std::make_unique<ui::ShelfView>(shelf);
    }
    ~ShelfPanelRig() {
        view.reset();
        // The error code overload keeps a failed cleanup from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::string file(const std::string& name) {
        // The temporary stream closes at the end of this statement, so the file is complete on
        // disk before its path is returned.
        std::ofstream(root / name) << name;
        return (root / name).string();
    }
    // Returns the whole text of the first label that starts with the prefix, or an empty string
    // when none does.
    QString text(const QString& name) {
        for (auto* l : view->findChildren<QLabel*>())
            if (l->text().startsWith(name)) return l->text();
        return {};
    }
    QPushButton* button(const QString& prefix) {
        for (auto* b : view->findChildren<QPushButton*>())
            if (b->text().startsWith(prefix)) return b;
        return nullptr;
    }
    void drop(const QByteArray& list, Qt::DropActions actions = Qt::CopyAction) {
        QMimeData data;
        data.setData("text/uri-list", list);
        QDragEnterEvent enter(QPoint(10, 10), actions, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &enter);
        // Qt delivers no drop to a widget that refused the enter, so a refusal ends the sequence
        // here.
        if (!enter.isAccepted()) return;
        QDropEvent drop(QPointF(10, 10), actions, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &drop);
    }
};

TEST(ShelfView, ADroppedListAddsItsLocalFilesOnly) {
    ShelfPanelRig p;
    EXPECT_EQ(p.text("Ready"), "Ready for drops");
    ASSERT_TRUE(p.button("Clear"));
    EXPECT_FALSE(p.button("Clear")->isEnabled());
    EXPECT_FALSE(p.button("Remove missing")->isVisible());
    auto a = p.file("a b.txt"), b = p.file("b");
    // Of the five lines, the comment, the web address and the file on another host must be
    // skipped, which leaves a and b in list order.
    p.drop(QByteArray::fromStdString("# from a file manager\r\n" + uriOfPath(a) +
                                     "\r\nhttp://example.org/x\r\nfile://remote/etc/passwd\r\n" + uriOfPath(b) +
                                     "\r\n"));
    EXPECT_EQ(p.shelf.files().paths(), (std::vector<std::string>{a, b}));
    EXPECT_FALSE(p.shelf.targeted());
    EXPECT_EQ(p.text("2 items"), "2 items");
    EXPECT_TRUE(p.button("Clear")->isEnabled());
    EXPECT_EQ(p.text("Drag all"), "Drag all (2)");
    EXPECT_EQ(p.view->list()->count(), 2);
}

TEST(ShelfView, MissingFilesAndAutoClearShow) {
    ShelfPanelRig p;
    auto a = p.file("a"), b = p.file("b");
    p.shelf.didDropFiles({uriOfPath(a), uriOfPath(b)});
    // Deleted only after it was shelved, so one of the two entries is missing and one can still be
    // dragged.
    fs::remove(a);
    p.shelf.open();  // checks availability
    p.scheduler.runPending();
    EXPECT_EQ(p.button("Remove missing")->text(), "Remove missing (1)");
    EXPECT_EQ(p.text("Drag all"), "Drag all (1)");
    auto* toggle = p.view->findChild<QToolButton*>();
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->text(), "Auto-clear");
    toggle->click();
    EXPECT_EQ(toggle->text(), "Keep files");
    EXPECT_FALSE(p.defaults.get(settings::kShelfAutoClear));
}

TEST(ShelfView, DragsOutCarryAUriListAndDropsWithoutAnOperationAreRefused) {
    ShelfPanelRig p;
    auto a = p.file("a");
    p.shelf.didDropFiles({uriOfPath(a)});
    auto* mime = ui::shelfMimeData({a});
    EXPECT_EQ(mime->data("text/uri-list").toStdString(), uriOfPath(a) + "\r\n");
    // No QDrag takes this object over, so the test frees it.
    delete mime;
    // A drag that offers neither copy, move nor link is refused.
    p.drop(QByteArray::fromStdString(uriOfPath(p.file("b"))), Qt::IgnoreAction);
    // The second file exists and has a valid URI, so only the refused drag keeps the count at 1.
    EXPECT_EQ(p.shelf.files().size(), 1u);
}

}  // namespace
}  // namespace tools
