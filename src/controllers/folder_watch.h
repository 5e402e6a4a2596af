#pragma once

#include "controllers/batch_session.h"
#include "controllers/ignored_names.h"
#include "controllers/photo_queue.h"
#include "record/record_entries.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

class DirectoryWatcher;
class MyCameraController;
class RecordKeeper;

// One watch of one folder with one model: the directory watcher, the photos' road through the
// analysis controller, and the batch that keeps every arrival and outcome. The folder-watch
// screen only shows it.
//
// - Each file that arrives below the folder is noted in the record at once (pending), then
//   sent; hidden, temporary and system files (the `watch/ignore` setting) are left alone.
// - A photo whose content (size and SHA-256) was analysed earlier in the batch is not sent
//   again, spoken or counted: moving or copying analysed photos inside the folder costs
//   nothing. It is listed as a duplicate of the earlier one.
// - When the folder goes away (deleted, renamed, its file system unmounted) or cannot be read,
//   the watch says so, by speech and on screen, and the waiting photos stay waiting. The
//   folder's path is looked at every `folderPoll`; when it is back, the watch starts again and
//   the files that arrived in it meanwhile are sent.
// - Resuming a batch that ended unexpectedly sends its pending photos, and the files that
//   arrived in the folder since its last activity and are not in the record.
// - Leaving drops the photos not yet under way (kept as not sent); those under way get a
//   moment to finish, then the batch ends.
class FolderWatch : public QObject {
    Q_OBJECT
public:
    enum class State {
        Watching,
        // The folder is gone or unreadable; waiting for it to come back.
        FolderLost,
        // Left: nothing more is sent.
        Ended,
    };
    Q_ENUM(State)

    struct Options {
        PhotoQueue::Limits limits;
        std::chrono::milliseconds folderPoll{1500};
        // How long photos under way may take to finish after leaving.
        std::chrono::milliseconds leavingGrace{5000};
    };

    // Starts a new batch on `folder` with the controller's model.
    FolderWatch(MyCameraController& controller, RecordKeeper& keeper, QString folder,
                Options options, QObject* parent = nullptr);
    // Goes on with a batch that ended unexpectedly.
    FolderWatch(MyCameraController& controller, RecordKeeper& keeper, const BatchSummary& resumed,
                Options options, QObject* parent = nullptr);
    // Ends at once: whatever has no outcome is kept as not sent, and the batch ends.
    ~FolderWatch() override;

    // A file arrived (reported by the watcher, or handed in by the screen).
    void add(const QString& path);

    State state() const { return m_state; }
    const QString& folder() const { return m_folder; }
    const PhotoQueue& queue() const { return m_queue; }
    PhotoQueue& queue() { return m_queue; }
    BatchSession& batch() { return *m_batch; }
    const BatchSession& batch() const { return *m_batch; }
    // The watcher while the folder is watched; nullptr while it is lost and after leaving.
    DirectoryWatcher* directoryWatcher() const { return m_watcher.get(); }
    // Why the folder was lost, while it is.
    const QString& lostReason() const { return m_lostReason; }

    // The outcome of the photo that arrived last among those that have one. A late outcome
    // of an earlier photo does not replace it; duplicates and replaced files never do.
    const std::optional<PhotoOutcome>& latest() const { return m_latest; }
    // The screen goes back to its idle view.
    void clearLatest();

    // Photos that have no outcome and are not under way (the question on leaving counts them).
    int waitingCount() const;
    // After signing in again: held photos go.
    void resumeAfterSignIn();

    // Stops watching and drops the photos not yet under way (kept as not sent); those under
    // way get the leaving grace to finish (kept as not sent when they do not), then the batch
    // ends and left() is emitted. A watch that is left deletes itself once it is done when it
    // has no parent.
    void leave();
    bool isLeaving() const { return m_leaving; }
    // Waits, at most `limit`, for every watch that is leaving to be done (at the end of the run).
    static void waitForLeaving(std::chrono::milliseconds limit);

    // The options of the watches made from now on; tests shorten the pauses and waits.
    static Options defaultOptions();
    static void setDefaultOptions(const Options& options);

Q_SIGNALS:
    // What the screen shows changed: the latest outcome, the queue's counts, the state.
    void changed();
    // The service no longer accepts the sign-in.
    void signedOut();
    // Leaving is done.
    void left();

private:
    void watchSource();
    // Starts the watch; `resumed` are the pending photos of a resumed batch.
    void start(const QList<RecordedOutcome>& resumed = {});
    void startWatcher();
    void addArrival(const QString& path, const FileStamp& stamp);
    QCoro::Task<AnalysisOutcome> attempt(QString path);
    void onPhotoFinished(const PhotoOutcome& outcome);
    void folderLost(const QString& reason);
    void pollFolder();
    void folderBack();
    QCoro::Task<> addFilesArrivedSince(QDateTime since);
    void finishLeaving();
    void say(const QString& text, bool aboutPhoto);

    MyCameraController& m_controller;
    RecordKeeper& m_keeper;
    const QString m_folder;
    const Options m_options;
    const IgnoredNames m_ignored;
    PhotoQueue m_queue;
    std::unique_ptr<BatchSession> m_batch;
    std::unique_ptr<DirectoryWatcher> m_watcher;
    State m_state = State::Watching;
    QString m_lostReason;
    QDateTime m_lostAt;
    QTimer m_poll;
    bool m_polling = false;
    // The folder was a file system of its own (a mounted share) when the watch began.
    bool m_mountPoint = false;
    std::optional<PhotoOutcome> m_latest;
    // Contents being sent now, by size and digest: a copy waits for the first to finish.
    QHash<QByteArray, int> m_sending;
    bool m_leaving = false;
    QTimer m_leavingGrace;
    // Resumed: files that arrived since then are looked for once the watch is up.
    std::optional<QDateTime> m_lookForArrivalsSince;
};
