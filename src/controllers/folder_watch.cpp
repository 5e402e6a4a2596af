#include "controllers/folder_watch.h"

#include "controllers/camera_controller.h"
#include "controllers/record_keeper.h"
#include "controllers/road_sentences.h"
#include "core/async.h"
#include "core/debug_output.h"
#include "core/errors.h"
#include "core/native_path.h"
#include "core/settings.h"
#include "platform/file_digest.h"
#include "platform/watcher/directory_watcher.h"
#include "platform/watcher/files_arrived_since.h"
#include "record/batch_record.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>
#include <QtConcurrent>

namespace {

FolderWatch::Options& optionsInForce() {
    static FolderWatch::Options options;
    return options;
}

// Watches that were left and still finish their photos under way; none outlives the run.
QSet<FolderWatch*>& leavingWatches() {
    static QSet<FolderWatch*> watches;
    return watches;
}

// Files that arrived in the moments before the folder was lost (or before a crash) may not
// have been reported yet: they are looked for too, and the record tells the ones already had.
constexpr std::chrono::seconds arrivalSlack{5};

ModelSelection modelOf(const MyCameraController& controller) {
    return {controller.category, controller.part, controller.mlModel, controller.fishName};
}

// The folder is there to be watched: a folder that can be read and, when it was a file system
// of its own when the watch began (a camera's share), still is one: once unmounted, its path
// shows the empty folder it was mounted on.
bool folderPresent(const QString& folder, bool mountPoint) {
    const QFileInfo info(folder);
    if (!info.isDir() || !info.isReadable())
        return false;
    if (!mountPoint)
        return true;
    const QStorageInfo storage(folder);
    return storage.isValid() && storage.rootPath() == info.canonicalFilePath();
}

QString lostText(DirectoryWatcher::EndReason reason) {
    switch (reason) {
    case DirectoryWatcher::EndReason::FolderGone:
        return QStringLiteral("The folder was deleted, moved or renamed, or its disk went away.");
    case DirectoryWatcher::EndReason::ListingFailed:
        return QStringLiteral("The folder cannot be read.");
    case DirectoryWatcher::EndReason::WatchFailed:
        return QStringLiteral("The system refused to watch the folder.");
    }
    return QStringLiteral("The folder cannot be read.");
}

} // namespace

FolderWatch::Options FolderWatch::defaultOptions() {
    return optionsInForce();
}

void FolderWatch::setDefaultOptions(const Options& options) {
    optionsInForce() = options;
}

FolderWatch::FolderWatch(MyCameraController& controller, RecordKeeper& keeper, QString folder,
                         Options options, QObject* parent)
    : QObject(parent)
    , m_controller(controller)
    , m_keeper(keeper)
    , m_folder(std::move(folder))
    , m_options(options)
    , m_ignored(deploymentSettings().watchIgnore)
    , m_queue([this](QString path) { return attempt(std::move(path)); }, options.limits) {
    m_batch = std::make_unique<BatchSession>(keeper, m_folder, modelOf(controller));
    watchSource();
    start();
}

FolderWatch::FolderWatch(MyCameraController& controller, RecordKeeper& keeper,
                         const BatchSummary& resumed, Options options, QObject* parent)
    : QObject(parent)
    , m_controller(controller)
    , m_keeper(keeper)
    , m_folder(resumed.folder)
    , m_options(options)
    , m_ignored(deploymentSettings().watchIgnore)
    , m_queue([this](QString path) { return attempt(std::move(path)); }, options.limits) {
    m_batch = std::make_unique<BatchSession>(keeper, resumed);
    watchSource();
    m_queue.setNextArrival(m_batch->lastArrival() + 1);
    QDateTime since = resumed.startedAt;
    QList<RecordedOutcome> pending;
    if (BatchRecord* record = keeper.store()) {
        try {
            pending = record->pendingOutcomes(resumed.id);
            const QDateTime last = record->lastActivity(resumed.id);
            if (last.isValid())
                since = std::max(since, last.addSecs(-arrivalSlack.count()));
        } catch (const AppError& error) {
            debugPrint(QStringLiteral("The batch's pending photos cannot be read: ") +
                       error.description());
        }
    }
    m_batch->recordEvent(QLatin1String(RecordedEvent::resumed), QString());
    m_lookForArrivalsSince = since;
    start(pending);
}

FolderWatch::~FolderWatch() {
    leavingWatches().remove(this);
    // Whoever listened may be going too: nothing more is announced.
    m_queue.disconnect(this);
    blockSignals(true);
    if (m_state != State::Ended || m_leaving) {
        m_batch->recordDropped(m_queue.dropAllWithArrivals());
    }
    m_batch->end();
}

// Before any photo is queued: a photo that cannot be read while the folder is gone waits for it.
void FolderWatch::watchSource() {
    const QStorageInfo storage(m_folder);
    m_mountPoint = storage.isValid() && storage.rootPath() != QLatin1String("/") &&
                   storage.rootPath() == QFileInfo(m_folder).canonicalFilePath();
    m_queue.setSourceAvailable([this] { return folderPresent(m_folder, m_mountPoint); });
}

void FolderWatch::start(const QList<RecordedOutcome>& resumed) {
    connect(&m_queue, &PhotoQueue::photoFinished, this, &FolderWatch::onPhotoFinished);
    connect(&m_queue, &PhotoQueue::stateChanged, this, &FolderWatch::changed);
    connect(&m_queue, &PhotoQueue::troubleStarted, this, [this](AnalysisOutcome::Kind kind) {
        say(RoadSentences::serviceTrouble(kind), false);
    });
    connect(&m_queue, &PhotoQueue::troubleEnded, this,
            [this] { say(RoadSentences::serviceBack(), false); });
    connect(&m_queue, &PhotoQueue::signedOut, this, [this] {
        say(RoadSentences::signedOut(), false);
        Q_EMIT signedOut();
    });
    connect(&m_queue, &PhotoQueue::folderLost, this,
            [this] { folderLost(QStringLiteral("The folder's photos cannot be read.")); });
    connect(m_batch.get(), &BatchSession::changed, this, &FolderWatch::changed);
    m_poll.setInterval(m_options.folderPoll);
    connect(&m_poll, &QTimer::timeout, this, &FolderWatch::pollFolder);
    m_leavingGrace.setSingleShot(true);
    connect(&m_leavingGrace, &QTimer::timeout, this, &FolderWatch::finishLeaving);
    startWatcher();
    // Queued only now that their outcomes are heard: one whose file is gone ends at once, and
    // while the folder is away they wait for it.
    for (const RecordedOutcome& photo : resumed) {
        const QString path = QDir(m_folder).filePath(photo.relativePath);
        debugPrint(QStringLiteral("Sent again after an unexpected end: ") +
                   NativePath::readable(path));
        m_queue.addWithArrival(path, static_cast<std::uint64_t>(photo.arrival));
    }
    if (m_state == State::Watching && m_lookForArrivalsSince) {
        spawn(addFilesArrivedSince(*m_lookForArrivalsSince));
        m_lookForArrivalsSince.reset();
    }
}

void FolderWatch::startWatcher() {
    auto watcher = std::make_unique<DirectoryWatcher>(m_folder);
    if (!watcher->isWatching()) {
        // Its end is reported from the event loop; the folder is lost already.
        watcher.release()->deleteLater();
        folderLost(QStringLiteral("The folder is missing or cannot be read."));
        return;
    }
    connect(watcher.get(), &DirectoryWatcher::fileAdded, this, &FolderWatch::add);
    connect(watcher.get(), &DirectoryWatcher::fileModified, this,
            [this](const QString& path) { m_queue.changed(path); });
    connect(watcher.get(), &DirectoryWatcher::fileRemoved, this,
            [this](const QString& path) { m_queue.removed(path); });
    connect(watcher.get(), &DirectoryWatcher::finished, this,
            [this](DirectoryWatcher::EndReason reason) { folderLost(lostText(reason)); });
    m_watcher = std::move(watcher);
}

void FolderWatch::add(const QString& path) {
    if (m_state == State::Ended)
        return;
    const QString relative = QDir(m_folder).relativeFilePath(path);
    if (m_ignored.matches(relative)) {
        debugPrint(QStringLiteral("Not sent, not a photo (a hidden, temporary or system file): ") +
                   NativePath::readable(path));
        return;
    }
    debugPrint(QStringLiteral("New file added: ") + NativePath::readable(path));
    addArrival(path, stampOf(path));
}

void FolderWatch::addArrival(const QString& path, const FileStamp& stamp) {
    const std::uint64_t arrival = m_queue.add(path);
    // A path still on its way counts as a change of it: no new arrival.
    if (arrival != 0)
        m_batch->arrived(arrival, path, stamp);
}

QCoro::Task<AnalysisOutcome> FolderWatch::attempt(QString path) {
    QPointer<FolderWatch> self(this);
    AnalysisOutcome outcome;
    // Reading a whole photo takes a while: never on the interface thread.
    QFuture<FileDigest> reading = QtConcurrent::run(digestFile, path);
    const FileDigest digest = co_await std::move(reading);
    if (!self) {
        outcome.kind = AnalysisOutcome::Kind::Unsent;
        co_return outcome;
    }
    if (!digest.ok) {
        outcome.kind = AnalysisOutcome::Kind::FileUnreadable;
        co_return outcome;
    }
    outcome.file = digest.stamp;
    outcome.sha256 = digest.sha256;
    const QByteArray content = QByteArray::number(digest.stamp.size) + ':' + digest.sha256;
    // A copy of a photo being sent waits for it: its outcome tells whether to send the copy.
    while (self && self->m_sending.contains(content)) {
        QCoro::Task<> pause = QCoro::sleepFor(std::chrono::milliseconds(50));
        co_await std::move(pause);
    }
    if (!self) {
        outcome.kind = AnalysisOutcome::Kind::Unsent;
        co_return outcome;
    }
    if (const std::optional<QString> earlier =
            m_batch->analysedWithContent(digest.stamp.size, digest.sha256)) {
        debugPrint(QStringLiteral("Not sent, already analysed as %1: %2")
                       .arg(NativePath::readable(*earlier), NativePath::readable(path)));
        outcome.kind = AnalysisOutcome::Kind::Duplicate;
        outcome.duplicateOf = *earlier;
        co_return outcome;
    }
    ++m_sending[content];
    QCoro::Task<AnalysisOutcome> analysing = m_controller.analysePhoto(path);
    AnalysisOutcome analysed = co_await std::move(analysing);
    if (self && --self->m_sending[content] <= 0)
        self->m_sending.remove(content);
    analysed.file = digest.stamp;
    analysed.sha256 = digest.sha256;
    co_return analysed;
}

void FolderWatch::onPhotoFinished(const PhotoOutcome& outcome) {
    m_batch->record(outcome);
    if (!outcome.willRetry) {
        // Successes and "nothing detected" are announced by the controller itself.
        const QString sentence = RoadSentences::photoFailed(outcome.outcome.kind);
        if (!sentence.isEmpty())
            say(sentence, true);
    }
    if (outcome.outcome.isSkipped() || (m_latest && m_latest->arrival > outcome.arrival)) {
        Q_EMIT changed();
        return;
    }
    m_latest = outcome;
    Q_EMIT changed();
}

void FolderWatch::clearLatest() {
    m_latest.reset();
    Q_EMIT changed();
}

int FolderWatch::waitingCount() const {
    return m_queue.waitingCount();
}

void FolderWatch::resumeAfterSignIn() {
    m_queue.resume();
}

void FolderWatch::folderLost(const QString& reason) {
    if (m_state != State::Watching)
        return;
    m_state = State::FolderLost;
    m_lostReason = reason;
    m_lostAt = QDateTime::currentDateTimeUtc();
    m_queue.holdForLostFolder();
    if (m_watcher) {
        // Possibly inside one of the watcher's own reports: let it finish before it goes.
        m_watcher->disconnect(this);
        m_watcher.release()->deleteLater();
    }
    debugPrint(QStringLiteral("The watched folder is lost: %1 %2")
                   .arg(NativePath::readable(m_folder), reason));
    say(RoadSentences::folderLost(), false);
    m_batch->recordEvent(QLatin1String(RecordedEvent::folderLost), reason);
    m_poll.start();
    Q_EMIT changed();
}

void FolderWatch::pollFolder() {
    if (m_polling || m_state != State::FolderLost)
        return;
    m_polling = true;
    QPointer<FolderWatch> self(this);
    // A file system that went away may hold a look at it for a long time: not on the
    // interface thread.
    QFuture<bool> looking = QtConcurrent::run(folderPresent, m_folder, m_mountPoint);
    spawn([](QPointer<FolderWatch> watch, QFuture<bool> look) -> QCoro::Task<> {
        const bool present = co_await std::move(look);
        if (!watch)
            co_return;
        watch->m_polling = false;
        if (present && watch->m_state == State::FolderLost)
            watch->folderBack();
    }(self, looking));
}

void FolderWatch::folderBack() {
    startWatcher();
    if (!m_watcher)
        return;
    m_state = State::Watching;
    m_lostReason.clear();
    m_poll.stop();
    m_queue.releaseLostFolder();
    debugPrint(QStringLiteral("The watched folder is back: ") + NativePath::readable(m_folder));
    say(RoadSentences::folderBack(), false);
    m_batch->recordEvent(QLatin1String(RecordedEvent::folderBack), QString());
    QDateTime since = m_lostAt.addSecs(-arrivalSlack.count());
    // Resumed while the folder was away: what arrived while the program did not run too.
    if (m_lookForArrivalsSince) {
        since = std::min(since, *m_lookForArrivalsSince);
        m_lookForArrivalsSince.reset();
    }
    spawn(addFilesArrivedSince(since));
    Q_EMIT changed();
}

QCoro::Task<> FolderWatch::addFilesArrivedSince(QDateTime since) {
    QPointer<FolderWatch> self(this);
    QFuture<QList<ArrivedFile>> listing = QtConcurrent::run(filesArrivedSince, m_folder, since);
    const QList<ArrivedFile> found = co_await std::move(listing);
    if (!self || m_state == State::Ended)
        co_return;
    QHash<QString, FileStamp> known;
    const qint64 batchId = m_batch->batchId();
    if (BatchRecord* record = batchId != 0 ? m_keeper.store() : nullptr) {
        try {
            known = record->fileStamps(batchId);
        } catch (const AppError& error) {
            debugPrint(QStringLiteral("The batch's photos cannot be read: ") + error.description());
        }
    }
    // Photos whose rows still wait to be written count as known too.
    known.insert(m_keeper.unwrittenStamps(m_batch->handle()));
    for (const ArrivedFile& file : found) {
        const QString relative = QDir(m_folder).relativeFilePath(file.path);
        if (m_ignored.matches(relative))
            continue;
        const auto had = known.constFind(relative);
        // The same file as one the batch already had: nothing new.
        if (had != known.constEnd() && *had == file.stamp)
            continue;
        debugPrint(QStringLiteral("New file found: ") + NativePath::readable(file.path));
        addArrival(file.path, file.stamp);
    }
}

void FolderWatch::leave() {
    if (m_leaving || m_state == State::Ended)
        return;
    m_leaving = true;
    m_state = State::Ended;
    m_poll.stop();
    if (m_watcher) {
        m_watcher->disconnect(this);
        m_watcher.release()->deleteLater();
    }
    m_batch->recordDropped(m_queue.dropWaiting());
    leavingWatches().insert(this);
    if (m_queue.pendingCount() == 0) {
        finishLeaving();
        return;
    }
    connect(&m_queue, &PhotoQueue::stateChanged, this, [this] {
        if (m_leaving && m_queue.pendingCount() == 0)
            finishLeaving();
    });
    m_leavingGrace.start(m_options.leavingGrace);
    Q_EMIT changed();
}

void FolderWatch::finishLeaving() {
    if (!m_leaving)
        return;
    m_leaving = false;
    m_leavingGrace.stop();
    m_batch->recordDropped(m_queue.dropAllWithArrivals());
    m_batch->end();
    leavingWatches().remove(this);
    Q_EMIT left();
    if (!parent())
        deleteLater();
}

void FolderWatch::waitForLeaving(std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
    while (!leavingWatches().isEmpty() && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(std::min<qint64>(deadline.remainingTime(), 50), &loop,
                           &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    const QList<FolderWatch*> late = leavingWatches().values();
    for (FolderWatch* watch : late)
        watch->finishLeaving();
}

void FolderWatch::say(const QString& text, bool aboutPhoto) {
    spawn(m_controller.announce(text, aboutPhoto));
}
