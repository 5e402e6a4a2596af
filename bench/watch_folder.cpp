// watch-folder [--portable] FOLDER
//
// The directory watcher on the command line, for bench/watch.sh and for trying it by hand.
// Writes "watching FOLDER" on standard error once the watch is in place, then one line per
// report on standard output, flushed at once: "added <path>", "modified <path>" or
// "removed <path>". Runs until interrupted, or until the watch ends (exit status 1). Debug
// output goes to standard error, so standard output holds reports only.

#include "core/debug_output.h"
#include "platform/watcher/directory_watcher.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaEnum>

#include <cstdio>

namespace {

void printLine(std::FILE* stream, const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

void printReport(const char* kind, const QString& path) {
    printLine(stdout, QByteArray(kind) + ' ' + QFile::encodeName(path));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    DirectoryWatcher::Options options;
    if (!arguments.isEmpty() && arguments.first() == QStringLiteral("--portable")) {
        options.backend = DirectoryWatcher::Backend::Portable;
        arguments.removeFirst();
    }
    if (arguments.size() != 1) {
        printLine(stderr, "usage: watch-folder [--portable] FOLDER");
        return 2;
    }
    const DebugCapture toStandardError(
        [](const QString& message) { printLine(stderr, message.toLocal8Bit()); });

    DirectoryWatcher watcher(arguments.first(), options);
    QObject::connect(&watcher, &DirectoryWatcher::fileAdded, &app,
                     [](const QString& path) { printReport("added", path); });
    QObject::connect(&watcher, &DirectoryWatcher::fileModified, &app,
                     [](const QString& path) { printReport("modified", path); });
    QObject::connect(&watcher, &DirectoryWatcher::fileRemoved, &app,
                     [](const QString& path) { printReport("removed", path); });
    QObject::connect(
        &watcher, &DirectoryWatcher::finished, &app, [](DirectoryWatcher::EndReason reason) {
            printLine(stderr, QByteArray("finished: ") +
                                  QMetaEnum::fromType<DirectoryWatcher::EndReason>().valueToKey(
                                      int(reason)));
            QCoreApplication::exit(1);
        });
    if (watcher.isWatching())
        printLine(stderr, "watching " + QFile::encodeName(watcher.folder()));
    return QCoreApplication::exec();
}
