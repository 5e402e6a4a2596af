#pragma once

#include "platform/watcher/directory_watcher_backend.h"

#include <QSet>
#include <QString>
#include <QTimer>

#include <map>
#include <memory>
#include <optional>

class QFileSystemWatcher;

// Every system: QFileSystemWatcher on each folder of the tree (names appearing and going) and on
// each file (writes, which folder watches do not report on every system). A folder that
// changes is listed again and compared with what is known.
//
// QFileSystemWatcher keeps its paths in lists, so placing many thousands of file watches costs
// time that grows with their square: this backend suits folders of up to some tens of
// thousands of files.
class PortableWatcherBackend final : public DirectoryWatcherBackend {
public:
    PortableWatcherBackend(WatcherBackendListener& watcher, const QString& root);
    ~PortableWatcherBackend() override;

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
    void filesListed(const QByteArray& folder, const std::vector<QByteArray>& files) override;
    QString limitAdvice() const override;

private:
    void createWatcher();
    void onFolderChanged(const QString& path);
    void onFileChanged(const QString& path);
    std::optional<QByteArray> relativeOf(const QString& path) const;

    std::unique_ptr<QFileSystemWatcher> m_watcher;
    QString m_rootString;
    QSet<QString> m_watchedFolders;
    // The files given a watch, per folder.
    std::map<QByteArray, QSet<QByteArray>> m_watchedFiles;
    // Not every system notifies a watched folder that is renamed: its path is checked now and
    // then.
    QTimer m_rootCheck;
    QByteArray m_rootIdentity;
};
