#include "gui/desktop_save_file_picker.h"

#include "core/debug_output.h"
#include "core/errors.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

QString startFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

// The first extension the filter offers ("pdf" of "PDF report (*.pdf)"); empty when none.
QString filterExtension(const QString& filter) {
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([^\\s;()*]+)"));
    return pattern.match(filter).captured(1);
}

// Whether the name ends in something that reads as an extension: a dot and up to eight
// letters or digits ("31.05 batch" has none, "report.txt" has one).
bool hasExtension(const QString& fileName) {
    static const QRegularExpression extension(QStringLiteral("\\.[\\p{L}\\p{N}]{1,8}$"));
    return extension.match(fileName).hasMatch();
}

} // namespace

QCoro::Task<std::optional<QString>> DesktopSaveFilePicker::pickSaveFile(QString suggestedName,
                                                                        QString filter) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        throw AppError(QStringLiteral("the save dialog needs a widget application"));

    // Some native dialogs move the current directory to the folder last shown; paths that
    // the rest of the program resolves must not change under it.
    const QString currentDirectory = QDir::currentPath();
    QString chosen =
        QFileDialog::getSaveFileName(QApplication::activeWindow(), QString(),
                                     QDir(startFolder()).filePath(suggestedName), filter);
    if (QDir::currentPath() != currentDirectory && !QDir::setCurrent(currentDirectory))
        debugPrint(QStringLiteral("Could not return to the working folder %1 after the save "
                                  "dialog")
                       .arg(currentDirectory));

    if (chosen.isEmpty())
        co_return std::nullopt;
    // Qt's own dialog keeps a name as typed; without its extension the file would not open by
    // a double click.
    const QString extension = filterExtension(filter);
    if (!extension.isEmpty() && !hasExtension(QFileInfo(chosen).fileName())) {
        if (!chosen.endsWith(u'.'))
            chosen += u'.';
        chosen += extension;
    }
    co_return chosen;
}
