#pragma once

#include <QByteArray>
#include <QString>
#include <QTimer>

#include <map>
#include <vector>

// What a backend tells the watcher that owns it. Paths are relative to the watched folder, in
// the file system's encoding.
class WatcherBackendListener {
public:
    enum class EndReason { FolderGone, ListingFailed, WatchFailed };

    virtual void touch(const QByteArray& relativePath) = 0;
    virtual void touchKnownUnder(const QByteArray& folder) = 0;
    virtual void folderListed(const QByteArray& folder, const std::vector<QByteArray>& sortedFiles,
                              bool initial) = 0;
    virtual void end(EndReason reason, const QString& detail) = 0;

protected:
    ~WatcherBackendListener() = default;
};

// The half of a directory watcher that talks to the system. This base keeps the folders of the
// tree and how each is watched, and lists them: a folder is always watched before it is listed,
// so a file written meanwhile is caught by one or the other. Subclasses bring the system's
// notifications and turn them into touched paths and appearing or vanishing folders.
class DirectoryWatcherBackend {
public:
    DirectoryWatcherBackend(WatcherBackendListener& watcher, const QString& root);
    virtual ~DirectoryWatcherBackend();
    DirectoryWatcherBackend(const DirectoryWatcherBackend&) = delete;
    DirectoryWatcherBackend& operator=(const DirectoryWatcherBackend&) = delete;

    // Watches and lists the whole tree; the files found become known. Ends the watch when
    // that fails.
    void start();
    // Lists the whole tree again (watching what is not watched); every difference from the
    // known files is touched.
    void rescanAll();
    virtual void discardQueuedNotifications() = 0;
    // Whether the relative path names a regular file now, through symbolic links.
    virtual bool isFile(const QByteArray& relativePath) const = 0;
    // Whether the watched path still leads to the folder the watch started on.
    virtual bool rootIntact() const = 0;
    // The watch is over: releases the system's resources; nothing more happens.
    virtual void stop();

    // The order of the sorted file lists handed to the watcher.
    static bool sortsBefore(QByteArrayView a, QByteArrayView b);
    // A relative path: folder (maybe "") and name.
    static QByteArray join(const QByteArray& folder, QByteArrayView name);

protected:
    enum class EntryKind { File, Folder, Other };
    struct Entry {
        QByteArray name;
        EntryKind kind;
    };
    enum class ListResult { Listed, Gone, Failed };
    enum class WatchResult { Watched, LimitReached, Gone, Failed };

    // Prepares the system's notification; false (with a reason in detail) when refused.
    virtual bool initialize(QString& detail) = 0;
    // Places (or renews) a watch on the folder; watchId identifies it for unwatchFolder.
    virtual WatchResult watchFolder(const QByteArray& folder, int& watchId) = 0;
    virtual void unwatchFolder(const QByteArray& folder, int watchId) = 0;
    // The folder's entries; on failure, detail says why.
    virtual ListResult listFolder(const QByteArray& folder, std::vector<Entry>& entries,
                                  QString& detail) = 0;
    // The files just listed in a folder (sorted), for a backend that watches files too.
    virtual void filesListed(const QByteArray& folder, const std::vector<QByteArray>& files);
    // One debug line for when the system refuses more watches.
    virtual QString limitAdvice() const = 0;

    // For subclasses, as notifications arrive.
    void touch(const QByteArray& relativePath);
    // A subfolder appeared: watched and listed unless already known.
    void folderAppeared(const QByteArray& folder);
    // A folder (and all below it) went away or was moved out: its known files are touched.
    void folderVanished(const QByteArray& folder);
    // Something in the folder changed: list it again and compare.
    void folderChanged(const QByteArray& folder);
    void endWatch(WatcherBackendListener::EndReason reason, const QString& detail);

    bool isStopped() const { return m_stopped; }
    bool hasFolder(const QByteArray& folder) const { return m_folders.count(folder) > 0; }
    const QString& rootPath() const { return m_root; }
    const QByteArray& encodedRoot() const { return m_encodedRoot; }
    // The encoded path of a folder or file, relative path given.
    QByteArray encodedPath(const QByteArray& relativePath) const;
    QString pathOf(const QByteArray& relativePath) const;

private:
    enum class SyncMode {
        // First listing: files found are known, never reported.
        Initial,
        // The folder and everything below it are listed and compared; watches are renewed.
        Recursive,
        // Only this folder is listed and compared; new subfolders are taken in whole.
        Shallow,
    };
    struct FolderState {
        int watchId = -1;
        // Its listing failed and the debug output was told so (once).
        bool unreadable = false;
    };

    void sync(const QByteArray& folder, SyncMode mode);
    bool placeWatch(const QByteArray& folder, bool renew);
    void forgetFolder(const QByteArray& folder);
    std::vector<QByteArray> childrenOf(const QByteArray& folder) const;
    void rescanUnwatched();

    WatcherBackendListener& m_watcher;
    QString m_root;
    QByteArray m_encodedRoot;
    // Every folder of the tree seen so far, by relative path ("" is the watched folder).
    std::map<QByteArray, FolderState> m_folders;
    QTimer m_unwatchedTimer;
    bool m_limitReported = false;
    bool m_started = false;
    bool m_stopped = false;
};
