#include "gui/desktop_folder_picker.h"

#include "core/debug_output.h"
#include "core/errors.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>

QCoro::Task<std::optional<QString>> DesktopFolderPicker::pickFolder() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        throw AppError(QStringLiteral("the folder dialog needs a widget application"));

    // Some native dialogs move the current directory to the folder last shown; paths that
    // the rest of the program resolves must not change under it.
    const QString currentDirectory = QDir::currentPath();
    const QString chosen = QFileDialog::getExistingDirectory(
        QApplication::activeWindow(), QString(), QString(), QFileDialog::ShowDirsOnly);
    if (QDir::currentPath() != currentDirectory && !QDir::setCurrent(currentDirectory))
        debugPrint(QStringLiteral("Could not return to the working folder %1 after the folder "
                                  "dialog")
                       .arg(currentDirectory));

    if (chosen.isEmpty())
        co_return std::nullopt;
    co_return chosen;
}
