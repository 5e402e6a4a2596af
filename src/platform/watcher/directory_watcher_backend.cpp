/*
 * Keeps m_folders, a sorted map from relative folder path to watch id and unreadable flag. sync is
 * the one routine that watches a folder, lists it, hands its sorted files to the listener and
 * walks its subfolders. start runs sync over the tree in Initial mode and rescanAll in Recursive
 * mode, while the subclass notification hooks run sync or forgetFolder. Folders that could not be
 * watched keep watch id -1, and rescanUnwatched lists them every two seconds. After stop,
 * m_stopped turns every entry point into a no-op, and sync checks it again after each step that
 * can end the watch.
 */
#include "platform/watcher/directory_watcher_backend.h"

#include "core/debug_output.h"

#include <QFile>

#include <algorithm>
#include <string_view>

namespace {

// Folders the system would not watch are listed again this often instead.
constexpr int kUnwatchedRescanMs = 2000;

bool isSeparator(QChar c) {
#ifdef Q_OS_WIN
    return c == u'/' || c == u'\\';
#else
    return c == u'/';
#endif
}

// The folder's path without trailing separators, but "/" (or "C:/") stays whole.
QString withoutTrailingSeparators(QString path) {
    // "/data//" becomes "/data"; "/" stays because of the size check, and on Windows "C:\" stays
    // through the drive test.
    while (path.size() > 1 && isSeparator(path.back())) {
#ifdef Q_OS_WIN
        if (path.size() == 3 && path.at(1) == u':')
            break;
#endif
        path.chop(1);
    }
    return path;
}

} // namespace

DirectoryWatcherBackend::DirectoryWatcherBackend(WatcherBackendListener& watcher,
                                                 const QString& root)
    : m_watcher(watcher)
    , m_root(withoutTrailingSeparators(root))
    , m_encodedRoot(QFile::encodeName(m_root)) {
    m_unwatchedTimer.setInterval(kUnwatchedRescanMs);
    // The timer is the connection's context object, so the connection goes away with the backend
    // that owns the timer.
    QObject::connect(&m_unwatchedTimer, &QTimer::timeout, &m_unwatchedTimer,
                     [this] { rescanUnwatched(); });
}

DirectoryWatcherBackend::~DirectoryWatcherBackend() = default;

void DirectoryWatcherBackend::start() {
    QString detail;
    if (!initialize(detail)) {
        endWatch(WatcherBackendListener::EndReason::WatchFailed, detail);
        return;
    }
    sync(QByteArray(), SyncMode::Initial);
    // Set only after the first sync, so that a root that is gone during start ends the watch as
    // ListingFailed rather than FolderGone.
    m_started = true;
}

void DirectoryWatcherBackend::rescanAll() {
    if (!m_stopped)
        sync(QByteArray(), SyncMode::Recursive);
}

void DirectoryWatcherBackend::stop() {
    m_stopped = true;
    m_unwatchedTimer.stop();
    m_folders.clear();
}

bool DirectoryWatcherBackend::sortsBefore(QByteArrayView a, QByteArrayView b) {
    // string_view compares chars as unsigned, so bytes from 0x80 up sort after ASCII. The sorts in
    // sync and the binary searches in the listener must all use this same order.
    return std::string_view(a.data(), std::size_t(a.size())) <
           std::string_view(b.data(), std::size_t(b.size()));
}

void DirectoryWatcherBackend::filesListed(const QByteArray&, const std::vector<QByteArray>&) {}

void DirectoryWatcherBackend::touch(const QByteArray& relativePath) {
    if (!m_stopped)
        m_watcher.touch(relativePath);
}

void DirectoryWatcherBackend::folderAppeared(const QByteArray& folder) {
    // Already taken in when a listing of its parent found it; a folder that was replaced
    // meanwhile has had its removal handled first, since notifications arrive in order.
    if (!m_stopped && !hasFolder(folder))
        sync(folder, SyncMode::Recursive);
}

void DirectoryWatcherBackend::folderVanished(const QByteArray& folder) {
    if (m_stopped)
        return;
    // The empty relative path is the watched folder itself.
    if (folder.isEmpty()) {
        endWatch(WatcherBackendListener::EndReason::FolderGone, QString());
        return;
    }
    forgetFolder(folder);
}

void DirectoryWatcherBackend::folderChanged(const QByteArray& folder) {
    if (!m_stopped && hasFolder(folder))
        sync(folder, SyncMode::Shallow);
}

void DirectoryWatcherBackend::endWatch(WatcherBackendListener::EndReason reason,
                                       const QString& detail) {
    if (!m_stopped)
        m_watcher.end(reason, detail);
}

// join("", "a") gives "a"; join("x/y", "a") gives "x/y/a".
QByteArray DirectoryWatcherBackend::join(const QByteArray& folder, QByteArrayView name) {
    if (folder.isEmpty())
        return name.toByteArray();
    QByteArray path;
    path.reserve(folder.size() + 1 + name.size());
    path.append(folder).append('/').append(name);
    return path;
}

QByteArray DirectoryWatcherBackend::encodedPath(const QByteArray& relativePath) const {
    if (relativePath.isEmpty())
        return m_encodedRoot;
    QByteArray path = m_encodedRoot;
    // A root of "/" already ends in a slash, so "a" becomes "/a", not "//a".
    if (!path.endsWith('/'))
        path.append('/');
    return path.append(relativePath);
}

QString DirectoryWatcherBackend::pathOf(const QByteArray& relativePath) const {
    return QFile::decodeName(encodedPath(relativePath));
}

bool DirectoryWatcherBackend::placeWatch(const QByteArray& folder, bool renew) {
    // The folder must already be in m_folders, since the iterator is used unchecked; sync inserts
    // it first. Without renew, an existing watch is kept.
    const auto state = m_folders.find(folder);
    const int previous = state->second.watchId;
    if (previous >= 0 && !renew)
        return true;
    int watchId = -1;
    switch (watchFolder(folder, watchId)) {
    case WatchResult::Watched:
        // A renewed watch that came back under a new id releases the old one.
        if (previous >= 0 && previous != watchId)
            unwatchFolder(folder, previous);
        state->second.watchId = watchId;
        return true;
    case WatchResult::LimitReached:
        // The limit advice is printed at most once per backend.
        if (!m_limitReported) {
            m_limitReported = true;
            debugPrint(limitAdvice());
        }
        break;
    case WatchResult::Failed:
    case WatchResult::Gone:
        // Gone: raced with its removal, which the listing that follows will find too.
        break;
    }
    // Not watched: listed again from time to time instead. A watch it had may serve another
    // folder now (the path was replaced while notifications were lost).
    if (previous >= 0)
        unwatchFolder(folder, previous);
    state->second.watchId = -1;
    if (!m_unwatchedTimer.isActive())
        m_unwatchedTimer.start();
    return false;
}

void DirectoryWatcherBackend::sync(const QByteArray& folder, SyncMode mode) {
    if (m_stopped)
        return;
    // No-op when the folder is already known.
    m_folders.try_emplace(folder);
    // Only Recursive renews watches; Initial and Shallow keep an existing one.
    placeWatch(folder, mode == SyncMode::Recursive);
    if (m_stopped)
        return;

    std::vector<Entry> entries;
    QString detail;
    switch (listFolder(folder, entries, detail)) {
    case ListResult::Listed:
        break;
    case ListResult::Gone:
        // A vanished subfolder is forgotten, which touches every known file under it.
        if (folder.isEmpty())
            endWatch(m_started ? WatcherBackendListener::EndReason::FolderGone
                               : WatcherBackendListener::EndReason::ListingFailed,
                     detail);
        else
            forgetFolder(folder);
        return;
    case ListResult::Failed:
        if (folder.isEmpty()) {
            endWatch(WatcherBackendListener::EndReason::ListingFailed, detail);
        } else if (const auto it = m_folders.find(folder);
                   it != m_folders.end() && !it->second.unreadable) {
            // One unreadable subfolder (a system folder on a removable drive, say) should not
            // end the watch of everything else; what can be seen is still reported. Said once,
            // though it is tried again whenever its turn comes.
            it->second.unreadable = true;
            debugPrint(QStringLiteral("Directory watcher: cannot list %1 (%2); files in it are "
                                      "reported only as they change")
                           .arg(pathOf(folder), detail));
        }
        return;
    }
    // Clearing the flag lets a later failure of this folder be printed again.
    if (const auto it = m_folders.find(folder); it != m_folders.end())
        it->second.unreadable = false;

    std::vector<QByteArray> files;
    std::vector<QByteArray> subfolders;
    for (Entry& entry : entries) {
        if (entry.kind == EntryKind::File)
            files.push_back(std::move(entry.name));
        else if (entry.kind == EntryKind::Folder)
            subfolders.push_back(std::move(entry.name));
    }
    // The listing buffers are released before recursing, which can go deep in a large tree.
    entries = {};
    std::sort(files.begin(), files.end(), sortsBefore);
    std::sort(subfolders.begin(), subfolders.end(), sortsBefore);

    filesListed(folder, files);
    m_watcher.folderListed(folder, files, mode == SyncMode::Initial);
    files = {};

    for (const QByteArray& name : subfolders) {
        const QByteArray child = join(folder, name);
        // Shallow skips subfolders already known, while new ones are taken in whole as Recursive.
        // Initial passes Initial down.
        if (mode == SyncMode::Shallow && hasFolder(child))
            continue;
        sync(child, mode == SyncMode::Initial ? SyncMode::Initial : SyncMode::Recursive);
        if (m_stopped)
            return;
    }

    // Known subfolders missing from this listing are dropped. If listing "a" finds only "b" while
    // m_folders holds "a/b" and "a/c", then "a/c" and everything under it is forgotten.
    for (const QByteArray& child : childrenOf(folder)) {
        const QByteArrayView name =
            QByteArrayView(child).sliced(folder.isEmpty() ? 0 : folder.size() + 1);
        if (!std::binary_search(subfolders.begin(), subfolders.end(), name, sortsBefore))
            forgetFolder(child);
    }
}

std::vector<QByteArray> DirectoryWatcherBackend::childrenOf(const QByteArray& folder) const {
    std::vector<QByteArray> children;
    const QByteArray prefix = folder.isEmpty() ? QByteArray() : folder + '/';
    // The map is sorted, so every path under the prefix is contiguous. The root's own "" entry and
    // deeper paths containing another '/' are skipped.
    for (auto it = m_folders.lower_bound(prefix);
         it != m_folders.end() && it->first.startsWith(prefix); ++it) {
        if (!it->first.isEmpty() && it->first.indexOf('/', prefix.size()) < 0)
            children.push_back(it->first);
    }
    return children;
}

void DirectoryWatcherBackend::forgetFolder(const QByteArray& folder) {
    std::vector<std::pair<QByteArray, int>> gone;
    if (const auto it = m_folders.find(folder); it != m_folders.end()) {
        gone.emplace_back(it->first, it->second.watchId);
        m_folders.erase(it);
    }
    // The trailing slash keeps "ab" from matching when "a" is forgotten.
    const QByteArray prefix = folder + '/';
    auto it = m_folders.lower_bound(prefix);
    while (it != m_folders.end() && it->first.startsWith(prefix)) {
        gone.emplace_back(it->first, it->second.watchId);
        it = m_folders.erase(it);
    }
    // Watches are released only after the map entries are gone.
    for (const auto& [path, watchId] : gone) {
        if (watchId >= 0)
            unwatchFolder(path, watchId);
    }
    // Every known file under the folder goes through the quiet period and is then judged by what
    // the disk holds.
    m_watcher.touchKnownUnder(folder);
}

void DirectoryWatcherBackend::rescanUnwatched() {
    // Paths are collected first because sync can add and erase map entries while this runs.
    std::vector<QByteArray> unwatched;
    for (const auto& [path, state] : m_folders) {
        if (state.watchId < 0)
            unwatched.push_back(path);
    }
    if (unwatched.empty()) {
        m_unwatchedTimer.stop();
        return;
    }
    for (const QByteArray& folder : unwatched) {
        const auto it = m_folders.find(folder);
        // An earlier sync in this loop may have forgotten the folder or watched it already.
        if (it != m_folders.end() && it->second.watchId < 0)
            sync(folder, SyncMode::Shallow);
        if (m_stopped)
            return;
    }
}
