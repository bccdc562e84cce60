/*
 * Asks the user for files through Qt's own dialogs without holding up the caller. Each method gets
 * a dialog from makeDialog, connects its selection signal to `done`, shows it and returns at once,
 * so the answer arrives later from the event loop. A cancelled dialog emits no selection, and
 * `done` is then not run. The chooser itself keeps no state: a dialog is a child of `parent` and
 * holds its own callback.
 */
#include "voice/ui/FileChooser.h"

#include <QFileDialog>

namespace voice::ui {

namespace {

class DialogFileChooser final : public FileChooser {
public:
    void chooseMedia(QWidget* parent, std::function<void(std::vector<std::filesystem::path>)> done) override {
        auto* dialog = makeDialog(parent, QFileDialog::ExistingFiles, QFileDialog::AcceptOpen);
        dialog->setMimeTypeFilters({"audio/*", "video/*", "video/mp4", "video/quicktime", "application/octet-stream"});
        // filesSelected brings the whole choice in one call, where fileSelected, used for the
        // single choices below, brings one path. The dialog is also the context of the connection,
        // so the callback lives no longer than the dialog does.
        QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [done = std::move(done)](const QStringList& files) {
            std::vector<std::filesystem::path> paths;
            for (auto& f : files) paths.emplace_back(f.toStdString());
            done(std::move(paths));
        });
        dialog->show();
    }
    void chooseFile(QWidget* parent, std::function<void(std::filesystem::path)> done) override {
        auto* dialog = makeDialog(parent, QFileDialog::ExistingFile, QFileDialog::AcceptOpen);
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                         [done = std::move(done)](const QString& file) { done(file.toStdString()); });
        dialog->show();
    }
    void chooseFolder(QWidget* parent, std::function<void(std::filesystem::path)> done) override {
        auto* dialog = makeDialog(parent, QFileDialog::Directory, QFileDialog::AcceptOpen);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                         [done = std::move(done)](const QString& folder) { done(folder.toStdString()); });
        dialog->show();
    }
    void chooseSaveFile(QWidget* parent, const QString& name, std::function<void(std::filesystem::path)> done) override {
        auto* dialog = makeDialog(parent, QFileDialog::AnyFile, QFileDialog::AcceptSave);
        dialog->selectFile(name);
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                         [done = std::move(done)](const QString& file) { done(file.toStdString()); });
        dialog->show();
    }

private:
    // A free-standing dialog (not modal to the window), deleted once it closes.
    static QFileDialog* makeDialog(QWidget* parent, QFileDialog::FileMode mode, QFileDialog::AcceptMode accept) {
        auto* dialog = new QFileDialog(parent);
        dialog->setWindowModality(Qt::NonModal);
        dialog->setFileMode(mode);
        dialog->setAcceptMode(accept);
        // Nothing keeps a pointer to the dialog, so without this attribute a closed one would stay
        // in memory until `parent` goes.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        return dialog;
    }
};

}  // namespace

std::unique_ptr<FileChooser> makeDialogFileChooser() { return std::make_unique<DialogFileChooser>(); }

}  // namespace voice::ui
