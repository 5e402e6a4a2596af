#include "platform/watcher/directory_watcher.h"

#include "core/debug_output.h"
#include "core/native_path.h"
#include "platform/watcher/directory_watcher_backend.h"
#include "platform/watcher/portable_watcher_backend.h"

#ifdef Q_OS_LINUX
#include "platform/watcher/inotify_watcher_backend.h"
#endif

#include <QPointer>

#include <algorithm>

namespace {

// How long a path must stay quiet before it is reported.
constexpr qint64 kQuietMs = 100;
// Reports per round; then the event loop gets a turn (input, repaints) before the next.
constexpr int kReportsPerRound = 256;

QString reportPrefix(const QString& folder) {
    if (folder.endsWith(u'/'))
        return folder;
#ifdef Q_OS_WIN
    if (folder.endsWith(u'\\'))
        return folder;
#endif
    return folder + u'/';
}

std::pair<QByteArray, QByteArrayView> split(const QByteArray& relativePath) {
    const qsizetype slash = relativePath.lastIndexOf('/');
    if (slash < 0)
        return {QByteArray(), QByteArrayView(relativePath)};
    return {relativePath.left(slash), QByteArrayView(relativePath).sliced(slash + 1)};
}

} // namespace

DirectoryWatcher::DirectoryWatcher(const QString& folder, QObject* parent)
    : DirectoryWatcher(folder, Options{}, parent) {}

// Only Linux has a native backend to choose; elsewhere the options go unread.
DirectoryWatcher::DirectoryWatcher(const QString& folder, [[maybe_unused]] const Options& options,
                                   QObject* parent)
    : QObject(parent)
    , m_folder(folder)
    , m_reportPrefix(reportPrefix(folder)) {
    m_clock.start();
    m_timer.setSingleShot(true);
    // The quiet period is what the latency is made of; a coarse timer would add up to 5 %.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &DirectoryWatcher::reportDuePaths);

    WatcherBackendListener& listener = *this;
#ifdef Q_OS_LINUX
    if (options.backend == Backend::Native) {
        m_backend = std::make_unique<InotifyWatcherBackend>(listener, folder, options.watchLimit);
        m_backendKind = Backend::Native;
    }
#endif
    if (!m_backend)
        m_backend = std::make_unique<PortableWatcherBackend>(listener, folder);
    m_backend->start();
}

DirectoryWatcher::~DirectoryWatcher() {
    // The backend may still call back while it shuts down; it must find a stopped watcher.
    m_ended = true;
    m_backend.reset();
}

void DirectoryWatcher::rescan() {
    if (!m_ended)
        m_backend->rescanAll();
}

void DirectoryWatcher::discardQueuedNotifications() {
    if (!m_ended)
        m_backend->discardQueuedNotifications();
}

void DirectoryWatcher::touch(const QByteArray& relativePath) {
    if (m_ended)
        return;
    m_pending.touch(relativePath, now() + kQuietMs);
    if (!m_timer.isActive() && !m_reporting)
        scheduleTimer();
}

void DirectoryWatcher::touchKnownUnder(const QByteArray& folder) {
    if (m_ended)
        return;
    const qint64 deadline = now() + kQuietMs;
    m_known.forEachUnder(folder, [&](const QByteArray& path, QByteArrayView name) {
        m_pending.touch(DirectoryWatcherBackend::join(path, name), deadline);
    });
    if (!m_timer.isActive() && !m_reporting)
        scheduleTimer();
}

void DirectoryWatcher::folderListed(const QByteArray& folder,
                                    const std::vector<QByteArray>& sortedFiles, bool initial) {
    if (m_ended)
        return;
    if (initial) {
        m_known.insertListing(folder, sortedFiles);
        return;
    }
    // Whatever differs from the known files gets the usual quiet period before it is judged.
    for (const QByteArray& name : sortedFiles) {
        if (!m_known.contains(folder, name))
            touch(DirectoryWatcherBackend::join(folder, name));
    }
    if (const CompactNameSet* names = m_known.namesIn(folder)) {
        std::vector<QByteArray> missing;
        names->forEach([&](QByteArrayView name) {
            if (!std::binary_search(sortedFiles.begin(), sortedFiles.end(), name,
                                    DirectoryWatcherBackend::sortsBefore))
                missing.push_back(DirectoryWatcherBackend::join(folder, name));
        });
        for (const QByteArray& path : missing)
            touch(path);
    }
}

void DirectoryWatcher::end(WatcherBackendListener::EndReason backendReason, const QString& detail) {
    const auto reason = static_cast<EndReason>(backendReason);
    if (m_ended)
        return;
    m_ended = true;
    m_timer.stop();
    m_pending.clear();
    m_known.clear();
    m_backend->stop();

    QString why;
    switch (reason) {
    case EndReason::FolderGone:
        why = QStringLiteral("it was deleted, moved or renamed");
        break;
    case EndReason::ListingFailed:
        why = QStringLiteral("it cannot be listed");
        break;
    case EndReason::WatchFailed:
        why = QStringLiteral("the system refused to watch it");
        break;
    }
    if (!detail.isEmpty())
        why += QStringLiteral(" (%1)").arg(detail);
    debugPrint(QStringLiteral("Directory watcher: stopped watching %1: %2").arg(m_folder, why));

    // From the event loop, so that a subscriber may delete the watcher in its handler and the
    // stack that ended the watch (possibly inside the backend) unwinds first.
    QMetaObject::invokeMethod(
        this, [this, reason] { Q_EMIT finished(reason); }, Qt::QueuedConnection);
}

void DirectoryWatcher::scheduleTimer() {
    if (m_ended || m_pending.isEmpty())
        return;
    m_timer.start(int(std::max<qint64>(0, m_pending.firstDeadline() - now())));
}

void DirectoryWatcher::reportDuePaths() {
    // A subscriber that runs a nested event loop (a modal dialog) must not see a second
    // report before its handler returns: the outer round carries on once it does.
    if (m_reporting || m_ended)
        return;
    m_reporting = true;
    const QPointer<DirectoryWatcher> self(this);
    bool rootChecked = false;
    int reported = 0;
    while (!m_ended && reported < kReportsPerRound) {
        const qint64 at = now();
        if (m_pending.isEmpty() || m_pending.firstDeadline() > at)
            break;
        if (!rootChecked) {
            rootChecked = true;
            // The watched path may stop leading to the folder without any notification (a
            // folder above it renamed); reports under that path would then be wrong.
            if (!m_backend->rootIntact()) {
                end(WatcherBackendListener::EndReason::FolderGone, QString());
                break;
            }
        }
        const std::optional<QByteArray> path = m_pending.takeDue(at);
        report(*path);
        if (!self)
            return;
        ++reported;
    }
    m_reporting = false;
    scheduleTimer();
}

void DirectoryWatcher::report(const QByteArray& relativePath) {
    const auto [folder, name] = split(relativePath);
    const bool known = m_known.contains(folder, name);
    const bool exists = m_backend->isFile(relativePath);
    if (exists && !known) {
        m_known.insert(folder, name);
        Q_EMIT fileAdded(m_reportPrefix + NativePath::fromBytes(relativePath));
    } else if (exists) {
        Q_EMIT fileModified(m_reportPrefix + NativePath::fromBytes(relativePath));
    } else if (known) {
        m_known.remove(folder, name);
        Q_EMIT fileRemoved(m_reportPrefix + NativePath::fromBytes(relativePath));
    }
}
