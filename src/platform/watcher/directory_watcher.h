#pragma once

#include "platform/watcher/directory_watcher_backend.h"
#include "platform/watcher/known_files.h"
#include "platform/watcher/pending_paths.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <vector>

// Watches one folder and the whole tree below it, and reports the files that arrive in it, are
// written to, or go away.
//
// Reports come as three signals, fileAdded, fileModified and fileRemoved, each carrying the
// folder's path as it was given, '/', and the file's path inside the folder. They arrive on the
// thread that owns the watcher, one at a time. What a subscriber can rely on:
// - Files at any depth count; a folder is never reported itself. When a folder appears
//   (created, copied or moved in, renamed inside the tree) each file in it that is not known
//   yet is reported as added; when one goes away or is renamed, each known file in it is
//   reported as removed.
// - The files present when the watcher is created are known and are never reported as added.
// - The notifications of one path are gathered until 100 ms pass without another; then the
//   path is reported once, by what the disk holds: added (a file, not known), modified (a file,
//   known), removed (no file, known) or nothing (no file, not known). So a known path is
//   reported as added again only after it was reported removed, and deleting a file and
//   creating it again within 100 ms is one modification.
// - Symbolic links to folders are not followed (no loops); a link to a file counts as a file.
//   Only regular files count: pipes, sockets and devices are left alone.
// - A file whose name is not UTF-8 is reported by a path that keeps its bytes (NativePath):
//   open it with NativePath::openForReading(), show it with NativePath::readable(). The
//   portable backend lists names through Qt, which cannot keep such bytes; it never sees these
//   files (it serves systems whose names are always Unicode).
// - When the watched folder itself is deleted, moved or renamed, or cannot be listed, the
//   watch ends: finished() is emitted once, from the event loop, and nothing more is reported.
class DirectoryWatcher : public QObject, private WatcherBackendListener {
    Q_OBJECT
public:
    enum class Backend {
        // The system's own change notification (inotify on Linux); elsewhere, Portable.
        Native,
        // QFileSystemWatcher on every folder and file, and a re-listing of each folder that
        // changes. Used on Windows and macOS.
        Portable,
    };
    Q_ENUM(Backend)

    // As the backend reports them.
    enum class EndReason {
        // The watched folder was deleted, moved or renamed.
        FolderGone = int(WatcherBackendListener::EndReason::FolderGone),
        // The watched folder could not be listed (missing, not a folder, unreadable).
        ListingFailed = int(WatcherBackendListener::EndReason::ListingFailed),
        // The system refused to watch anything.
        WatchFailed = int(WatcherBackendListener::EndReason::WatchFailed),
    };
    Q_ENUM(EndReason)

    struct Options {
        Backend backend = Backend::Native;
        // For tests: act as though the system refused folder watches beyond this many.
        int watchLimit = -1;
    };

    // Starts at once: when the constructor returns the watch is in place and the tree has been
    // listed, or the watch has already ended (isWatching() is false and finished() follows).
    explicit DirectoryWatcher(const QString& folder, QObject* parent = nullptr);
    DirectoryWatcher(const QString& folder, const Options& options, QObject* parent = nullptr);
    ~DirectoryWatcher() override;

    const QString& folder() const { return m_folder; }
    Backend backend() const { return m_backendKind; }
    bool isWatching() const { return !m_ended; }
    int knownFileCount() const { return m_known.size(); }

    // Lists the whole tree again and treats every difference from the known files as a
    // notification. Done by itself when the system's notification queue overflows.
    void rescan();
    // For tests: drops the notifications that the system has queued and not yet delivered, as
    // an overflowing queue would.
    void discardQueuedNotifications();

Q_SIGNALS:
    void fileAdded(const QString& path);
    void fileModified(const QString& path);
    void fileRemoved(const QString& path);
    void finished(DirectoryWatcher::EndReason reason);

private:
    // What the backend tells the watcher.
    void touch(const QByteArray& relativePath) override;
    void touchKnownUnder(const QByteArray& folder) override;
    void folderListed(const QByteArray& folder, const std::vector<QByteArray>& sortedFiles,
                      bool initial) override;
    void end(WatcherBackendListener::EndReason reason, const QString& detail) override;

    void reportDuePaths();
    void report(const QByteArray& relativePath);
    void scheduleTimer();
    qint64 now() const { return m_clock.elapsed(); }

    QString m_folder;
    QString m_reportPrefix;
    Backend m_backendKind = Backend::Portable;
    std::unique_ptr<DirectoryWatcherBackend> m_backend;
    KnownFiles m_known;
    PendingPaths m_pending;
    QTimer m_timer;
    QElapsedTimer m_clock;
    bool m_reporting = false;
    bool m_ended = false;
};
