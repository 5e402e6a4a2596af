/*
 * Walks every file at any depth below the folder and keeps those whose later of modification and
 * status-change time is not before `since`, each with its size and its modification time in
 * milliseconds.
 */
#include "platform/watcher/files_arrived_since.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

QList<ArrivedFile> filesArrivedSince(const QString& folder, const QDateTime& since) {
    QList<ArrivedFile> found;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    // The prefix ends in exactly one '/', so both "a" and "a/" give "a/x" for a file x.
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    while (files.hasNext()) {
        files.next();
        const QFileInfo info = files.fileInfo();
        if (!info.isFile())
            continue;
        const QDateTime modified = info.lastModified();
        const QDateTime changed = info.metadataChangeTime();
        // Where no status-change time is given, only the modification time counts; a file modified
        // at 100 and changed at 200 counts as 200, so with since = 150 it is kept.
        const QDateTime latest = changed.isValid() ? std::max(modified, changed) : modified;
        if (latest < since)
            continue;
        const QString relative = QDir(folder).relativeFilePath(info.filePath());
        found.append({prefix + relative, {info.size(), modified.toMSecsSinceEpoch()}});
    }
    return found;
}
