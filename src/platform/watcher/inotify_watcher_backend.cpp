#include "platform/watcher/inotify_watcher_backend.h"

#include "core/debug_output.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a folder's watch listens for: names that appear, change or go, and the folder itself
// going. IN_EXCL_UNLINK: no events for files that are already deleted but still open.
constexpr quint32 kFolderEvents = IN_CREATE | IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_FROM |
                                  IN_MOVED_TO | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF |
                                  IN_ONLYDIR | IN_EXCL_UNLINK;

// Reads per wake-up; a writer faster than we read must not keep the event loop from timers.
constexpr int kMaxReadsPerWakeUp = 16;

QString errorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

bool isGoneError(int error) {
    return error == ENOENT || error == ENOTDIR || error == ELOOP;
}

} // namespace

InotifyWatcherBackend::InotifyWatcherBackend(WatcherBackendListener& watcher, const QString& root,
                                             int watchLimit)
    : DirectoryWatcherBackend(watcher, root)
    , m_watchLimit(watchLimit) {}

InotifyWatcherBackend::~InotifyWatcherBackend() {
    closeInstance();
}

bool InotifyWatcherBackend::initialize(QString& detail) {
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) {
        const int error = errno;
        detail = errorText(error);
        if (error == EMFILE)
            detail += QStringLiteral("; too many inotify instances, raise the limit with "
                                     "sysctl fs.inotify.max_user_instances=1024");
        return false;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                     [this] { readEvents(); });

    struct stat status {};
    if (::stat(encodedRoot().constData(), &status) == 0) {
        m_rootDevice = status.st_dev;
        m_rootInode = status.st_ino;
    }
    return true;
}

void InotifyWatcherBackend::closeInstance() {
    if (m_notifier)
        m_notifier->setEnabled(false);
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_wdFolders.clear();
    m_removedWds.clear();
}

void InotifyWatcherBackend::stop() {
    DirectoryWatcherBackend::stop();
    // The notifier may be the one whose signal is being handled: disabled now, deleted later
    // with this object.
    closeInstance();
}

DirectoryWatcherBackend::WatchResult InotifyWatcherBackend::watchFolder(const QByteArray& folder,
                                                                        int& watchId) {
    // A renewed watch on an inode already watched takes no new one from the system.
    if (m_watchLimit >= 0 && m_wdFolders.size() >= m_watchLimit && m_wdFolders.key(folder, -1) < 0)
        return WatchResult::LimitReached;
    // The watched folder may be reached through a symbolic link the user chose; below it, links
    // are never followed (a link to a folder above would loop).
    const quint32 mask = kFolderEvents | (folder.isEmpty() ? 0 : IN_DONT_FOLLOW);
    const int wd = inotify_add_watch(m_fd, encodedPath(folder).constData(), mask);
    if (wd < 0) {
        const int error = errno;
        if (error == ENOSPC)
            return WatchResult::LimitReached;
        return isGoneError(error) ? WatchResult::Gone : WatchResult::Failed;
    }
    // The same folder (inode) may still be mapped under an older path when it was moved and
    // found by a listing before its move was read: the descriptor now serves the new path.
    m_wdFolders.insert(wd, folder);
    watchId = wd;
    return WatchResult::Watched;
}

void InotifyWatcherBackend::unwatchFolder(const QByteArray& folder, int watchId) {
    const auto it = m_wdFolders.find(watchId);
    if (it == m_wdFolders.end() || it.value() != folder)
        return; // the descriptor serves another path now, or the kernel dropped it
    m_wdFolders.erase(it);
    if (inotify_rm_watch(m_fd, watchId) == 0)
        m_removedWds.insert(watchId);
}

DirectoryWatcherBackend::ListResult InotifyWatcherBackend::listFolder(const QByteArray& folder,
                                                                      std::vector<Entry>& entries,
                                                                      QString& detail) {
    const QByteArray path = encodedPath(folder);
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (folder.isEmpty() ? 0 : O_NOFOLLOW);
    const int fd = ::open(path.constData(), flags);
    DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!dir) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        detail = errorText(error);
        return isGoneError(error) ? ListResult::Gone : ListResult::Failed;
    }
    while (true) {
        errno = 0;
        const dirent* entry = readdir(dir);
        if (!entry)
            break;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        EntryKind kind = EntryKind::Other;
        unsigned char type = entry->d_type;
        struct stat status {};
        if (type == DT_UNKNOWN && fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) == 0)
            type = S_ISDIR(status.st_mode)   ? DT_DIR
                   : S_ISREG(status.st_mode) ? DT_REG
                   : S_ISLNK(status.st_mode) ? DT_LNK
                                             : DT_UNKNOWN;
        if (type == DT_DIR)
            kind = EntryKind::Folder;
        else if (type == DT_REG)
            kind = EntryKind::File;
        else if (type == DT_LNK && fstatat(fd, name, &status, 0) == 0 && S_ISREG(status.st_mode))
            kind = EntryKind::File;
        if (kind != EntryKind::Other)
            entries.push_back(Entry{QByteArray(name), kind});
    }
    const int error = errno;
    closedir(dir);
    if (error != 0) {
        detail = errorText(error);
        return ListResult::Failed;
    }
    return ListResult::Listed;
}

bool InotifyWatcherBackend::isFile(const QByteArray& relativePath) const {
    struct stat status {};
    return ::stat(encodedPath(relativePath).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

bool InotifyWatcherBackend::rootIntact() const {
    struct stat status {};
    return ::stat(encodedRoot().constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_dev == m_rootDevice && status.st_ino == m_rootInode;
}

QString InotifyWatcherBackend::limitAdvice() const {
    return QStringLiteral(
               "Directory watcher: the system's limit of inotify watches is reached, so some "
               "folders below %1 are not watched and are listed every 2 seconds instead. "
               "Raise the limit (fs.inotify.max_user_watches), for example with "
               "'sysctl fs.inotify.max_user_watches=524288', and keep it with a line "
               "'fs.inotify.max_user_watches=524288' in a file under /etc/sysctl.d/.")
        .arg(rootPath());
}

void InotifyWatcherBackend::discardQueuedNotifications() {
    alignas(inotify_event) char buffer[64 * 1024];
    while (m_fd >= 0 && ::read(m_fd, buffer, sizeof buffer) > 0) {
    }
    // Every descriptor removed so far had its IN_IGNORED queued, and it is gone with the rest.
    m_removedWds.clear();
}

void InotifyWatcherBackend::readEvents() {
    alignas(inotify_event) char buffer[64 * 1024];
    bool overflowed = false;
    for (int reads = 0; reads < kMaxReadsPerWakeUp && !isStopped(); ++reads) {
        const ssize_t size = ::read(m_fd, buffer, sizeof buffer);
        if (size < 0 && errno == EINTR)
            continue;
        if (size <= 0)
            break;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= size;) {
            inotify_event header{};
            std::memcpy(&header, buffer + at, sizeof header);
            const char* name = buffer + at + sizeof header;
            at += ssize_t(sizeof header + header.len);
            if (header.mask & IN_Q_OVERFLOW) {
                overflowed = true;
                continue;
            }
            handleEvent(header.wd, header.mask,
                        QByteArrayView(name, qsizetype(strnlen(name, header.len))));
            if (isStopped())
                return;
        }
    }
    if (overflowed) {
        // Events were lost: only a full comparison with the disk can tell what happened.
        debugPrint(QStringLiteral("Directory watcher: the system's event queue overflowed; "
                                  "listing %1 again")
                       .arg(rootPath()));
        rescanAll();
    }
}

void InotifyWatcherBackend::handleEvent(int wd, quint32 mask, QByteArrayView name) {
    if (mask & IN_IGNORED) {
        if (m_removedWds.remove(wd))
            return;
        const auto it = m_wdFolders.find(wd);
        if (it == m_wdFolders.end())
            return;
        // The kernel dropped the watch: its folder is gone (deleted, or its file system
        // unmounted).
        const QByteArray folder = it.value();
        m_wdFolders.erase(it);
        folderVanished(folder);
        return;
    }
    const auto it = m_wdFolders.constFind(wd);
    if (it == m_wdFolders.cend())
        return; // a watch given up here; its last events are of no interest
    const QByteArray folder = it.value();

    if (mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
        if (folder.isEmpty()) {
            folderVanished(folder);
            return;
        }
        // A subfolder moved is reported by its parent (IN_MOVED_FROM), under its old name;
        // one deleted is reported there too, this is only the safety net.
        if (mask & (IN_DELETE_SELF | IN_UNMOUNT))
            folderVanished(folder);
        return;
    }
    if (name.isEmpty())
        return;

    const QByteArray path = join(folder, name);
    if (mask & IN_ISDIR) {
        // Deleted or moved away (maybe only renamed: the new name comes as IN_MOVED_TO and is
        // then taken in like any new folder, so renames need no pairing of the two events).
        if (mask & (IN_DELETE | IN_MOVED_FROM))
            folderVanished(path);
        if (mask & (IN_CREATE | IN_MOVED_TO))
            folderAppeared(path);
        return;
    }
    touch(path);
}
