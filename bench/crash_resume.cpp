// crash-resume record APP_DATA FOLDER ANALYSIS_URL
// crash-resume resume [--time-limit SECONDS] APP_DATA ANALYSIS_URL COUNT
//
// A batch that ends with SIGKILL and is resumed by the next start, for bench/crash_resume.sh.
// Both modes run what the application runs without its screen: the record opened at start-up
// in APP_DATA (as the application-data folder), the analysis controller and the folder watch
// (its directory watcher, its queue with the application's limits and its batch); speech is
// silent and the access token is held in memory.
//
// record: starts a batch on FOLDER, every photo uploaded to ANALYSIS_URL (a service that is
//   down: the photos wait in the record as pending). Runs until it is killed.
// resume: takes the batch that the record offers to resume, as the home screen's question does,
//   and resumes it against ANALYSIS_URL. Exits once COUNT photos have a final outcome (status
//   0), or after the time limit (default 120 s, status 1).
//
// Standard output holds only these lines, flushed at once; times are milliseconds on the
// monotonic clock (CLOCK_MONOTONIC, the clock of Python's time.monotonic()):
//   record:
//     ready TIME                   the batch is in the record and the folder is watched
//     pending TIME N               the record's count of the batch's pending photos changed
//                                  (looked at every 50 ms)
//   resume:
//     opened TIME                  the record is open, the batches left open marked
//     interrupted ID PENDING       the batch offered for resuming (none: "interrupted - 0")
//     resume TIME                  the watch is about to be made
//     ...and at the end:
//     end TIME done|time-limit
//     last-outcome TIME            the last final outcome (- without one)
//     final-outcomes N
//     outcome KIND N               per kind of final outcome
//     retries N                    failed attempts after which a photo was held and sent again
//     duplicate-outcomes N         final outcomes of a photo that had one already
//     peak-in-flight N             most analyses in flight at once, as the queue counts them
//     record batches N same-batch 0|1 rows N analysed N pending N photos-once N
//            ended 0|1 ended-unexpectedly 0|1
//                                  the record once the watch has ended and every write is
//                                  done: its batches, whether the resumed batch kept its id,
//                                  the batch's rows by kind, how many paths have exactly one
//                                  row, and whether the batch ended normally
// The application's debug lines go to standard error.

#include "controllers/batch_session.h"
#include "controllers/camera_controller.h"
#include "controllers/folder_watch.h"
#include "controllers/record_keeper.h"
#include "core/debug_output.h"
#include "core/errors.h"
#include "core/settings.h"
#include "platform/app_data_folder.h"
#include "platform/credential_keys.h"
#include "platform/facilities.h"
#include "platform/secret_store.h"
#include "platform/speech/speech_synthesizer.h"
#include "record/batch_record.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

namespace {

double nowMs() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void printLine(std::FILE* stream, const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

QByteArray timeText(double ms) {
    return ms < 0 ? QByteArray("-") : QByteArray::number(ms, 'f', 3);
}

QByteArray number(qint64 value) {
    return QByteArray::number(value);
}

// The application-data folder at a path given on the command line.
class BenchAppDataFolder : public AppDataFolder {
public:
    explicit BenchAppDataFolder(QString path)
        : m_path(std::move(path)) {}
    QString path() override {
        if (!QDir().mkpath(m_path))
            throw AppError(QStringLiteral("The folder %1 cannot be made.").arg(m_path));
        return m_path;
    }

private:
    QString m_path;
};

// Holds the access token in memory, so that no keyring is needed.
class BenchSecretStore : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> read(const QString& key) override {
        // Answers from the event loop, as the real store does.
        const std::chrono::milliseconds noWait{0};
        QCoro::Task<> turn = QCoro::sleepFor(noWait);
        co_await std::move(turn);
        const auto found = m_entries.constFind(key);
        co_return found == m_entries.constEnd() ? std::nullopt : std::optional<QString>(*found);
    }
    QCoro::Task<> write(const QString& key, const QString& value) override {
        m_entries.insert(key, value);
        co_return;
    }
    QCoro::Task<bool> remove(const QString& key) override {
        m_entries.remove(key);
        co_return true;
    }
    void put(const QString& key, const QString& value) { m_entries.insert(key, value); }

private:
    QHash<QString, QString> m_entries;
};

// Speaks nothing: the benchmark measures the road, not a voice.
class SilentSpeechSynthesizer : public SpeechSynthesizer {
public:
    QCoro::Task<> setLanguage(const QString&) override { co_return; }
    QCoro::Task<> setRate(double) override { co_return; }
    QCoro::Task<> setVolume(double) override { co_return; }
    QCoro::Task<> setPitch(double) override { co_return; }
    QCoro::Task<> speak(const QString&) override { co_return; }
};

void installFacilities(const QString& appData, const QUrl& analysisUrl) {
    Facilities::setAppDataFolder(std::make_unique<BenchAppDataFolder>(appData));
    auto secrets = std::make_unique<BenchSecretStore>();
    secrets->put(CredentialKeys::accessToken, QStringLiteral("bench"));
    Facilities::setSecretStore(std::move(secrets));
    Facilities::setSpeechSynthesizerFactory(
        [] { return std::make_unique<SilentSpeechSynthesizer>(); });
    // Defaults, not the user's settings file: only the address matters here.
    DeploymentSettings settings;
    settings.analysisUrl = analysisUrl;
    setDeploymentSettings(settings);
}

int recordUntilKilled(const QString& appData, const QString& folder, const QUrl& analysisUrl) {
    installFacilities(appData, analysisUrl);
    RecordKeeper keeper;
    keeper.openAtStartUp();
    MyCameraController controller;
    FolderWatch watch(controller, keeper, folder, FolderWatch::defaultOptions());
    if (!keeper.waitUntilWritten(std::chrono::seconds(10)) || !watch.directoryWatcher() ||
        watch.batch().batchId() == 0) {
        printLine(stderr, "crash-resume: the batch could not be started: " +
                              keeper.failure().toLocal8Bit());
        return 2;
    }
    const qint64 batchId = watch.batch().batchId();
    printLine(stdout, "ready " + timeText(nowMs()));
    // Read as another program would: what the record holds, not what waits to be written.
    qint64 shown = -1;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &look, [&] {
        BatchRecord* record = keeper.store();
        if (!record)
            return;
        try {
            const qint64 pending = record->batchTotals(batchId).pending;
            if (pending != shown) {
                shown = pending;
                printLine(stdout, "pending " + timeText(nowMs()) + ' ' + number(pending));
            }
        } catch (const AppError&) {
            // Looked at again at the next turn.
        }
    });
    look.start(std::chrono::milliseconds(50));
    return QCoreApplication::exec();
}

struct Tally {
    double lastOutcome = -1;
    int finalOutcomes = 0;
    int retries = 0;
    int duplicates = 0;
    int peakInFlight = 0;
    QMap<QByteArray, int> perKind;
    QSet<QString> finished;
};

// The record as it stands once everything is written.
void printRecord(RecordKeeper& keeper, qint64 batchId) {
    BatchRecord* record = keeper.store();
    if (!record) {
        printLine(stdout, "record unreadable");
        return;
    }
    try {
        const QList<BatchSummary> batches = record->batches(1000);
        const std::optional<BatchSummary> batch = record->batch(batchId);
        const QList<RecordedOutcome> outcomes = record->outcomes(batchId);
        QHash<QString, int> rowsPerPath;
        int analysed = 0;
        int pending = 0;
        for (const RecordedOutcome& outcome : outcomes) {
            ++rowsPerPath[outcome.relativePath];
            analysed += outcome.kind == QLatin1String(RecordedKind::analysed) ? 1 : 0;
            pending += outcome.isPending() ? 1 : 0;
        }
        const auto once = std::count(rowsPerPath.cbegin(), rowsPerPath.cend(), 1);
        printLine(stdout, "record batches " + number(batches.size()) + " same-batch " +
                              number(batches.size() == 1 && batches.first().id == batchId) +
                              " rows " + number(outcomes.size()) + " analysed " + number(analysed) +
                              " pending " + number(pending) + " photos-once " + number(once) +
                              " ended " + number(batch && batch->endedAt.isValid()) +
                              " ended-unexpectedly " + number(batch && batch->endedUnexpectedly));
    } catch (const AppError& error) {
        printLine(stdout, "record unreadable");
        printLine(stderr, "crash-resume: " + error.description().toLocal8Bit());
    }
}

int resume(const QString& appData, const QUrl& analysisUrl, int expected, int timeLimitSeconds) {
    installFacilities(appData, analysisUrl);
    RecordKeeper keeper;
    keeper.openAtStartUp();
    printLine(stdout, "opened " + timeText(nowMs()));
    if (!keeper.interruptedBatch()) {
        printLine(stdout, "interrupted - 0");
        return 1;
    }
    const InterruptedBatch interrupted = *keeper.interruptedBatch();
    keeper.forgetInterruptedBatch();
    printLine(stdout,
              "interrupted " + number(interrupted.summary.id) + ' ' + number(interrupted.pending));

    // As the home screen's "Resume" does.
    MyCameraController controller;
    controller.category = interrupted.summary.model.category;
    controller.fishName = interrupted.summary.model.fishName;
    controller.mlModel = interrupted.summary.model.mlModel;
    if (!interrupted.summary.model.part.isEmpty())
        controller.part = interrupted.summary.model.part;
    printLine(stdout, "resume " + timeText(nowMs()));
    auto watch = std::make_unique<FolderWatch>(controller, keeper, interrupted.summary,
                                               FolderWatch::defaultOptions());
    PhotoQueue& queue = watch->queue();
    Tally tally;

    int status = -1;
    const auto end = [&](const char* reason, int code) {
        if (status >= 0)
            return;
        status = code;
        printLine(stdout, "end " + timeText(nowMs()) + ' ' + reason);
        QCoreApplication::exit(code);
    };
    QObject::connect(&queue, &PhotoQueue::stateChanged, &queue, [&] {
        tally.peakInFlight = std::max(tally.peakInFlight, queue.inFlightCount());
    });
    QObject::connect(&queue, &PhotoQueue::photoFinished, &queue, [&](const PhotoOutcome& outcome) {
        if (outcome.willRetry) {
            ++tally.retries;
            return;
        }
        tally.lastOutcome = nowMs();
        ++tally.finalOutcomes;
        ++tally.perKind[BatchSession::kindName(outcome.outcome.kind).toUtf8()];
        if (tally.finished.contains(outcome.path))
            ++tally.duplicates;
        tally.finished.insert(outcome.path);
        if (tally.finalOutcomes >= expected)
            end("done", 0);
    });
    QTimer timeLimit;
    timeLimit.setSingleShot(true);
    QObject::connect(&timeLimit, &QTimer::timeout, &timeLimit, [&] { end("time-limit", 1); });
    timeLimit.start(std::chrono::seconds(timeLimitSeconds));
    QCoreApplication::exec();

    printLine(stdout, "last-outcome " + timeText(tally.lastOutcome));
    printLine(stdout, "final-outcomes " + number(tally.finalOutcomes));
    for (auto kind = tally.perKind.cbegin(); kind != tally.perKind.cend(); ++kind)
        printLine(stdout, "outcome " + kind.key() + ' ' + number(kind.value()));
    printLine(stdout, "retries " + number(tally.retries));
    printLine(stdout, "duplicate-outcomes " + number(tally.duplicates));
    printLine(stdout, "peak-in-flight " + number(tally.peakInFlight));
    // The watch ends as the screen's closing ends it.
    watch.reset();
    keeper.waitUntilWritten(std::chrono::seconds(30));
    printRecord(keeper, interrupted.summary.id);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    const QString mode = arguments.value(0);
    arguments = arguments.mid(1);
    int timeLimitSeconds = 120;
    if (arguments.size() >= 2 && arguments.first() == QStringLiteral("--time-limit")) {
        timeLimitSeconds = arguments.at(1).toInt();
        arguments = arguments.mid(2);
    }
    const DebugCapture toStandardError(
        [](const QString& message) { printLine(stderr, message.toLocal8Bit()); });
    if (mode == QStringLiteral("record") && arguments.size() == 3 &&
        QUrl(arguments.at(2)).isValid())
        return recordUntilKilled(arguments.at(0), arguments.at(1), QUrl(arguments.at(2)));
    bool countValid = false;
    const int expected = arguments.value(2).toInt(&countValid);
    if (mode == QStringLiteral("resume") && arguments.size() == 3 && countValid && expected > 0 &&
        timeLimitSeconds > 0 && QUrl(arguments.at(1)).isValid())
        return resume(arguments.at(0), QUrl(arguments.at(1)), expected, timeLimitSeconds);
    printLine(stderr, "usage: crash-resume record APP_DATA FOLDER ANALYSIS_URL\n"
                      "       crash-resume resume [--time-limit SECONDS] APP_DATA ANALYSIS_URL "
                      "COUNT");
    return 2;
}
