/*
 * Watches a folder tree with QFileSystemWatcher: folder watches report names appearing and going,
 * file watches report writes. A folder signal is turned into a path relative to the root and
 * passed on as a folder change, or ends the watch when the root is gone or replaced; a file signal
 * is passed on as a touch and its watch renewed. m_watchedFolders and m_watchedFiles mirror the
 * paths the QFileSystemWatcher holds, so unwatching, a new listing and discardQueuedNotifications
 * can remove or re-add exactly those. initialize must run before any watch is placed, since it
 * creates the watcher.
 */
#include "platform/watcher/portable_watcher_backend.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// How often the root's existence and identity are checked, in milliseconds.
constexpr int kRootCheckMs = 1000;

// Something that tells one folder from another at the same path, where the system offers it.
QByteArray folderIdentity(const QString& path) {
#ifdef Q_OS_UNIX
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return QByteArray();
    // Device and inode number, for example "2049:1234"; a folder moved away and another made at
    // the same path gives a different value.
    return QByteArray::number(qulonglong(status.st_dev)) + ':' +
           QByteArray::number(qulonglong(status.st_ino));
#else
    // Elsewhere only existence can be told: every folder gives the same value.
    return QFileInfo(path).isDir() ? QByteArray("folder") : QByteArray();
#endif
}

} // namespace

PortableWatcherBackend::PortableWatcherBackend(WatcherBackendListener& watcher, const QString& root)
    : DirectoryWatcherBackend(watcher, root) {
    // The root as every signal path is compared against in relativeOf.
    m_rootString = pathOf(QByteArray());
    m_rootCheck.setInterval(kRootCheckMs);
    QObject::connect(&m_rootCheck, &QTimer::timeout, &m_rootCheck, [this] {
        // Covers systems that send no signal when the watched folder is renamed or replaced.
        if (!rootIntact())
            endWatch(WatcherBackendListener::EndReason::FolderGone, QString());
    });
}

PortableWatcherBackend::~PortableWatcherBackend() = default;

bool PortableWatcherBackend::initialize(QString&) {
    createWatcher();
    // Taken once here; rootIntact compares every later identity with it.
    m_rootIdentity = folderIdentity(m_rootString);
    m_rootCheck.start();
    return true;
}

void PortableWatcherBackend::createWatcher() {
    m_watcher = std::make_unique<QFileSystemWatcher>();
    QObject::connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, m_watcher.get(),
                     [this](const QString& path) { onFolderChanged(path); });
    QObject::connect(m_watcher.get(), &QFileSystemWatcher::fileChanged, m_watcher.get(),
                     [this](const QString& path) { onFileChanged(path); });
}

// Clearing both sets keeps a later unwatch or listing from touching paths of the watcher being
// dropped.
void PortableWatcherBackend::stop() {
    DirectoryWatcherBackend::stop();
    m_rootCheck.stop();
    m_watchedFolders.clear();
    m_watchedFiles.clear();
    if (m_watcher) {
        // Its signal may be the one being handled: deleted once that returns.
        m_watcher->disconnect();
        // Released from the unique_ptr so that it is not deleted inside its own signal.
        m_watcher.release()->deleteLater();
    }
}

std::optional<QByteArray> PortableWatcherBackend::relativeOf(const QString& path) const {
    if (path == m_rootString)
        return QByteArray();
    // The number of characters to cut from a path to get the relative part. With root "/a", prefix
    // is 3 and "/a/b/c" gives "b/c"; "/abc/d" starts with "/a" but has 'b' where the '/' must be,
    // so it is refused. With root "/", prefix is 1.
    const qsizetype prefix = m_rootString.size() + (m_rootString.endsWith(u'/') ? 0 : 1);
    if (path.size() <= prefix || !path.startsWith(m_rootString) ||
        (!m_rootString.endsWith(u'/') && path.at(m_rootString.size()) != u'/'))
        return std::nullopt;
    // Converted to the file system's encoding, like every relative path the base class deals with.
    return QFile::encodeName(path.mid(prefix));
}

void PortableWatcherBackend::onFolderChanged(const QString& path) {
    const std::optional<QByteArray> folder = relativeOf(path);
    if (!folder)
        return;
    // A signal on the root itself may mean it was removed or replaced, which ends the watch before
    // any listing.
    if (folder->isEmpty() && !rootIntact()) {
        endWatch(WatcherBackendListener::EndReason::FolderGone, QString());
        return;
    }
    // Handed on so the folder is listed again and compared with what is known.
    folderChanged(*folder);
}

void PortableWatcherBackend::onFileChanged(const QString& path) {
    const std::optional<QByteArray> file = relativeOf(path);
    if (!file)
        return;
    touch(*file);
    // A file replaced under the same name (deleted and created again, or renamed over) is a
    // new file to the system: the watch is renewed so that its writes are seen too.
    m_watcher->removePath(path);
    // Watched again only when a file still stands at the path; a deleted one keeps no watch.
    if (QFileInfo(path).isFile())
        m_watcher->addPath(path);
}

DirectoryWatcherBackend::WatchResult PortableWatcherBackend::watchFolder(const QByteArray& folder,
                                                                         int& watchId) {
    const QString path = pathOf(folder);
    const QFileInfo info(path);
    // Below the root a symbolic link to a folder is treated as gone, so links are never followed;
    // only the root itself may be one.
    if (!info.isDir() || (!folder.isEmpty() && info.isSymLink()))
        return WatchResult::Gone;
    // Renewed: after lost notifications the path may lead to another folder than the watch.
    if (m_watchedFolders.remove(path))
        m_watcher->removePath(path);
    // A refusal from QFileSystemWatcher is reported as LimitReached, the case limitAdvice
    // describes.
    if (!m_watcher->addPath(path))
        return WatchResult::LimitReached;
    m_watchedFolders.insert(path);
    // Watches are told apart by path here, so every folder gets id 0 and unwatchFolder ignores it.
    watchId = 0;
    return WatchResult::Watched;
}

void PortableWatcherBackend::unwatchFolder(const QByteArray& folder, int) {
    const QString path = pathOf(folder);
    if (m_watchedFolders.remove(path))
        m_watcher->removePath(path);
    // The file watches placed for this folder's files go with the folder's own watch.
    const auto files = m_watchedFiles.find(folder);
    if (files == m_watchedFiles.end())
        return;
    QStringList paths;
    for (const QByteArray& name : files->second)
        paths.append(pathOf(join(folder, name)));
    m_watchedFiles.erase(files);
    if (!paths.isEmpty())
        m_watcher->removePaths(paths);
}

DirectoryWatcherBackend::ListResult PortableWatcherBackend::listFolder(const QByteArray& folder,
                                                                       std::vector<Entry>& entries,
                                                                       QString& detail) {
    const QString path = pathOf(folder);
    const QFileInfo info(path);
    if (!info.isDir() || (!folder.isEmpty() && info.isSymLink()))
        return ListResult::Gone;
    if (!info.isReadable()) {
        detail = QStringLiteral("not readable");
        return ListResult::Failed;
    }
    // Hidden and system entries are included, so such files are seen too.
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        const QFileInfo entry = it.fileInfo();
        EntryKind kind = EntryKind::Other;
        // A link counts as a file only when it leads to a file; a link to a folder is skipped, so
        // it is never descended into.
        if (entry.isSymLink())
            kind = entry.isFile() ? EntryKind::File : EntryKind::Other;
        else if (entry.isDir())
            kind = EntryKind::Folder;
        else if (entry.isFile())
            kind = EntryKind::File;
        if (kind != EntryKind::Other)
            entries.push_back(Entry{QFile::encodeName(entry.fileName()), kind});
    }
    return ListResult::Listed;
}

void PortableWatcherBackend::filesListed(const QByteArray& folder,
                                         const std::vector<QByteArray>& files) {
    // operator[] creates an empty set for a folder not seen before; it is erased again below if
    // the listing holds no files.
    QSet<QByteArray>& watched = m_watchedFiles[folder];
    const QSet<QByteArray> listed(files.begin(), files.end());
    QStringList added;
    QStringList removed;
    // Names listed but not yet watched get a watch; watched names missing from the listing lose
    // theirs.
    for (const QByteArray& name : files) {
        if (!watched.contains(name))
            added.append(pathOf(join(folder, name)));
    }
    for (const QByteArray& name : std::as_const(watched)) {
        if (!listed.contains(name))
            removed.append(pathOf(join(folder, name)));
    }
    if (!removed.isEmpty())
        m_watcher->removePaths(removed);
    if (!added.isEmpty())
        m_watcher->addPaths(added);
    // Keeps no empty sets in the map, so discardQueuedNotifications and unwatchFolder only walk
    // folders with watched files.
    if (listed.isEmpty())
        m_watchedFiles.erase(folder);
    else
        watched = listed;
}

bool PortableWatcherBackend::isFile(const QByteArray& relativePath) const {
    return QFileInfo(pathOf(relativePath)).isFile();
}

bool PortableWatcherBackend::rootIntact() const {
    // The identity check tells a replaced root from the one watched, even when a folder stands at
    // the same path.
    return QFileInfo(m_rootString).isDir() && folderIdentity(m_rootString) == m_rootIdentity;
}

QString PortableWatcherBackend::limitAdvice() const {
    return QStringLiteral("Directory watcher: the system refused to watch some folders below "
                          "%1; they are listed every 2 seconds instead.")
        .arg(m_rootString);
}

void PortableWatcherBackend::discardQueuedNotifications() {
    if (!m_watcher)
        return;
    // A new watcher knows nothing of what the old one had queued.
    QStringList paths(m_watchedFolders.begin(), m_watchedFolders.end());
    for (const auto& [folder, names] : m_watchedFiles) {
        for (const QByteArray& name : names)
            paths.append(pathOf(join(folder, name)));
    }
    // The old watcher and what it had queued are dropped when the new one takes its place; every
    // path from both sets is then watched again.
    createWatcher();
    if (!paths.isEmpty())
        m_watcher->addPaths(paths);
}
