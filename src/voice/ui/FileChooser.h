#pragma once
// Where the voice tools window asks for files: real file dialogs, opened without blocking the
// window, or a script in tests.
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace voice::ui {

class FileChooser {
public:
    virtual ~FileChooser() = default;
    // Several audio and video files; `done` is not called when the user cancels.
    virtual void chooseMedia(QWidget* parent, std::function<void(std::vector<std::filesystem::path>)> done) = 0;
    // One file of any kind (the speaker models).
    virtual void chooseFile(QWidget* parent, std::function<void(std::filesystem::path)> done) = 0;
    // One folder (the custom and streaming model folders).
    virtual void chooseFolder(QWidget* parent, std::function<void(std::filesystem::path)> done) = 0;
    // A place to save, proposing `name`.
    virtual void chooseSaveFile(QWidget* parent, const QString& name, std::function<void(std::filesystem::path)> done) = 0;
};

std::unique_ptr<FileChooser> makeDialogFileChooser();

}  // namespace voice::ui
