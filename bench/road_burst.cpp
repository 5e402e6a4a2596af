// road-burst [--time-limit SECONDS] FOLDER ANALYSIS_URL COUNT
//
// The photos' road without its screen, for bench/road.sh: the analysis controller and the
// folder watch on FOLDER (its directory watcher, its queue with the application's limits, and
// its batch in a record in a temporary folder), as the folder-watch screen makes them. Every
// photo that arrives is uploaded to
// ANALYSIS_URL with a stored token; speech is silent. Exits once COUNT photos have a final
// outcome (status 0), or after the time limit (default 120 s, status 1).
//
// Standard output holds only these lines, flushed at once; times are milliseconds on the
// monotonic clock (CLOCK_MONOTONIC, the clock of Python's time.monotonic()):
//   ready TIME                    the watch is in place
//   first-report TIME             the watcher reported the first photo
//   trouble-started TIME KIND     the service got into trouble / answered again
//   trouble-ended TIME
//   ...and at the end:
//   end TIME done|time-limit|watch-ended
//   last-outcome TIME             the last final outcome (- without one)
//   final-outcomes N              photos with a final outcome
//   outcome KIND N                per kind of final outcome
//   retries N                     failed attempts after which a photo was held and sent again
//   duplicate-outcomes N          final outcomes of a photo that had one already
//   reports added N modified N    the watcher's reports
//   peak-in-flight N              most analyses in flight at once, as the queue counts them
//   peak-pending N                most photos without a final outcome at once
// The application's debug lines go to standard error.

#include "controllers/batch_session.h"
#include "controllers/camera_controller.h"
#include "controllers/folder_watch.h"
#include "controllers/record_keeper.h"
#include "core/debug_output.h"
#include "core/settings.h"
#include "platform/credential_keys.h"
#include "platform/facilities.h"
#include "platform/secret_store.h"
#include "platform/speech/speech_synthesizer.h"
#include "platform/watcher/directory_watcher.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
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

// The name the record keeps the kind under ("analysed", "service_busy").
QByteArray kindName(AnalysisOutcome::Kind kind) {
    return BatchSession::kindName(kind).toUtf8();
}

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
    // Stores at once, before anything awaits the store.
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

struct Tally {
    double firstReport = -1;
    double lastOutcome = -1;
    int finalOutcomes = 0;
    int retries = 0;
    int duplicates = 0;
    int added = 0;
    int modified = 0;
    int peakInFlight = 0;
    int peakPending = 0;
    QMap<QByteArray, int> perKind;
    QSet<QString> finished;
};

void printTally(const Tally& tally, const char* reason) {
    printLine(stdout, "end " + timeText(nowMs()) + ' ' + reason);
    printLine(stdout, "last-outcome " + timeText(tally.lastOutcome));
    printLine(stdout, "final-outcomes " + QByteArray::number(tally.finalOutcomes));
    for (auto kind = tally.perKind.cbegin(); kind != tally.perKind.cend(); ++kind)
        printLine(stdout, "outcome " + kind.key() + ' ' + QByteArray::number(kind.value()));
    printLine(stdout, "retries " + QByteArray::number(tally.retries));
    printLine(stdout, "duplicate-outcomes " + QByteArray::number(tally.duplicates));
    printLine(stdout, "reports added " + QByteArray::number(tally.added) + " modified " +
                          QByteArray::number(tally.modified));
    printLine(stdout, "peak-in-flight " + QByteArray::number(tally.peakInFlight));
    printLine(stdout, "peak-pending " + QByteArray::number(tally.peakPending));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    int timeLimitSeconds = 120;
    if (arguments.size() >= 2 && arguments.first() == QStringLiteral("--time-limit")) {
        timeLimitSeconds = arguments.at(1).toInt();
        arguments = arguments.mid(2);
    }
    bool countValid = false;
    const int expected = arguments.size() == 3 ? arguments.at(2).toInt(&countValid) : 0;
    const QUrl analysisUrl(arguments.value(1));
    if (!countValid || expected <= 0 || timeLimitSeconds <= 0 || !analysisUrl.isValid()) {
        printLine(stderr, "usage: road-burst [--time-limit SECONDS] FOLDER ANALYSIS_URL COUNT");
        return 2;
    }
    const DebugCapture toStandardError(
        [](const QString& message) { printLine(stderr, message.toLocal8Bit()); });

    auto secrets = std::make_unique<BenchSecretStore>();
    secrets->put(CredentialKeys::accessToken, QStringLiteral("bench"));
    Facilities::setSecretStore(std::move(secrets));
    Facilities::setSpeechSynthesizerFactory(
        [] { return std::make_unique<SilentSpeechSynthesizer>(); });
    // Defaults, not the user's settings file: only the address matters here.
    DeploymentSettings settings;
    settings.analysisUrl = analysisUrl;
    setDeploymentSettings(settings);

    MyCameraController controller;
    QTemporaryDir recordFolder;
    RecordKeeper keeper;
    keeper.open(recordFolder.path());
    FolderWatch watch(controller, keeper, arguments.first(), FolderWatch::defaultOptions());
    PhotoQueue& queue = watch.queue();
    Tally tally;

    bool ended = false;
    const auto end = [&](const char* reason, int status) {
        if (ended)
            return;
        ended = true;
        printTally(tally, reason);
        QCoreApplication::exit(status);
    };

    DirectoryWatcher* watcher = watch.directoryWatcher();
    if (!watcher) {
        printLine(stderr, "road-burst: the folder cannot be watched");
        return 2;
    }
    QObject::connect(watcher, &DirectoryWatcher::fileAdded, &app, [&](const QString&) {
        ++tally.added;
        if (tally.firstReport < 0) {
            tally.firstReport = nowMs();
            printLine(stdout, "first-report " + timeText(tally.firstReport));
        }
    });
    QObject::connect(watcher, &DirectoryWatcher::fileModified, &app,
                     [&](const QString&) { ++tally.modified; });
    QObject::connect(&watch, &FolderWatch::changed, &app, [&] {
        if (watch.state() == FolderWatch::State::FolderLost)
            end("watch-ended", 1);
    });

    QObject::connect(&queue, &PhotoQueue::stateChanged, &app, [&] {
        tally.peakInFlight = std::max(tally.peakInFlight, queue.inFlightCount());
        tally.peakPending = std::max(tally.peakPending, queue.pendingCount());
    });
    QObject::connect(&queue, &PhotoQueue::troubleStarted, &app, [](AnalysisOutcome::Kind kind) {
        printLine(stdout, "trouble-started " + timeText(nowMs()) + ' ' + kindName(kind));
    });
    QObject::connect(&queue, &PhotoQueue::troubleEnded, &app,
                     [] { printLine(stdout, "trouble-ended " + timeText(nowMs())); });
    QObject::connect(&queue, &PhotoQueue::photoFinished, &app, [&](const PhotoOutcome& outcome) {
        if (outcome.willRetry) {
            ++tally.retries;
            return;
        }
        tally.lastOutcome = nowMs();
        ++tally.finalOutcomes;
        ++tally.perKind[kindName(outcome.outcome.kind)];
        if (tally.finished.contains(outcome.path))
            ++tally.duplicates;
        tally.finished.insert(outcome.path);
        if (tally.finalOutcomes >= expected)
            end("done", 0);
    });

    QTimer timeLimit;
    timeLimit.setSingleShot(true);
    QObject::connect(&timeLimit, &QTimer::timeout, &app, [&] { end("time-limit", 1); });
    timeLimit.start(std::chrono::seconds(timeLimitSeconds));

    printLine(stdout, "ready " + timeText(nowMs()));
    return QCoreApplication::exec();
}
