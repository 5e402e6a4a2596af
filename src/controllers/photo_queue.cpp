#include "controllers/photo_queue.h"

#include "core/async.h"
#include "core/debug_output.h"
#include "core/native_path.h"

#include <QPointer>

#include <algorithm>
#include <climits>
#include <utility>

PhotoQueue::PhotoQueue(Attempt attempt, Limits limits, Check check, QObject* parent)
    : QObject(parent)
    , m_attempt(std::move(attempt))
    , m_limits(limits)
    , m_check(std::move(check))
    , m_sourceAvailable([] { return true; })
    , m_backoff(limits.firstBackoff) {
    m_clock.start();
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] {
        pump();
        Q_EMIT stateChanged();
    });
    m_incompleteTimer.setSingleShot(true);
    connect(&m_incompleteTimer, &QTimer::timeout, this, &PhotoQueue::giveUpIncomplete);
    m_ownPauseTimer.setSingleShot(true);
    connect(&m_ownPauseTimer, &QTimer::timeout, this, [this] {
        pump();
        scheduleOwnPause();
        Q_EMIT stateChanged();
    });
}

PhotoQueue::~PhotoQueue() = default;

void PhotoQueue::setSourceAvailable(SourceCheck available) {
    if (available)
        m_sourceAvailable = std::move(available);
    else
        m_sourceAvailable = [] { return true; };
}

int PhotoQueue::waitingCount() const {
    return static_cast<int>(std::count_if(m_entries.begin(), m_entries.end(), [](const auto& e) {
        return e.second.state != State::InFlight;
    }));
}

int PhotoQueue::incompleteCount() const {
    return static_cast<int>(std::count_if(m_entries.begin(), m_entries.end(), [](const auto& e) {
        return e.second.state == State::Unsettled;
    }));
}

PhotoQueue::Holding PhotoQueue::holding() const {
    if (m_folderLost)
        return Holding::FolderLost;
    if (m_signedOut)
        return Holding::SignedOut;
    if (m_trouble)
        return Holding::ServiceTrouble;
    return Holding::None;
}

std::optional<QDateTime> PhotoQueue::nextTry() const {
    if (!m_retryTimer.isActive())
        return std::nullopt;
    return QDateTime::currentDateTime().addMSecs(m_retryAt.remainingTime());
}

std::uint64_t PhotoQueue::add(const QString& path) {
    if (!makeWayFor(path)) {
        changed(path);
        return 0;
    }
    return insert(path, m_nextArrival++);
}

void PhotoQueue::addWithArrival(const QString& path, std::uint64_t arrival) {
    if (arrival == 0 || m_entries.count(arrival) != 0) {
        add(path);
        return;
    }
    if (!makeWayFor(path)) {
        changed(path);
        return;
    }
    m_nextArrival = std::max(m_nextArrival, arrival + 1);
    insert(path, arrival);
}

// Whether an arrival of `path` is a new photo: an unknown path, or one whose file was deleted
// and made again while its photo was out (that photo's attempt is then its last).
bool PhotoQueue::makeWayFor(const QString& path) {
    const auto known = m_byPath.constFind(path);
    if (known == m_byPath.constEnd())
        return true;
    Entry& entry = m_entries.at(*known);
    if (entry.state != State::InFlight || !entry.removedInFlight)
        return false;
    entry.superseded = true;
    return true;
}

void PhotoQueue::setNextArrival(std::uint64_t next) {
    m_nextArrival = std::max(m_nextArrival, next);
}

std::uint64_t PhotoQueue::insert(const QString& path, std::uint64_t arrival) {
    m_givenUp.remove(path);
    Entry entry;
    entry.path = path;
    entry.ownBackoff = m_limits.firstBackoff;
    m_entries.emplace(arrival, std::move(entry));
    m_byPath.insert(path, arrival);
    pump();
    Q_EMIT stateChanged();
    return arrival;
}

void PhotoQueue::changed(const QString& path) {
    const auto known = m_byPath.constFind(path);
    if (known == m_byPath.constEnd()) {
        // A photo given up as incomplete that is written to after all has arrived at last.
        if (m_givenUp.contains(path))
            add(path);
        // Otherwise it was analysed already: it is never sent again.
        return;
    }
    const auto entry = m_entries.find(*known);
    switch (entry->second.state) {
    case State::Queued:
        // Checked when its turn comes.
        break;
    case State::InFlight:
        entry->second.changedInFlight = true;
        break;
    case State::Unsettled:
        entry->second.quietSince.start();
        settle(entry);
        pump();
        Q_EMIT stateChanged();
        break;
    }
}

void PhotoQueue::removed(const QString& path) {
    const auto known = m_byPath.constFind(path);
    if (known == m_byPath.constEnd())
        return;
    // A photo not in flight finds its file gone when it is checked next, as it would anyway.
    Entry& entry = m_entries.at(*known);
    if (entry.state == State::InFlight)
        entry.removedInFlight = true;
}

// Sends what may go: in arrival order, up to the limit; one probe at a time while the service
// is in trouble; nothing while a pause runs, the sign-in is refused or the folder is gone.
void PhotoQueue::pump() {
    // While the service is in trouble one probe at a time, whatever is still out from before.
    while (!m_folderLost && !m_signedOut && !m_retryTimer.isActive() &&
           m_inFlight < m_limits.maxInFlight && !(m_trouble && m_probeAttempt != 0)) {
        const qint64 now = m_clock.elapsed();
        const auto current = m_trouble ? nextProbe(now) : nextInLine(now);
        if (current == m_entries.end())
            break;
        switch (m_check(current->second.path)) {
        case PhotoCompleteness::Incomplete:
            current->second.state = State::Unsettled;
            current->second.quietSince.start();
            scheduleIncompleteCheck();
            break;
        case PhotoCompleteness::Unreadable:
            giveUpUnreadable(current);
            break;
        case PhotoCompleteness::Complete:
        case PhotoCompleteness::NotSelfDelimiting:
            start(current);
            break;
        }
    }
}

// Queued, not in its own pause, and no attempt out for its file (an older photo of its path).
bool PhotoQueue::mayStart(const Entry& entry, qint64 now) const {
    return entry.state == State::Queued && entry.notBefore <= now &&
           !m_pathsInFlight.contains(entry.path);
}

PhotoQueue::Entries::iterator PhotoQueue::nextInLine(qint64 now) {
    return std::find_if(m_entries.begin(), m_entries.end(),
                        [this, now](const auto& e) { return mayStart(e.second, now); });
}

// The probe is the photo tried least recently (never tried first, then in arrival order): a
// photo that the service fails on every time cannot keep the others from showing that it is
// back.
PhotoQueue::Entries::iterator PhotoQueue::nextProbe(qint64 now) {
    auto best = m_entries.end();
    for (auto entry = m_entries.begin(); entry != m_entries.end(); ++entry) {
        if (mayStart(entry->second, now) &&
            (best == m_entries.end() || entry->second.lastAttempt < best->second.lastAttempt))
            best = entry;
    }
    return best;
}

void PhotoQueue::start(Entries::iterator entry) {
    entry->second.state = State::InFlight;
    entry->second.changedInFlight = false;
    entry->second.removedInFlight = false;
    ++m_inFlight;
    ++m_attempts;
    entry->second.lastAttempt = m_attempts;
    m_pathsInFlight.insert(entry->second.path);
    if (m_trouble)
        m_probeAttempt = m_attempts;
    spawn(run(entry->first, m_attempts, entry->second.path));
}

QCoro::Task<> PhotoQueue::run(std::uint64_t arrival, std::uint64_t attempt, QString path) {
    QPointer<PhotoQueue> self(this);
    QCoro::Task<AnalysisOutcome> trying = m_attempt(path);
    const AnalysisOutcome outcome = co_await std::move(trying);
    if (self)
        self->finished(arrival, attempt, path, outcome);
}

void PhotoQueue::finished(std::uint64_t arrival, std::uint64_t attempt, const QString& path,
                          const AnalysisOutcome& outcome) {
    --m_inFlight;
    m_pathsInFlight.remove(path);
    if (attempt == m_probeAttempt)
        m_probeAttempt = 0;
    const auto entry = m_entries.find(arrival);
    if (entry == m_entries.end()) {
        // Dropped while it was in flight.
        pump();
        return;
    }
    using Kind = AnalysisOutcome::Kind;
    ++m_outcomes;
    const bool alone = outcome.isTransient() && failsAlone(arrival, entry->second, outcome);
    // A status that is no sign of trouble means the service is there and answering.
    if (outcome.statusCode > 0 && !outcome.isTransient()) {
        noteAnswer(arrival);
        if (!m_trouble || attempt > m_troubleFromAttempt)
            leaveTrouble();
    }
    if (outcome.isTransient())
        noteFailure(arrival);
    else
        endRun(entry);

    if (entry->second.superseded) {
        // Its file is gone and a new one of its name waits to go: an outcome after which this
        // one would go again (or that says its file is gone) ends it as replaced. What the
        // outcome says of the service holds all the same.
        const bool final = !outcome.isTransient() && outcome.kind != Kind::SignedOut &&
                           outcome.kind != Kind::ChangedWhileSending &&
                           outcome.kind != Kind::FileUnreadable;
        if (final) {
            finish(entry, outcome, false);
        } else {
            AnalysisOutcome replaced;
            replaced.kind = Kind::Replaced;
            replaced.statusCode = outcome.statusCode;
            replaced.detail = outcome.detail;
            debugPrint(QStringLiteral("Not analysed, a new file of its name replaced it: ") +
                       NativePath::readable(entry->second.path));
            finish(entry, replaced, false);
        }
        if (outcome.isTransient() && (m_trouble || attempt > m_recoveredAtAttempt))
            enterTrouble(outcome);
        if (outcome.kind == Kind::SignedOut && !std::exchange(m_signedOut, true))
            Q_EMIT signedOut();
    } else if (outcome.isTransient()) {
        entry->second.state = State::Queued;
        failedTransiently(entry, attempt, outcome, alone);
    } else if (outcome.kind == Kind::SignedOut) {
        entry->second.state = State::Queued;
        const bool first = !m_signedOut;
        m_signedOut = true;
        finish(entry, outcome, true);
        if (first)
            Q_EMIT signedOut();
    } else if (outcome.kind == Kind::ChangedWhileSending) {
        // Sent again once it is quiet and complete. When it was reported changed while in
        // flight it has been quiet since; otherwise its next report says so.
        entry->second.state = State::Unsettled;
        entry->second.quietSince.start();
        if (entry->second.changedInFlight)
            settle(entry);
        scheduleIncompleteCheck();
    } else if (outcome.kind == Kind::FileUnreadable && !m_sourceAvailable()) {
        const QString lostPath = entry->second.path;
        entry->second.state = State::Queued;
        finish(entry, outcome, true);
        loseFolder(lostPath);
    } else {
        finish(entry, outcome, false);
    }
    pump();
    scheduleOwnPause();
    Q_EMIT stateChanged();
}

// The service answered the photo `arrival`: each photo that failed before and waited for such
// a word about another photo is now failing alone, counting from its last failure.
void PhotoQueue::noteAnswer(std::uint64_t arrival) {
    m_lastAnswer = m_outcomes;
    for (auto waiting = m_awaitingOthers.begin(); waiting != m_awaitingOthers.end();) {
        const auto entry = m_entries.find(*waiting);
        if (*waiting == arrival || entry == m_entries.end()) {
            ++waiting;
            continue;
        }
        entry->second.aloneSince = m_clock.elapsed();
        entry->second.aloneFailures = 1;
        waiting = m_awaitingOthers.erase(waiting);
    }
}

// A failure says something about the photo rather than the service when the photo failed
// before, the service answered another photo since, and the last word about other photos is
// such an answer, not a failure: in an outage the others fail too. A connection that could not
// be made never does: nothing of the photo was sent.
bool PhotoQueue::failsAlone(std::uint64_t arrival, const Entry& entry,
                            const AnalysisOutcome& outcome) const {
    const std::uint64_t lastOtherFailure =
        m_lastFailureArrival == arrival ? m_lastFailureOfAnother : m_lastFailure;
    return entry.failures > 0 && entry.aloneSince &&
           outcome.kind != AnalysisOutcome::Kind::Unreachable && m_lastAnswer > lastOtherFailure;
}

void PhotoQueue::noteFailure(std::uint64_t arrival) {
    if (m_lastFailureArrival != arrival) {
        m_lastFailureOfAnother = m_lastFailure;
        m_lastFailureArrival = arrival;
    }
    m_lastFailure = m_outcomes;
}

void PhotoQueue::failedTransiently(Entries::iterator entry, std::uint64_t attempt,
                                   const AnalysisOutcome& outcome, bool alone) {
    const std::uint64_t arrival = entry->first;
    ++entry->second.failures;
    if (alone) {
        failedAlone(entry, outcome);
        return;
    }
    // Failing alone starts over once the service answers another photo.
    entry->second.aloneSince.reset();
    entry->second.aloneFailures = 0;
    m_awaitingOthers.insert(arrival);
    if (m_trouble || attempt > m_recoveredAtAttempt)
        enterTrouble(outcome);
    finish(entry, outcome, true);
}

// A photo failing alone waits out a pause of its own, so that the others keep their pace, and
// is given up in the end: it would otherwise be sent for as long as the queue runs.
void PhotoQueue::failedAlone(Entries::iterator entry, const AnalysisOutcome& outcome) {
    Entry& photo = entry->second;
    ++photo.aloneFailures;
    const qint64 now = m_clock.elapsed();
    if (photo.aloneFailures >= m_limits.giveUpAfterFailures ||
        now - *photo.aloneSince >= m_limits.giveUpAfter.count()) {
        AnalysisOutcome givenUp = outcome;
        givenUp.kind = AnalysisOutcome::Kind::ServiceFailed;
        givenUp.retryAfter.reset();
        givenUp.detail = QStringLiteral("Given up after %1 tries while the service answered "
                                        "other photos")
                             .arg(photo.failures);
        if (!outcome.detail.isEmpty())
            givenUp.detail += QStringLiteral("; the last: ") + outcome.detail;
        debugPrint(QStringLiteral("Not analysed, given up after %1 tries while the service "
                                  "answered other photos: ")
                       .arg(photo.failures) +
                   NativePath::readable(photo.path));
        finish(entry, givenUp, false);
        return;
    }
    const std::chrono::milliseconds pause = outcome.retryAfter.value_or(photo.ownBackoff);
    photo.ownBackoff = std::min(photo.ownBackoff * 2, m_limits.longestBackoff);
    photo.notBefore = now + pause.count();
    finish(entry, outcome, true);
}

// An outcome that is not a transient failure ends the photo's run of failures.
void PhotoQueue::endRun(Entries::iterator entry) {
    Entry& photo = entry->second;
    photo.failures = 0;
    photo.aloneSince.reset();
    photo.aloneFailures = 0;
    photo.ownBackoff = m_limits.firstBackoff;
    photo.notBefore = 0;
    m_awaitingOthers.erase(entry->first);
}

// Checks an unsettled photo again: a complete one goes back in line.
void PhotoQueue::settle(Entries::iterator entry) {
    switch (m_check(entry->second.path)) {
    case PhotoCompleteness::Complete:
    case PhotoCompleteness::NotSelfDelimiting:
        entry->second.state = State::Queued;
        break;
    case PhotoCompleteness::Unreadable:
        giveUpUnreadable(entry);
        return;
    case PhotoCompleteness::Incomplete:
        scheduleIncompleteCheck();
        break;
    }
}

// A file that cannot be read is given up, unless the whole folder is gone: then the photo is not
// at fault, and waits with the others for the folder to come back.
void PhotoQueue::giveUpUnreadable(Entries::iterator entry) {
    if (!m_sourceAvailable()) {
        entry->second.state = State::Queued;
        loseFolder(entry->second.path);
        return;
    }
    AnalysisOutcome outcome;
    outcome.kind = AnalysisOutcome::Kind::FileUnreadable;
    debugPrint(QStringLiteral("Not sent, the file vanished or cannot be read: ") +
               NativePath::readable(entry->second.path));
    finish(entry, outcome, false);
}

void PhotoQueue::scheduleIncompleteCheck() {
    qint64 soonest = -1;
    for (const auto& [arrival, entry] : m_entries) {
        if (entry.state != State::Unsettled)
            continue;
        const qint64 quietFor = entry.quietSince.elapsed();
        const qint64 left = std::max<qint64>(0, m_limits.incompleteLimit.count() - quietFor);
        if (soonest < 0 || left < soonest)
            soonest = left;
    }
    if (soonest < 0)
        m_incompleteTimer.stop();
    else
        m_incompleteTimer.start(static_cast<int>(std::min<qint64>(soonest, INT_MAX)));
}

void PhotoQueue::scheduleOwnPause() {
    const qint64 now = m_clock.elapsed();
    qint64 soonest = -1;
    for (const auto& [arrival, entry] : m_entries) {
        if (entry.state == State::Queued && entry.notBefore > now &&
            (soonest < 0 || entry.notBefore < soonest))
            soonest = entry.notBefore;
    }
    if (soonest < 0)
        m_ownPauseTimer.stop();
    else
        m_ownPauseTimer.start(static_cast<int>(std::min<qint64>(soonest - now, INT_MAX)));
}

// Photos that stayed incomplete for the whole limit are given up; a file that is complete by
// now (its last write was never reported) goes after all. Not while the folder is gone: its
// files say nothing then, and the wait starts again when it is back.
void PhotoQueue::giveUpIncomplete() {
    if (m_folderLost)
        return;
    for (auto entry = m_entries.begin(); entry != m_entries.end();) {
        const auto current = entry++;
        if (current->second.state != State::Unsettled)
            continue;
        const qint64 quietFor = current->second.quietSince.elapsed();
        if (quietFor < m_limits.incompleteLimit.count())
            continue;
        if (m_check(current->second.path) == PhotoCompleteness::Incomplete) {
            AnalysisOutcome outcome;
            outcome.kind = AnalysisOutcome::Kind::Incomplete;
            debugPrint(QStringLiteral("Not sent, the photo never completed: ") +
                       NativePath::readable(current->second.path));
            m_givenUp.insert(current->second.path);
            finish(current, outcome, false);
        } else {
            settle(current);
        }
        if (m_folderLost)
            return;
    }
    scheduleIncompleteCheck();
    pump();
    Q_EMIT stateChanged();
}

void PhotoQueue::finish(Entries::iterator entry, const AnalysisOutcome& outcome, bool willRetry) {
    PhotoOutcome result;
    result.path = entry->second.path;
    result.arrival = entry->first;
    result.at = QDateTime::currentDateTime();
    result.outcome = outcome;
    result.willRetry = willRetry;
    if (!willRetry)
        forget(entry);
    Q_EMIT photoFinished(result);
}

void PhotoQueue::forget(Entries::iterator entry) {
    // A newer photo of the same path keeps its place.
    const auto known = m_byPath.constFind(entry->second.path);
    if (known != m_byPath.constEnd() && *known == entry->first)
        m_byPath.remove(entry->second.path);
    m_awaitingOthers.erase(entry->first);
    m_entries.erase(entry);
}

void PhotoQueue::enterTrouble(const AnalysisOutcome& outcome) {
    const bool first = !m_trouble;
    if (first) {
        m_trouble = outcome.kind;
        m_troubleFromAttempt = m_attempts;
    }
    // Photos in flight when the service went away fail one after another: one pause for all.
    if (!m_retryTimer.isActive()) {
        const std::chrono::milliseconds pause = outcome.retryAfter.value_or(m_backoff);
        m_backoff = std::min(m_backoff * 2, m_limits.longestBackoff);
        m_retryAt.setRemainingTime(pause);
        m_retryTimer.start(pause);
    }
    if (first)
        Q_EMIT troubleStarted(outcome.kind);
}

void PhotoQueue::leaveTrouble() {
    m_backoff = m_limits.firstBackoff;
    if (!m_trouble)
        return;
    m_trouble.reset();
    m_recoveredAtAttempt = m_attempts;
    m_retryTimer.stop();
    Q_EMIT troubleEnded();
}

void PhotoQueue::resume() {
    if (!m_signedOut)
        return;
    m_signedOut = false;
    pump();
    Q_EMIT stateChanged();
}

// `path` names the photo whose file showed the loss, when one did.
void PhotoQueue::loseFolder(const QString& path) {
    if (m_folderLost)
        return;
    if (!path.isEmpty())
        debugPrint(QStringLiteral("Held, the watched folder is gone: ") +
                   NativePath::readable(path));
    m_folderLost = true;
    m_incompleteTimer.stop();
    Q_EMIT folderLost();
    Q_EMIT stateChanged();
}

void PhotoQueue::holdForLostFolder() {
    loseFolder({});
}

void PhotoQueue::releaseLostFolder() {
    if (!m_folderLost)
        return;
    m_folderLost = false;
    // Incomplete photos get their whole wait again: the folder's absence was no quiet of theirs.
    for (auto& [arrival, entry] : m_entries) {
        if (entry.state == State::Unsettled)
            entry.quietSince.start();
    }
    scheduleIncompleteCheck();
    pump();
    scheduleOwnPause();
    Q_EMIT stateChanged();
}

QStringList PhotoQueue::dropAll() {
    QStringList paths;
    for (const DroppedPhoto& photo : drop(true))
        paths << photo.path;
    return paths;
}

QList<DroppedPhoto> PhotoQueue::dropAllWithArrivals() {
    return drop(true);
}

QList<DroppedPhoto> PhotoQueue::dropWaiting() {
    return drop(false);
}

QList<DroppedPhoto> PhotoQueue::drop(bool inFlightToo) {
    QList<DroppedPhoto> dropped;
    for (auto entry = m_entries.begin(); entry != m_entries.end();) {
        const auto current = entry++;
        if (!inFlightToo && current->second.state == State::InFlight)
            continue;
        debugPrint(QStringLiteral("Not analysed, dropped on leaving: ") +
                   NativePath::readable(current->second.path));
        dropped << DroppedPhoto{current->first, current->second.path};
        forget(current);
    }
    if (inFlightToo)
        m_retryTimer.stop();
    scheduleIncompleteCheck();
    scheduleOwnPause();
    Q_EMIT stateChanged();
    return dropped;
}
