#include "platform/keychain_secret_store.h"

#include "core/errors.h"

#include <QObject>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <coroutine>
#include <memory>

namespace {

using std::chrono::milliseconds;

// How a keychain job ended; `answered` is false when the time limit passed first.
struct JobOutcome {
    bool answered = false;
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QString text;
};

// Starts a job and waits for it, at most `limit`. The job deletes itself once it finishes
// (QtKeychain's auto-delete), also when that happens after the time limit: the vault's callback
// still refers to it, so it must never be deleted early. Everything the wait connects to the job
// dies with the wait, so a late finish touches nothing of ours.
class JobWait {
public:
    JobWait(QKeychain::Job* job, milliseconds limit)
        : m_job(job)
        , m_limit(limit) {}
    JobWait(const JobWait&) = delete;
    JobWait& operator=(const JobWait&) = delete;

    void start(std::coroutine_handle<> waiting) {
        m_waiting = waiting;
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            QObject::disconnect(m_finished);
            m_waiting.resume();
        });
        m_finished = QObject::connect(m_job, &QKeychain::Job::finished, &m_timer,
                                      [this](QKeychain::Job* job) { collect(job); });
        m_timer.start(m_limit);
        m_job->start();
    }

    const JobOutcome& outcome() const { return m_outcome; }

private:
    // Runs inside the job's finished signal, while the job is still alive.
    void collect(QKeychain::Job* job) {
        QObject::disconnect(m_finished);
        m_outcome.answered = true;
        m_outcome.error = job->error();
        m_outcome.errorString = job->errorString();
        if (const auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(job))
            m_outcome.text = read->textData();
        // Resume from a fresh turn of the event loop, outside the vault's callback.
        m_timer.start(0);
    }

    QKeychain::Job* m_job;
    milliseconds m_limit;
    std::coroutine_handle<> m_waiting;
    QTimer m_timer;
    QMetaObject::Connection m_finished;
    JobOutcome m_outcome;
};

// The awaitable for a JobWait, which stays in one place while connected.
class JobAwaiter {
public:
    JobAwaiter(QKeychain::Job* job, milliseconds limit)
        : m_wait(std::make_shared<JobWait>(job, limit)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) { m_wait->start(waiting); }
    JobOutcome await_resume() const { return m_wait->outcome(); }

private:
    std::shared_ptr<JobWait> m_wait;
};

template <typename Job>
Job* newJob(const QString& key) {
    auto* job = new Job(QString::fromLatin1(KeychainSecretStore::serviceName));
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

QString describeLimit(milliseconds limit) {
    if (limit.count() % 1000 == 0)
        return QStringLiteral("%1 s").arg(limit.count() / 1000);
    return QStringLiteral("%1 ms").arg(limit.count());
}

// Why a job failed; never holds a secret (the vault's messages do not carry one).
QString describeFailure(const JobOutcome& outcome, milliseconds limit) {
    if (!outcome.answered)
        return QStringLiteral("the secret store did not answer within %1")
            .arg(describeLimit(limit));
    QString detail = outcome.errorString.trimmed();
    switch (outcome.error) {
    case QKeychain::NoBackendAvailable:
        return QStringLiteral("no secret store is available (%1)").arg(detail);
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return QStringLiteral("access to the secret store was denied (%1)").arg(detail);
    default:
        return detail.isEmpty() ? QStringLiteral("the secret store failed") : detail;
    }
}

// The coroutines take their arguments by value and do not use the store object: callers may
// start them without waiting, and the store may go while one is under way.
QCoro::Task<std::optional<QString>> readEntry(QString key, milliseconds limit) {
    JobAwaiter job(newJob<QKeychain::ReadPasswordJob>(key), limit);
    const JobOutcome outcome = co_await job;
    if (outcome.answered && outcome.error == QKeychain::NoError)
        co_return outcome.text;
    if (outcome.answered && outcome.error == QKeychain::EntryNotFound)
        co_return std::nullopt;
    throw AppError(QStringLiteral("Could not read \"%1\" from the secret store: %2")
                       .arg(key, describeFailure(outcome, limit)));
}

QCoro::Task<> writeEntry(QString key, QString value, milliseconds limit) {
    // Refused here rather than sent: a message over the bus's limit makes the bus drop our
    // connection, and with it the application.
    if (value.toUtf8().size() > KeychainSecretStore::maxSecretBytes) {
        throw AppError(QStringLiteral("Could not store \"%1\" in the secret store: the secret "
                                      "is larger than %2 bytes")
                           .arg(key)
                           .arg(KeychainSecretStore::maxSecretBytes));
    }
    auto* writeJob = newJob<QKeychain::WritePasswordJob>(key);
    writeJob->setTextData(value);
    JobAwaiter job(writeJob, limit);
    const JobOutcome outcome = co_await job;
    if (outcome.answered && outcome.error == QKeychain::NoError)
        co_return;
    throw AppError(QStringLiteral("Could not store \"%1\" in the secret store: %2")
                       .arg(key, describeFailure(outcome, limit)));
}

QCoro::Task<bool> removeEntry(QString key, milliseconds limit) {
    JobAwaiter job(newJob<QKeychain::DeletePasswordJob>(key), limit);
    const JobOutcome outcome = co_await job;
    co_return outcome.answered &&
        (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound);
}

} // namespace

KeychainSecretStore::KeychainSecretStore(std::chrono::milliseconds timeLimit)
    : m_timeLimit(timeLimit) {}

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(const QString& key) {
    return readEntry(key, m_timeLimit);
}

QCoro::Task<> KeychainSecretStore::write(const QString& key, const QString& value) {
    return writeEntry(key, value, m_timeLimit);
}

QCoro::Task<bool> KeychainSecretStore::remove(const QString& key) {
    return removeEntry(key, m_timeLimit);
}
