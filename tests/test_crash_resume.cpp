#include "controllers/camera_controller.h"
#include "controllers/folder_watch.h"
#include "controllers/record_keeper.h"
#include "core/settings.h"
#include "credential_fixtures.h"
#include "platform/credential_keys.h"
#include "platform/facilities.h"
#include "record/batch_record.h"
#include "screens/batch_texts.h"
#include "support/closed_port.h"
#include "support/http_test_server.h"
#include "support/memory_secret_store.h"
#include "support/recording_speech_synthesizer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QLocale>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

// A watch killed with SIGKILL while the analysis service is down, and its batch resumed by the
// next start: every photo, those that waited and those that arrived while nothing ran, is
// analysed once and kept in the same batch.
//
// The killed run is this executable started again as a child, so that the kill is a real one:
// no destructor ends the batch, and the record holds what its writer thread committed.

namespace {

const char childWatchArgument[] = "--watch-until-killed";

RecordingSpeechSynthesizer* lastSpeech = nullptr;

// The services a watch needs besides the record: a stored token, a silent voice and the
// analysis address.
void installServices(const QUrl& analysisUrl) {
    auto secrets = std::make_unique<MemorySecretStore>();
    secrets->entries.insert(CredentialKeys::accessToken, QStringLiteral("token-for-tests"));
    Facilities::setSecretStore(std::move(secrets));
    installRecordingSpeech(lastSpeech);
    DeploymentSettings settings;
    settings.analysisUrl = analysisUrl;
    setDeploymentSettings(settings);
}

// Child: watches FOLDER with the record in APP_DATA against the service at URL, prints
// "ready <batch id>" once the batch is in the record and the folder is watched, and runs until
// it is killed.
int watchUntilKilled(const QString& appData, const QString& folder, const QString& url) {
    installPreferencesIn(appData);
    installServices(QUrl(url));
    RecordKeeper keeper;
    keeper.openAtStartUp();
    MyCameraController controller;
    FolderWatch watch(controller, keeper, folder, FolderWatch::defaultOptions());
    if (!keeper.waitUntilWritten(std::chrono::seconds(10)) || !watch.directoryWatcher() ||
        watch.batch().batchId() == 0) {
        std::printf("not ready\n");
        return 1;
    }
    std::printf("ready %lld\n", static_cast<long long>(watch.batch().batchId()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// A small real JPEG of its own: the watch sends a photo once its end has arrived, and never
// sends a content it analysed earlier in the batch.
QByteArray photoBytes(int n) {
    QImage picture(24, 16, QImage::Format_RGB32);
    picture.fill(QColor::fromHsv((n * 37) % 360, 200, 50 + (n * 11) % 200));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG");
    // A comment segment right after the start marker makes equal pictures distinct files.
    const QByteArray text = "photo " + QByteArray::number(n);
    QByteArray comment("\xFF\xFE", 2);
    comment.append(char((text.size() + 2) >> 8)).append(char((text.size() + 2) & 0xFF));
    return jpeg.insert(2, comment + text);
}

QByteArray pictureBase64() {
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png.toBase64();
}

HttpTestServer::Reply analysisReply() {
    return HttpTestServer::json(
        200, "OK",
        "{\"Species\":\"sardine\",\"Fishes detected\":4,\"Good fishes\":3,\"Bad fishes\":1,"
        "\"Image\":\"" +
            pictureBase64() + "\",\"input_image_url\":null,\"result_image_url\":null}");
}

bool writeWhole(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The file name an upload carried in its multipart body.
QString uploadedName(const HttpTestServer::Request& request) {
    const QByteArray marker = "filename=\"";
    const qsizetype at = request.body.indexOf(marker);
    if (at < 0)
        return {};
    const qsizetype start = at + marker.size();
    return QString::fromUtf8(request.body.mid(start, request.body.indexOf('"', start) - start));
}

// The record as another program reads it while the watch writes it; empty when it cannot be
// read yet.
QList<RecordedOutcome> recordedOutcomes(const QString& appData, qint64 batchId) {
    BatchRecord record(appData, BatchRecord::Access::Reader);
    try {
        record.open();
        return record.outcomes(batchId);
    } catch (const AppError&) {
        return {};
    }
}

int countOfKind(const QList<RecordedOutcome>& outcomes, const char* kind) {
    return static_cast<int>(std::count_if(outcomes.cbegin(), outcomes.cend(), [kind](auto& o) {
        return o.kind == QLatin1String(kind);
    }));
}

// What the batch's screen says of each photo, oldest path first.
QStringList historyLines(const QList<RecordedOutcome>& outcomes) {
    QStringList lines;
    for (const RecordedOutcome& outcome : outcomes) {
        const QString result = BatchTexts::outcomeResult(outcome);
        lines << outcome.relativePath + QStringLiteral(": ") +
                     (result.isEmpty() ? BatchTexts::outcomeFailure(outcome) : result);
    }
    lines.sort();
    return lines;
}

} // namespace

class TestCrashResume : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // As the application does: the history's numbers are written the same on every system.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void cleanup() { setDeploymentSettings(DeploymentSettings()); }

    // Five photos arrive while the service is down and wait in the record as pending; the
    // watch is killed; three more arrive while nothing runs (one in a subfolder); the next
    // start resumes the batch against a service that answers.
    void resumeAnalysesEveryPhotoOnceInTheSameBatch_data() {
        QTest::addColumn<bool>("analysedBeforeKill");
        QTest::addColumn<QString>("deletedWhileDown");
        QTest::addColumn<bool>("folderAwayAtRestart");
        QTest::addColumn<int>("pendingAtKill");
        QTest::addColumn<QStringList>("sentOnResume");
        QTest::addColumn<QStringList>("history");
        QTest::addColumn<QString>("counts");
        QTest::addColumn<QString>("failures");

        const QString analysed = QStringLiteral(": sardine · 4 detected · 3 good · 1 bad");
        const auto analysedLines = [&](const QStringList& paths) {
            QStringList lines;
            for (const QString& path : paths)
                lines << path + analysed;
            return lines;
        };
        const QStringList all{QStringLiteral("photo-1.jpg"), QStringLiteral("photo-2.jpg"),
                              QStringLiteral("photo-3.jpg"), QStringLiteral("photo-4.jpg"),
                              QStringLiteral("photo-5.jpg"), QStringLiteral("photo-6.jpg"),
                              QStringLiteral("photo-7.jpg"), QStringLiteral("lot 2/photo-8.jpg")};
        const auto baseNames = [](QStringList paths) {
            for (QString& path : paths)
                path = QFileInfo(path).fileName();
            return paths;
        };
        QStringList withoutFirst = all;
        withoutFirst.removeFirst();
        QStringList withoutThird = all;
        withoutThird.removeAt(2);

        QTest::newRow("service down throughout")
            << false << QString() << false << 5 << baseNames(all) << analysedLines(all)
            << QStringLiteral("8 photos analysed · 32 items · 24 good · 8 bad") << QString();
        // Its row (by path, size and time) and its content keep both from being sent again.
        QTest::newRow("a photo analysed before the kill, and a copy of it made while down")
            << true << QString() << false << 4 << baseNames(withoutFirst)
            << analysedLines(all) + QStringList{QStringLiteral(
                                        "copy of photo-1.jpg: Already analysed as photo-1.jpg")}
            << QStringLiteral("8 photos analysed · 32 items · 24 good · 8 bad") << QString();
        // It ends as not analysed, and the others do not wait for it.
        QTest::newRow("a pending photo deleted while down")
            << false << QStringLiteral("photo-3.jpg") << false << 5 << baseNames(withoutThird)
            << analysedLines(withoutThird) +
                   QStringList{QStringLiteral("photo-3.jpg: Not analysed: The photo's file "
                                              "vanished or cannot be read.")}
            << QStringLiteral("7 photos analysed · 28 items · 21 good · 7 bad")
            << QStringLiteral("1 not analysed");
        // A camera's share not mounted yet when the program starts again: the photos wait for
        // it, and those that arrived while nothing ran are looked for when it is back.
        QTest::newRow("the folder away at the next start, back later")
            << false << QString() << true << 5 << baseNames(all) << analysedLines(all)
            << QStringLiteral("8 photos analysed · 32 items · 24 good · 8 bad") << QString();
    }

    void resumeAnalysesEveryPhotoOnceInTheSameBatch() {
        QFETCH(bool, analysedBeforeKill);
        QFETCH(QString, deletedWhileDown);
        QFETCH(bool, folderAwayAtRestart);
        QFETCH(int, pendingAtKill);
        QFETCH(QStringList, sentOnResume);
        QFETCH(QStringList, history);
        QFETCH(QString, counts);
        QFETCH(QString, failures);
        history.sort();
        sentOnResume.sort();

        QTemporaryDir appData;
        QTemporaryDir watched;
        QVERIFY(appData.isValid() && watched.isValid());
        QHash<QString, QByteArray> contents; // by path relative to the folder
        int written = 0;
        const auto arrive = [&](const QString& relative) {
            contents.insert(relative, photoBytes(++written));
            return writeWhole(watched.filePath(relative), contents.value(relative));
        };

        // The service the killed run sees: none at all, or one that answers once and goes.
        std::unique_ptr<HttpTestServer> before;
        QUrl beforeUrl(QStringLiteral("http://127.0.0.1:%1/post/").arg(closedLoopbackPort()));
        if (analysedBeforeKill) {
            before = std::make_unique<HttpTestServer>();
            before->enqueue(analysisReply());
            beforeUrl = before->url(QStringLiteral("/post/"));
        }
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const auto stopChild = qScopeGuard([&child] {
            child.kill();
            child.waitForFinished();
        });
        child.start(QCoreApplication::applicationFilePath(),
                    {QLatin1String(childWatchArgument), appData.path(), watched.path(),
                     beforeUrl.toString()});
        QVERIFY(child.waitForStarted());
        QByteArray line;
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (child.canReadLine())
                    line = child.readLine().trimmed();
                return !line.isEmpty() || child.state() != QProcess::Running;
            },
            20000));
        QVERIFY2(line.startsWith("ready "), line.constData());
        const qint64 batchId = line.mid(6).toLongLong();
        QVERIFY(batchId > 0);

        int first = 1;
        if (analysedBeforeKill) {
            QVERIFY(arrive(QStringLiteral("photo-1.jpg")));
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return countOfKind(recordedOutcomes(appData.path(), batchId),
                                       RecordedKind::analysed) == 1;
                },
                20000));
            QCOMPARE(before->requests().size(), 1);
            QCOMPARE(uploadedName(before->requests().first()), QStringLiteral("photo-1.jpg"));
            before.reset(); // the service goes down
            first = 2;
        }
        for (int n = first; n <= 5; ++n)
            QVERIFY(arrive(QStringLiteral("photo-%1.jpg").arg(n)));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return countOfKind(recordedOutcomes(appData.path(), batchId),
                                   RecordedKind::pending) == pendingAtKill;
            },
            20000));
        child.kill();
        QVERIFY(child.waitForFinished());
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        // While nothing runs.
        QVERIFY(arrive(QStringLiteral("photo-6.jpg")));
        QVERIFY(arrive(QStringLiteral("photo-7.jpg")));
        QVERIFY(arrive(QStringLiteral("lot 2/photo-8.jpg")));
        if (analysedBeforeKill)
            QVERIFY(writeWhole(watched.filePath(QStringLiteral("copy of photo-1.jpg")),
                               contents.value(QStringLiteral("photo-1.jpg"))));
        if (!deletedWhileDown.isEmpty())
            QVERIFY(QFile::remove(watched.filePath(deletedWhileDown)));
        const QString away = watched.path() + QStringLiteral("-away");
        const auto bringBack = qScopeGuard([&] {
            if (QFileInfo::exists(away))
                QDir().rename(away, watched.path());
        });
        if (folderAwayAtRestart) {
            QVERIFY(QDir().rename(watched.path(), away));
            // Longer than the few seconds the watch looks back from a loss of its folder: what
            // arrived while nothing ran is older than that when the folder is back.
            QTest::qWait(6000);
        }

        // The next start.
        installPreferencesIn(appData.path());
        HttpTestServer service;
        service.enqueue(analysisReply());
        installServices(service.url(QStringLiteral("/post/")));
        {
            RecordKeeper keeper;
            keeper.openAtStartUp();
            QVERIFY(keeper.isKept());
            QVERIFY(keeper.interruptedBatch());
            const InterruptedBatch interrupted = *keeper.interruptedBatch();
            QCOMPARE(interrupted.summary.id, batchId);
            QCOMPARE(interrupted.pending, qint64(pendingAtKill));
            QVERIFY(interrupted.summary.endedUnexpectedly);
            QVERIFY(BatchTexts::period(interrupted.summary).endsWith(u"ended unexpectedly"));
            QCOMPARE(BatchTexts::failures(interrupted.summary.totals),
                     QStringLiteral("%1 never sent").arg(pendingAtKill));

            MyCameraController controller;
            controller.category = interrupted.summary.model.category;
            controller.fishName = interrupted.summary.model.fishName;
            controller.mlModel = interrupted.summary.model.mlModel;
            controller.part = interrupted.summary.model.part;
            auto watch = std::make_unique<FolderWatch>(controller, keeper, interrupted.summary,
                                                       FolderWatch::defaultOptions());
            QCOMPARE(watch->batch().batchId(), batchId);
            if (folderAwayAtRestart) {
                QCOMPARE(watch->state(), FolderWatch::State::FolderLost);
                QVERIFY(QDir().rename(away, watched.path()));
            }
            const bool settled = QTest::qWaitFor(
                [&] {
                    return watch->batch().finalCount() >= history.size() &&
                           watch->queue().pendingCount() == 0;
                },
                30000);
            QVERIFY2(settled, qPrintable(QStringLiteral("%1 final outcomes, %2 photos without one")
                                             .arg(watch->batch().finalCount())
                                             .arg(watch->queue().pendingCount())));
            QCOMPARE(watch->batch().finalCount(), qint64(history.size()));
            QVERIFY(keeper.waitUntilWritten(std::chrono::seconds(10)));

            BatchRecord* record = keeper.store();
            QVERIFY(record);
            const QList<BatchSummary> batches = record->batches(10);
            QCOMPARE(batches.size(), 1);
            QCOMPARE(batches.first().id, batchId);
            const QList<RecordedOutcome> outcomes = record->outcomes(batchId);
            QCOMPARE(historyLines(outcomes), history);
            // Each photo keeps one row, numbered in the order photos arrived, the resumed
            // ones under the numbers the killed run gave them.
            QSet<qint64> arrivals;
            for (const RecordedOutcome& outcome : outcomes) {
                QVERIFY(!outcome.isPending());
                QVERIFY(outcome.arrival > 0);
                arrivals.insert(outcome.arrival);
            }
            QCOMPARE(arrivals.size(), outcomes.size());

            // The history while the resumed batch runs.
            const std::optional<BatchSummary> running = record->batch(batchId);
            QVERIFY(running);
            QVERIFY(!running->endedUnexpectedly);
            QVERIFY(BatchTexts::period(*running).endsWith(u"not finished"));
            QCOMPARE(BatchTexts::counts(running->totals), counts);
            QCOMPARE(BatchTexts::badShare(running->totals), QStringLiteral("25.0% bad"));
            QCOMPARE(BatchTexts::failures(running->totals), failures);
            const BatchTotals& shown = watch->batch().totals();
            QCOMPARE(BatchTexts::counts(shown), counts);
            QCOMPARE(BatchTexts::failures(shown), failures);

            watch.reset();
            QVERIFY(keeper.waitUntilWritten(std::chrono::seconds(10)));
            const std::optional<BatchSummary> ended = record->batch(batchId);
            QVERIFY(ended);
            QVERIFY(!ended->endedUnexpectedly);
            QVERIFY(ended->endedAt.isValid());
            QVERIFY(!BatchTexts::period(*ended).contains(u"ended unexpectedly"));
            QVERIFY(!BatchTexts::period(*ended).contains(u"not finished"));
        }
        // The start after that has nothing to resume.
        {
            RecordKeeper keeper;
            keeper.openAtStartUp();
            QVERIFY(keeper.isKept());
            QVERIFY(!keeper.interruptedBatch());
        }

        QStringList sent;
        for (const HttpTestServer::Request& request : service.requests()) {
            const QString name = uploadedName(request);
            sent << name;
            // The bytes of the file of that name.
            bool found = false;
            for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
                if (QFileInfo(it.key()).fileName() == name)
                    found = request.body.contains(it.value());
            }
            QVERIFY2(found, qPrintable(name));
        }
        sent.sort();
        QCOMPARE(sent, sentOnResume);
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 5 && qstrcmp(argv[1], childWatchArgument) == 0)
        return watchUntilKilled(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                                QString::fromLocal8Bit(argv[4]));
    TestCrashResume test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_crash_resume.moc"
