#pragma once

#include "controllers/analysis_outcome.h"
#include "platform/photo_completeness.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>

// The final word on one photo, or a failure after which it is held and sent again.
struct PhotoOutcome {
    QString path;
    // Arrival order: a larger number arrived later.
    std::uint64_t arrival = 0;
    QDateTime at;
    AnalysisOutcome outcome;
    // The photo is held and will be sent again.
    bool willRetry = false;
};
Q_DECLARE_METATYPE(PhotoOutcome)

// A photo that left the queue without an outcome, as its caller records it.
struct DroppedPhoto {
    std::uint64_t arrival = 0;
    QString path;
};

// The road of every photo that arrives in a watched folder, from its arrival to its outcome.
//
// - Photos are sent in arrival order, at most `maxInFlight` at a time; the rest wait with only
//   their path held, and a photo's file is opened only when its turn comes. Arrival numbers
//   are given here, or by the caller for photos it resumes from its own record.
// - A photo whose format declares its own end is sent only once complete. An incomplete one
//   waits: each modified report of its path checks it again, and after `incompleteLimit`
//   without a change it is given up as incomplete.
// - A photo that fails for a transient reason (no connection, a broken connection, no answer
//   in time, the service busy) is held and sent again after a pause that starts at
//   `firstBackoff` and doubles up to `longestBackoff` (or as long as the service asks with
//   Retry-After). While the service is in trouble one photo at a time probes it, each time the
//   one tried least recently, so that no single photo decides when the trouble ends.
// - A photo fails alone when it failed before, the service answered another photo since, and
//   the service's last word about other photos is such an answer (never when no connection
//   could be made). It then waits out a pause of its own, doubling like the one above, and the
//   others go on at their pace; its first failure, which cannot be told from an outage, holds
//   them once. After `giveUpAfterFailures` failures in a row (counted from its last failure
//   before that answer), or `giveUpAfter` of failing alone, it is given up (ServiceFailed). An
//   outage, in which nothing is answered, gives up no photo, however long it lasts.
// - A photo refused with 401 (or sent without a stored token) holds it and every later photo
//   until resume() is called after signing in again.
// - While the watched folder is lost (holdForLostFolder(), or a file found unreadable while
//   the source is not available) nothing is sent and no photo is given up as unreadable or
//   incomplete; they all wait for releaseLostFolder().
// - A photo is never in flight twice, and a photo that reached a final outcome is never sent
//   again. A file made again under the name of one in flight is a new photo, sent once the
//   old attempt ends; the old one ends as it ends, or as Replaced if it would go again.
class PhotoQueue : public QObject {
    Q_OBJECT
public:
    using Attempt = std::function<QCoro::Task<AnalysisOutcome>(QString path)>;
    using Check = std::function<PhotoCompleteness(const QString& path)>;
    // Whether the place the photos come from (the watched folder) is there at all.
    using SourceCheck = std::function<bool()>;

    struct Limits {
        int maxInFlight = 4;
        std::chrono::milliseconds firstBackoff{1000};
        std::chrono::milliseconds longestBackoff{30000};
        std::chrono::milliseconds incompleteLimit{30000};
        // A photo failing alone is given up after this many failures in a row...
        int giveUpAfterFailures = 5;
        // ...or after failing alone this long.
        std::chrono::milliseconds giveUpAfter{std::chrono::minutes(10)};
    };

    // Why photos are held, when they are.
    enum class Holding {
        None,
        // The service cannot be reached, does not answer or is busy: sent again after a pause.
        ServiceTrouble,
        // The service no longer accepts the sign-in: sent again after resume().
        SignedOut,
        // The watched folder is gone: sent again after releaseLostFolder().
        FolderLost,
    };
    Q_ENUM(Holding)

    explicit PhotoQueue(Attempt attempt, Limits limits, Check check = checkPhotoCompleteness,
                        QObject* parent = nullptr);
    ~PhotoQueue() override;

    // Consulted before a photo is given up as unreadable; always available unless set.
    void setSourceAvailable(SourceCheck available);

    // A photo arrived; returns its arrival number. A path that is still on its way counts as
    // a change of it instead (and 0 is returned), unless its file was reported removed while
    // it was in flight: then this is a new file and a new photo.
    std::uint64_t add(const QString& path);
    // A photo that the caller numbered earlier (resumed from its record after a crash). Sent
    // in arrival order among all photos; a known path counts as a change, as with add(). A
    // number that is 0 or already held by another photo is replaced by a new one.
    void addWithArrival(const QString& path, std::uint64_t arrival);
    // New arrivals are numbered from `next` on, or above the numbers given so far.
    void setNextArrival(std::uint64_t next);
    // A photo's file was written to (reported after it has been quiet for a moment).
    void changed(const QString& path);
    // A photo's file was reported gone. When it is in flight, a later add() of its path is a
    // new photo; a waiting one finds its file gone when it is checked.
    void removed(const QString& path);
    // After signing in again: held photos go.
    void resume();
    // The watched folder is gone: nothing is sent until releaseLostFolder().
    void holdForLostFolder();
    // The watched folder is back: held photos go.
    void releaseLostFolder();
    // Forgets every photo not analysed yet, in flight or waiting, writing one debug line for
    // each; returns their paths. Outcomes of photos in flight are ignored from then on.
    QStringList dropAll();
    // The same, with each photo's arrival number, in arrival order.
    QList<DroppedPhoto> dropAllWithArrivals();
    // Forgets the photos that are not in flight, writing one debug line for each; returns
    // them in arrival order. Photos in flight go on to their outcomes.
    QList<DroppedPhoto> dropWaiting();

    // Photos that have no final outcome yet, in flight included.
    int pendingCount() const { return static_cast<int>(m_entries.size()); }
    int inFlightCount() const { return m_inFlight; }
    // Photos without a final outcome that are not in flight: queued, held or incomplete.
    int waitingCount() const;
    // Photos waiting for their file to complete.
    int incompleteCount() const;
    Holding holding() const;
    // The kind of trouble the service is in, while holding() is ServiceTrouble.
    std::optional<AnalysisOutcome::Kind> trouble() const { return m_trouble; }
    // When held photos are next sent, while a pause runs.
    std::optional<QDateTime> nextTry() const;

Q_SIGNALS:
    // Each outcome of a photo: final ones, and failures after which it is held.
    void photoFinished(const PhotoOutcome& outcome);
    // The service got into trouble (once per outage), or answered again after it.
    void troubleStarted(AnalysisOutcome::Kind kind);
    void troubleEnded();
    // The service no longer accepts the sign-in; photos are held until resume().
    void signedOut();
    // Photos are held because the watched folder is gone (once per loss).
    void folderLost();
    // Counts, holding or next try changed.
    void stateChanged();

private:
    enum class State { Queued, InFlight, Unsettled };
    struct Entry {
        QString path;
        State state = State::Queued;
        // Runs from the file's last change, while it waits to complete.
        QElapsedTimer quietSince;
        bool changedInFlight = false;
        // The file was reported gone while in flight: a file made again under its name is a
        // new photo.
        bool removedInFlight = false;
        // A new photo of its path arrived while this one was in flight; this attempt is its
        // last.
        bool superseded = false;
        // The attempt that last sent it; 0 before the first. Probes go by it.
        std::uint64_t lastAttempt = 0;
        // Transient failures in a row.
        int failures = 0;
        // Failing alone: since when (on m_clock) and how many failures; unset until another
        // photo is answered after one of its failures.
        std::optional<qint64> aloneSince;
        int aloneFailures = 0;
        std::chrono::milliseconds ownBackoff{0};
        // Its own pause (on m_clock) while it fails alone.
        qint64 notBefore = 0;
    };
    using Entries = std::map<std::uint64_t, Entry>;

    bool makeWayFor(const QString& path);
    std::uint64_t insert(const QString& path, std::uint64_t arrival);
    void pump();
    bool mayStart(const Entry& entry, qint64 now) const;
    Entries::iterator nextInLine(qint64 now);
    Entries::iterator nextProbe(qint64 now);
    void start(Entries::iterator entry);
    QCoro::Task<> run(std::uint64_t arrival, std::uint64_t attempt, QString path);
    void finished(std::uint64_t arrival, std::uint64_t attempt, const QString& path,
                  const AnalysisOutcome& outcome);
    void noteAnswer(std::uint64_t arrival);
    bool failsAlone(std::uint64_t arrival, const Entry& entry,
                    const AnalysisOutcome& outcome) const;
    void noteFailure(std::uint64_t arrival);
    void failedAlone(Entries::iterator entry, const AnalysisOutcome& outcome);
    void failedTransiently(Entries::iterator entry, std::uint64_t attempt,
                           const AnalysisOutcome& outcome, bool alone);
    void endRun(Entries::iterator entry);
    void settle(Entries::iterator entry);
    void giveUpIncomplete();
    void giveUpUnreadable(Entries::iterator entry);
    void scheduleIncompleteCheck();
    void scheduleOwnPause();
    void finish(Entries::iterator entry, const AnalysisOutcome& outcome, bool willRetry);
    void forget(Entries::iterator entry);
    QList<DroppedPhoto> drop(bool inFlightToo);
    void enterTrouble(const AnalysisOutcome& outcome);
    void leaveTrouble();
    void loseFolder(const QString& path);

    Attempt m_attempt;
    Limits m_limits;
    Check m_check;
    SourceCheck m_sourceAvailable;
    Entries m_entries;
    // The newest photo of each path.
    QHash<QString, std::uint64_t> m_byPath;
    // Paths of the attempts out now, dropped photos' included: one attempt per file at a time.
    QSet<QString> m_pathsInFlight;
    // Paths given up as incomplete: a later change of one is a new arrival.
    QSet<QString> m_givenUp;
    std::uint64_t m_nextArrival = 1;
    // Attempts are numbered as they start. Only an answer to an attempt started after the
    // trouble began ends it, and only a failure of one started after it ended starts it again:
    // answers to requests sent before a change of state say nothing about the service now.
    std::uint64_t m_attempts = 0;
    std::uint64_t m_troubleFromAttempt = 0;
    std::uint64_t m_recoveredAtAttempt = 0;
    // The attempt that probes the service while it is in trouble; 0 when none is out.
    std::uint64_t m_probeAttempt = 0;
    // Outcomes are numbered as they come, to tell whether the service's last word about other
    // photos was an answer or a failure.
    std::uint64_t m_outcomes = 0;
    std::uint64_t m_lastAnswer = 0;
    // The latest transient failure and the latest one of a different photo than that.
    std::uint64_t m_lastFailure = 0;
    std::uint64_t m_lastFailureArrival = 0;
    std::uint64_t m_lastFailureOfAnother = 0;
    // Photos that failed and wait for the service to answer another photo.
    std::set<std::uint64_t> m_awaitingOthers;
    int m_inFlight = 0;
    bool m_signedOut = false;
    bool m_folderLost = false;
    std::optional<AnalysisOutcome::Kind> m_trouble;
    std::chrono::milliseconds m_backoff;
    QElapsedTimer m_clock;
    QTimer m_retryTimer;
    QDeadlineTimer m_retryAt;
    QTimer m_incompleteTimer;
    QTimer m_ownPauseTimer;
};
