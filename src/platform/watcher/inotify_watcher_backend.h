#pragma once

#include "platform/watcher/directory_watcher_backend.h"

#include <QHash>
#include <QSet>

#include <memory>
#include <sys/types.h>

class QSocketNotifier;

// Linux: one inotify instance, read through a socket notifier on the event loop, with a watch on
// every folder of the tree. inotify reports events under a watch descriptor plus a name; the
// descriptor is mapped back to its folder here.
class InotifyWatcherBackend final : public DirectoryWatcherBackend {
public:
    // watchLimit >= 0 makes further watches fail as though the system's limit were reached.
    InotifyWatcherBackend(WatcherBackendListener& watcher, const QString& root, int watchLimit);
    ~InotifyWatcherBackend() override;

    void discardQueuedNotifications() override;
    bool isFile(const QByteArray& relativePath) const override;
    bool rootIntact() const override;
    void stop() override;

protected:
    bool initialize(QString& detail) override;
    WatchResult watchFolder(const QByteArray& folder, int& watchId) override;
    void unwatchFolder(const QByteArray& folder, int watchId) override;
    ListResult listFolder(const QByteArray& folder, std::vector<Entry>& entries,
                          QString& detail) override;
    QString limitAdvice() const override;

private:
    void readEvents();
    void handleEvent(int wd, quint32 mask, QByteArrayView name);
    void closeInstance();

    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    // Folder of each live watch descriptor.
    QHash<int, QByteArray> m_wdFolders;
    // Descriptors removed here whose IN_IGNORED is still on its way; the kernel may hand the
    // same number to a new watch meanwhile, and that watch must survive the late IN_IGNORED.
    QSet<int> m_removedWds;
    int m_watchLimit;
    dev_t m_rootDevice = 0;
    ino_t m_rootInode = 0;
};
