#include "controllers/photo_queue.h"

#include "core/async.h"
#include "core/debug_output.h"
#include "core/native_path.h"

#include <QPointer>

#include <algorithm>
#include <climits>

PhotoQueue::PhotoQueue(Attempt attempt, Limits limits, Check check, QObject* parent)
    : QObject(parent)
    , m_attempt(std::move(attempt))
    , m_limits(limits)
    , m_check(std::move(check))
    , m_backoff(limits.firstBackoff) {
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] {
        pump();
        Q_EMIT stateChanged();
    });
    m_incompleteTimer.setSingleShot(true);
    connect(&m_incompleteTimer, &QTimer::timeout, this, &PhotoQueue::giveUpIncomplete);
}

PhotoQueue::~PhotoQueue() = default;

int PhotoQueue::incompleteCount() const {
    return static_cast<int>(std::count_if(m_entries.begin(), m_entries.end(), [](const auto& e) {
        return e.second.state == State::Unsettled;
    }));
}

PhotoQueue::Holding PhotoQueue::holding() const {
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

void PhotoQueue::add(const QString& path) {
    if (m_byPath.contains(path)) {
        changed(path);
        return;
    }
    m_givenUp.remove(path);
    const std::uint64_t arrival = m_nextArrival++;
    Entry entry;
    entry.path = path;
    m_entries.emplace(arrival, std::move(entry));
    m_byPath.insert(path, arrival);
    pump();
    Q_EMIT stateChanged();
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

// Sends what may go: in arrival order, up to the limit; one probe at a time while the service
// is in trouble; nothing while a pause runs or the sign-in is refused.
void PhotoQueue::pump() {
    if (m_signedOut || m_retryTimer.isActive())
        return;
    auto entry = m_entries.begin();
    // While the service is in trouble one probe at a time, whatever is still out from before.
    while (m_inFlight < m_limits.maxInFlight && !(m_trouble && m_probeAttempt != 0) &&
           entry != m_entries.end()) {
        if (entry->second.state != State::Queued) {
            ++entry;
            continue;
        }
        const auto current = entry++;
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

void PhotoQueue::start(Entries::iterator entry) {
    entry->second.state = State::InFlight;
    entry->second.changedInFlight = false;
    ++m_inFlight;
    ++m_attempts;
    if (m_trouble)
        m_probeAttempt = m_attempts;
    spawn(run(entry->first, m_attempts, entry->second.path));
}

QCoro::Task<> PhotoQueue::run(std::uint64_t arrival, std::uint64_t attempt, QString path) {
    QPointer<PhotoQueue> self(this);
    QCoro::Task<AnalysisOutcome> trying = m_attempt(path);
    const AnalysisOutcome outcome = co_await std::move(trying);
    if (self)
        self->finished(arrival, attempt, outcome);
}

void PhotoQueue::finished(std::uint64_t arrival, std::uint64_t attempt,
                          const AnalysisOutcome& outcome) {
    --m_inFlight;
    if (attempt == m_probeAttempt)
        m_probeAttempt = 0;
    const auto entry = m_entries.find(arrival);
    if (entry == m_entries.end()) {
        // Dropped while it was in flight.
        pump();
        return;
    }
    using Kind = AnalysisOutcome::Kind;
    // A status that is no sign of trouble means the service is there and answering.
    if (outcome.statusCode > 0 && !outcome.isTransient() &&
        (!m_trouble || attempt > m_troubleFromAttempt))
        leaveTrouble();

    if (outcome.isTransient()) {
        entry->second.state = State::Queued;
        if (m_trouble || attempt > m_recoveredAtAttempt)
            enterTrouble(outcome);
        finish(entry, outcome, true);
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
    } else {
        finish(entry, outcome, false);
    }
    pump();
    Q_EMIT stateChanged();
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

void PhotoQueue::giveUpUnreadable(Entries::iterator entry) {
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

// Photos that stayed incomplete for the whole limit are given up; a file that is complete by
// now (its last write was never reported) goes after all.
void PhotoQueue::giveUpIncomplete() {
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
    if (!willRetry) {
        m_byPath.remove(entry->second.path);
        m_entries.erase(entry);
    }
    Q_EMIT photoFinished(result);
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

QStringList PhotoQueue::dropAll() {
    QStringList dropped;
    for (const auto& [arrival, entry] : m_entries) {
        debugPrint(QStringLiteral("Not analysed, dropped on leaving: ") +
                   NativePath::readable(entry.path));
        dropped << entry.path;
    }
    m_entries.clear();
    m_byPath.clear();
    m_retryTimer.stop();
    m_incompleteTimer.stop();
    Q_EMIT stateChanged();
    return dropped;
}
