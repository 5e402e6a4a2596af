// The folder-watch screen under the faults an operator meets: a service that is down, stalls,
// refuses or fails; photos written in pieces; bursts; leaving with photos not analysed yet.
// Real watcher on real folders, loopback HTTP servers, the recording synthesiser for speech.
#include "app/my_app.h"
#include "controllers/auth_controller.h"
#include "controllers/camera_controller.h"
#include "controllers/folder_watch.h"
#include "controllers/road_sentences.h"
#include "core/service_registry.h"
#include "core/settings.h"
#include "gui/navigator.h"
#include "screens/fish_image_screen.h"
#include "screens/photo_watcher_body.h"
#include "screens/photo_watcher_title_bar.h"
#include "support/awkward_file_names.h"
#include "support/closed_port.h"
#include "support/http_test_server.h"
#include "support/photo_watcher_window.h"
#include "widgets/confirm_dialog.h"
#include "widgets/filled_button.h"
#include "widgets/sign_in_again_dialog.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

QByteArray sardineBody() {
    return "{\"Species\":\"sardine\",\"Fishes detected\":4,\"Good fishes\":3,\"Bad fishes\":1,"
           "\"Image\":\"\",\"input_image_url\":null,\"result_image_url\":null}";
}

HttpTestServer::Reply sardine() {
    return HttpTestServer::json(200, "OK", sardineBody());
}

HttpTestServer::Reply status(int code, const QByteArray& reason) {
    return HttpTestServer::json(code, reason, "{}");
}

void appendFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    QCOMPARE(file.write(content), content.size());
}

// A real photo, with bytes of its own after its end (as cameras leave): the watch sends a
// content it analysed before only once, and every photo here is meant to be sent.
QByteArray samplePhoto() {
    static int made = 0;
    QFile file(QStringLiteral(ZELBRIN_SOURCE_DIR "/samples/sardines_3good_1bad.jpg"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll() + "trailer " + QByteArray::number(++made);
}

QString fileNameOf(const HttpTestServer::Request& request) {
    const qsizetype at = request.body.indexOf("filename=\"");
    if (at < 0)
        return {};
    const qsizetype start = at + 10;
    return QString::fromUtf8(request.body.mid(start, request.body.indexOf('"', start) - start));
}

} // namespace

class TestPhotoRoad : public QObject {
    Q_OBJECT
    PhotoWatcherWindow m_app;
    PhotoWatcher* m_screen = nullptr;

    Navigator& nav() const { return m_app.nav(); }
    MyCameraController& controller() const { return m_app.controller(); }
    PhotoWatcherBody& body() const { return m_screen->body(); }
    QString folder() const { return m_app.folder(); }
    QString pathOf(const QString& name) const { return m_app.pathOf(name); }
    PhotoQueue& queue() const { return m_screen->state().watcher->queue(); }

    void useAnalysisUrl(const QUrl& url) {
        DeploymentSettings settings = deploymentSettings();
        settings.analysisUrl = url;
        setDeploymentSettings(settings);
    }

    void openScreen() {
        m_app.picker().chooseNext(folder());
        Route* route = nav().openScreen<PhotoWatcher>([] { return new PhotoWatcher; });
        QVERIFY(route);
        m_screen = qobject_cast<PhotoWatcher*>(route->widget());
        QVERIFY(m_screen);
        QTRY_VERIFY(m_screen->state().watcher);
    }

    QStringList spoken() const { return m_app.speech().spokenTexts(); }

    QString outcomeTitle() const { return body().outcomeTitle().text(); }

private Q_SLOTS:
    void initTestCase() { MyApp::configure(); }

    void init() {
        PhotoQueue::Limits limits;
        limits.firstBackoff = std::chrono::milliseconds(200);
        limits.longestBackoff = std::chrono::milliseconds(800);
        limits.incompleteLimit = std::chrono::milliseconds(1500);
        FolderWatch::Options options;
        options.limits = limits;
        FolderWatch::setDefaultOptions(options);
        DeploymentSettings settings;
        settings.stallTimeout = std::chrono::milliseconds(400);
        QVERIFY(m_app.open(settings));
        QTRY_VERIFY(!nav().isAnimating());
    }

    void cleanup() {
        m_screen = nullptr;
        const bool finished = m_app.close();
        FolderWatch::setDefaultOptions(FolderWatch::Options{});
        QVERIFY2(finished, "an analysis outlived its controller");
    }

    // The service is down while three photos arrive: they wait, the operator sees how many
    // and hears it once; when it is back each is analysed exactly once (the probes take turns,
    // so any of them may be the first).
    void serviceDownThenBack() {
        const quint16 port = closedLoopbackPort();
        QVERIFY(port != 0);
        useAnalysisUrl(QUrl(QStringLiteral("http://127.0.0.1:%1/post/").arg(port)));
        openScreen();
        for (const char* name : {"1.jpg", "2.jpg", "3.jpg"})
            writeFile(pathOf(QString::fromLatin1(name)), samplePhoto());

        QTRY_COMPARE(queue().pendingCount(), 3);
        QTRY_COMPARE(queue().holding(), PhotoQueue::Holding::ServiceTrouble);
        QTRY_VERIFY(body().statusText().text().startsWith(QStringLiteral("3 photos waiting.")));
        QVERIFY(body().statusText().text().contains(QStringLiteral("cannot be reached")));
        QTRY_COMPARE(body().view(), PhotoWatcherBody::View::Outcome);
        QCOMPARE(outcomeTitle(), QStringLiteral("Not analysed yet"));
        QVERIFY(body().outcomePhotoLine().text().startsWith(QStringLiteral("Photo ")));
        // Several rounds of trying while it stays down.
        QTest::qWait(1000);

        HttpTestServer back(port);
        QVERIFY(back.isListening());
        back.enqueue(sardine());
        QTRY_COMPARE_WITH_TIMEOUT(back.requests().size(), 3, 10000);
        QTRY_COMPARE(queue().pendingCount(), 0);
        QTRY_COMPARE(body().view(), PhotoWatcherBody::View::Results);
        QTRY_VERIFY(body().statusText().text().isEmpty());
        QTest::qWait(300);
        QCOMPARE(back.requests().size(), 3);
        QStringList names;
        for (const auto& request : back.requests())
            names << fileNameOf(request);
        names.sort();
        QCOMPARE(names, (QStringList{QStringLiteral("1.jpg"), QStringLiteral("2.jpg"),
                                     QStringLiteral("3.jpg")}));

        const QStringList heard = spoken();
        QCOMPARE(heard.count(RoadSentences::serviceTrouble(AnalysisOutcome::Kind::Unreachable)), 1);
        QCOMPARE(heard.count(RoadSentences::serviceBack()), 1);
        // The debug output still has one line for each failed try.
        QVERIFY(m_app.debug().messages().filter(QStringLiteral("error Message is ")).size() >= 3);
    }

    // A service that takes the photo and never answers: the stall limit ends the request, the
    // photo is held, and it is analysed once the service answers again.
    void stalledServiceIsGivenUpAndTriedAgain() {
        HttpTestServer::Reply never = sardine();
        never.hold = true;
        m_app.server().enqueue(never);
        m_app.server().enqueue(sardine());
        openScreen();
        writeFile(pathOf(QStringLiteral("slow.jpg")), samplePhoto());
        QTRY_COMPARE(m_app.server().heldCount(), 1);
        QTRY_COMPARE(queue().holding(), PhotoQueue::Holding::ServiceTrouble);
        QCOMPARE(*queue().trouble(), AnalysisOutcome::Kind::TimedOut);
        QTRY_VERIFY(body().outcomeReason().text().contains(QStringLiteral("did not answer")));
        QTRY_COMPARE(m_app.server().requests().size(), 2);
        QTRY_COMPARE(body().view(), PhotoWatcherBody::View::Results);
        QCOMPARE(queue().pendingCount(), 0);
        QVERIFY(m_app.debug().messages().filter(QStringLiteral("no answer within 0.4 s")).size() ==
                1);
    }

    // Each status ends in its own state for that photo; only passing trouble is tried again.
    void statusesEndInTheirOwnState_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("heard");
        QTest::newRow("403 nothing detected")
            << 403 << "No Fish detected"
            << "Nothing was found" << 1
            << MyCameraController::nothingDetectedSentence(QStringLiteral("Fish"));
        QTest::newRow("415 refused, not retried")
            << 415 << "Not analysed"
            << "refused the photo (415)" << 1
            << RoadSentences::photoFailed(AnalysisOutcome::Kind::Refused);
        QTest::newRow("413 refused, not retried")
            << 413 << "Not analysed"
            << "refused the photo (413)" << 1
            << RoadSentences::photoFailed(AnalysisOutcome::Kind::Refused);
        QTest::newRow("501 failed, not retried")
            << 501 << "Not analysed"
            << "failed (501)" << 1
            << RoadSentences::photoFailed(AnalysisOutcome::Kind::ServiceFailed);
        QTest::newRow("503 retried until analysed")
            << 503 << QString() << QString() << 2 << QStringLiteral("Fish Species sardine");
        QTest::newRow("500 retried until analysed")
            << 500 << QString() << QString() << 2 << QStringLiteral("Fish Species sardine");
    }
    void statusesEndInTheirOwnState() {
        QFETCH(int, code);
        QFETCH(QString, title);
        QFETCH(QString, reason);
        QFETCH(int, requests);
        QFETCH(QString, heard);
        // An earlier result on screen must not survive a later photo's outcome.
        m_app.server().enqueue(sardine());
        m_app.server().enqueue(status(code, "Status"));
        m_app.server().enqueue(sardine());
        openScreen();
        writeFile(pathOf(QStringLiteral("first.jpg")), samplePhoto());
        QTRY_COMPARE(body().view(), PhotoWatcherBody::View::Results);
        QTRY_VERIFY(!controller().loading);
        m_app.speech().clearCalls();

        writeFile(pathOf(QStringLiteral("sub/second.jpg")), samplePhoto());
        QTRY_COMPARE(m_app.server().requests().size(), 1 + requests);
        QTRY_COMPARE(queue().pendingCount(), 0);
        QTRY_VERIFY(!controller().loading);
        if (title.isEmpty()) {
            QTRY_COMPARE(body().view(), PhotoWatcherBody::View::Results);
        } else {
            QTRY_COMPARE(body().view(), PhotoWatcherBody::View::Outcome);
            QCOMPARE(outcomeTitle(), title);
            QVERIFY2(body().outcomeReason().text().contains(reason),
                     qPrintable(body().outcomeReason().text()));
        }
        QVERIFY(body().photoLine().text().startsWith(QStringLiteral("Photo sub/second.jpg at ")));
        QTRY_VERIFY(spoken().filter(heard).size() == 1);
        QTest::qWait(400);
        QCOMPARE(m_app.server().requests().size(), 1 + requests);
    }

    // A photo whose name is not UTF-8 takes the whole road by its bytes: checked, sent under
    // its readable name, analysed and shown.
    void photoNamedInBytesThatAreNotUtf8IsAnalysed_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("readable");
        QTest::addColumn<QByteArray>("formName");
        for (const AwkwardName& name : awkwardNames())
            QTest::newRow(name.row) << name.bytes << name.readable << name.formName;
    }
    void photoNamedInBytesThatAreNotUtf8IsAnalysed() {
        if (!kNamesAreBytes)
            QSKIP("file names are Unicode on this system");
        QFETCH(QByteArray, name);
        QFETCH(QString, readable);
        QFETCH(QByteArray, formName);
        m_app.server().enqueue(sardine());
        openScreen();
        const QByteArray photo = samplePhoto();
        QVERIFY(writeNamedFile(folder(), name, photo));
        const auto cleanup = qScopeGuard([&] { removeNamedFile(folder(), name); });

        QTRY_COMPARE(m_app.server().requests().size(), 1);
        QVERIFY(m_app.server().requests().first().body.contains(photo));
        QCOMPARE(fileNameOf(m_app.server().requests().first()), QString::fromUtf8(formName));
        QTRY_COMPARE(queue().pendingCount(), 0);
        QTRY_COMPARE(body().view(), PhotoWatcherBody::View::Results);
        QVERIFY2(body().photoLine().text().startsWith(QStringLiteral("Photo ") + readable +
                                                      QStringLiteral(" at ")),
                 qPrintable(body().photoLine().text()));
        QTRY_COMPARE(spoken().filter(QStringLiteral("Fish Species sardine")).size(), 1);
        QVERIFY(m_app.debug().contains(QStringLiteral("New file added: ") + pathOf(readable)));
    }

    // Names that differ only in bytes that are not UTF-8 read the same, yet are two photos.
    void namesThatReadTheSameAreTwoPhotos() {
        if (!kNamesAreBytes)
            QSKIP("file names are Unicode on this system");
        m_app.server().enqueue(sardine());
        openScreen();
        const QByteArray acute = "caf\xE9.jpg";
        const QByteArray grave = "caf\xE8.jpg";
        QVERIFY(writeNamedFile(folder(), acute, "photo with an acute accent"));
        QVERIFY(writeNamedFile(folder(), grave, "photo with a grave accent"));
        const auto cleanup = qScopeGuard([&] {
            removeNamedFile(folder(), acute);
            removeNamedFile(folder(), grave);
        });

        QTRY_COMPARE(m_app.server().requests().size(), 2);
        QTRY_COMPARE(queue().pendingCount(), 0);
        QStringList bodies;
        for (const auto& request : m_app.server().requests()) {
            QCOMPARE(fileNameOf(request), QStringLiteral(u"caf\uFFFD.jpg"));
            bodies << QString::fromLatin1(request.body);
        }
        QCOMPARE(bodies.filter(QStringLiteral("photo with an acute accent")).size(), 1);
        QCOMPARE(bodies.filter(QStringLiteral("photo with a grave accent")).size(), 1);
    }

    // A photo written in two halves with a pause longer than the quiet period is sent once,
    // whole.
    void photoWrittenInTwoHalvesIsSentOnceComplete() {
        const QByteArray photo = samplePhoto();
        QVERIFY(photo.size() > 1000);
        m_app.server().enqueue(sardine());
        openScreen();
        const QString path = pathOf(QStringLiteral("halves.jpg"));
        writeFile(path, photo.left(photo.size() / 2));
        QTRY_COMPARE(queue().incompleteCount(), 1);
        QTRY_VERIFY(body().statusText().text().contains(QStringLiteral("waiting for the file")));
        QTest::qWait(500);
        QCOMPARE(m_app.server().requests().size(), 0);
        appendFile(path, photo.mid(photo.size() / 2));
        QTRY_COMPARE(m_app.server().requests().size(), 1);
        QVERIFY(m_app.server().requests().first().body.contains(photo));
        QTRY_COMPARE(queue().pendingCount(), 0);
        QTest::qWait(300);
        QCOMPARE(m_app.server().requests().size(), 1);
    }

    // A photo that never completes is reported in place and by voice, and never sent.
    void photoThatNeverCompletesIsReported() {
        openScreen();
        const QByteArray photo = samplePhoto();
        writeFile(pathOf(QStringLiteral("cut.jpg")), photo.left(photo.size() - 100));
        QTRY_COMPARE_WITH_TIMEOUT(body().view(), PhotoWatcherBody::View::Outcome, 10000);
        QCOMPARE(outcomeTitle(), QStringLiteral("Not analysed"));
        QVERIFY(body().outcomeReason().text().contains(QStringLiteral("never completed")));
        QTRY_COMPARE(spoken().count(RoadSentences::photoFailed(AnalysisOutcome::Kind::Incomplete)),
                     1);
        QCOMPARE(m_app.server().requests().size(), 0);
    }

    // A file that grows while it is being sent fails that try and goes again once complete.
    void photoThatGrowsWhileSentIsSentAgain() {
        const QByteArray photo = samplePhoto();
        HttpTestServer::Reply paused = sardine();
        // Far beyond what the sockets buffer, so the upload is still under way when it pauses.
        paused.pauseAfterBytes = 64 * 1024;
        m_app.server().enqueue(paused);
        m_app.server().enqueue(sardine());
        openScreen();
        const QString path = pathOf(QStringLiteral("growing.txt"));
        // Not a self-delimiting format: only the size change tells.
        writeFile(path, QByteArray(4 * 1024 * 1024, 'a'));
        QTRY_VERIFY(m_app.server().isPaused());
        appendFile(path, "more bytes written by the camera");
        m_app.server().resumeReading();
        // The cut-short try never reaches the server whole; the next one is paused in its
        // turn (the server scripts replies by completed requests) and let go.
        QDeadlineTimer deadline(20000);
        while (m_app.server().requests().isEmpty() && !deadline.hasExpired()) {
            if (m_app.server().isPaused())
                m_app.server().resumeReading();
            QTest::qWait(20);
        }
        QCOMPARE(m_app.server().requests().size(), 1);
        QVERIFY(m_app.server().requests().first().body.contains(
            QByteArray(4 * 1024 * 1024, 'a') + "more bytes written by the camera"));
        QVERIFY(m_app.debug().contains(QStringLiteral("changed size while it was being sent")));
        QTRY_COMPARE(queue().pendingCount(), 0);
        QTRY_COMPARE(body().view(), PhotoWatcherBody::View::Results);
    }

    // A thousand photos at once: each is received exactly once, never more than four at once.
    void burstIsBoundedByTheApplication() {
        HttpTestServer::Reply slow = sardine();
        slow.delayMs = 5;
        m_app.server().enqueue(slow);
        openScreen();
        const int count = 1000;
        QTemporaryDir staging(folder() + QStringLiteral("/../staging-XXXXXX"));
        for (int i = 0; i < count; ++i)
            writeFile(
                staging.filePath(QStringLiteral("burst/%1.jpg").arg(i, 4, 10, QLatin1Char('0'))),
                samplePhoto());
        // Moved in at once, as a camera's card copied into the folder.
        QVERIFY(QDir().rename(staging.filePath(QStringLiteral("burst")),
                              pathOf(QStringLiteral("burst"))));
        QTRY_COMPARE_WITH_TIMEOUT(m_app.server().requests().size(), count, 120000);
        QTRY_COMPARE_WITH_TIMEOUT(queue().pendingCount(), 0, 10000);
        QVERIFY2(m_app.server().peakOpenConnections() <= 4,
                 qPrintable(QString::number(m_app.server().peakOpenConnections())));
        QSet<QString> names;
        for (const auto& request : m_app.server().requests())
            names.insert(fileNameOf(request));
        QCOMPARE(names.size(), count);
    }

    // Leaving with photos not analysed asks first; No stays, Yes drops them with a line each.
    void leavingWithPhotosWaitingAsksFirst() {
        const quint16 port = closedLoopbackPort();
        QVERIFY(port != 0);
        useAnalysisUrl(QUrl(QStringLiteral("http://127.0.0.1:%1/post/").arg(port)));
        openScreen();
        writeFile(pathOf(QStringLiteral("a.jpg")), samplePhoto());
        writeFile(pathOf(QStringLiteral("b.jpg")), samplePhoto());
        QTRY_COMPARE(queue().pendingCount(), 2);
        QTRY_COMPARE(queue().holding(), PhotoQueue::Holding::ServiceTrouble);

        m_screen->titleBar().backButton().click();
        auto* dialog = nav().findChild<ConfirmDialog*>();
        QTRY_VERIFY((dialog = nav().findChild<ConfirmDialog*>()));
        QVERIFY(
            dialog->findChild<QLabel*>(QStringLiteral("dialogQuestion"))
                ->text()
                .startsWith(QStringLiteral("2 photos have not been analysed yet. Leave anyway?")));
        dialog->cancelButton()->click();
        QTRY_VERIFY(!nav().findChild<ConfirmDialog*>());
        QCOMPARE(nav().currentRouteName(), Navigator::screenRouteName<PhotoWatcher>());

        m_screen->titleBar().backButton().click();
        QTRY_VERIFY((dialog = nav().findChild<ConfirmDialog*>()));
        QCOMPARE(m_app.debug().messages().filter(QStringLiteral("Not analysed, dropped")).size(),
                 0);
        dialog->confirmButton()->click();
        QTRY_COMPARE(nav().currentRouteName(), QStringLiteral("/"));
        QCOMPARE(m_app.debug()
                     .messages()
                     .filter(QStringLiteral("Not analysed, dropped on leaving: "))
                     .size(),
                 2);
    }

    // The service signs the operator out: the photo and those after it are held, the state is
    // shown and heard, and signing in again in place sends them.
    void signedOutIsMendedInPlace() {
        HttpTestServer auth;
        auth.enqueue(HttpTestServer::json(
            200, "OK", "{\"token\":{\"access\":\"fresh-access\",\"refresh\":\"fresh-refresh\"}}"));
        DeploymentSettings settings = deploymentSettings();
        settings.authBaseUrl = QStringLiteral("http://127.0.0.1:%1").arg(auth.port());
        setDeploymentSettings(settings);
        ServiceRegistry::find<AuthController>().emailController.setText(
            QStringLiteral("operator@example.org"));
        m_app.server().enqueue(status(401, "Unauthorized"));
        m_app.server().enqueue(sardine());
        openScreen();
        writeFile(pathOf(QStringLiteral("one.jpg")), samplePhoto());
        QTRY_COMPARE(queue().holding(), PhotoQueue::Holding::SignedOut);
        writeFile(pathOf(QStringLiteral("two.jpg")), samplePhoto());
        QTRY_COMPARE(queue().pendingCount(), 2);
        QTest::qWait(300);
        QCOMPARE(m_app.server().requests().size(), 1);
        QTRY_COMPARE(spoken().count(RoadSentences::signedOut()), 1);
        QVERIFY(body().statusText().text().startsWith(QStringLiteral("Signed out.")));
        QVERIFY(body().signInButton().isVisible());

        // The dialog comes up by itself, with the e-mail address filled in.
        SignInAgainDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = nav().findChild<SignInAgainDialog*>()));
        QCOMPARE(dialog->emailField()->text(), QStringLiteral("operator@example.org"));
        QTRY_COMPARE(QApplication::focusWidget(), dialog->passwordField());
        QTest::keyClicks(dialog->passwordField(), QStringLiteral("secret"));
        QTest::keyClick(dialog->passwordField(), Qt::Key_Return);

        QTRY_VERIFY(!nav().findChild<SignInAgainDialog*>());
        QCOMPARE(auth.requests().size(), 1);
        QTRY_COMPARE(m_app.server().requests().size(), 3);
        QTRY_COMPARE(queue().pendingCount(), 0);
        QCOMPARE(m_app.server().requests().last().header("Authorization"),
                 QByteArray("Bearer fresh-access"));
        QTRY_COMPARE(body().view(), PhotoWatcherBody::View::Results);
        QVERIFY(body().statusText().text().isEmpty());
    }

    // A sign-in that fails keeps the dialog open with the reason; the photos stay held.
    void failedSignInAgainKeepsPhotosHeld() {
        HttpTestServer auth;
        auth.enqueue(status(401, "Unauthorized"));
        DeploymentSettings settings = deploymentSettings();
        settings.authBaseUrl = QStringLiteral("http://127.0.0.1:%1").arg(auth.port());
        setDeploymentSettings(settings);
        m_app.server().enqueue(status(401, "Unauthorized"));
        openScreen();
        writeFile(pathOf(QStringLiteral("one.jpg")), samplePhoto());
        SignInAgainDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = nav().findChild<SignInAgainDialog*>()));
        dialog->emailField()->setText(QStringLiteral("operator@example.org"));
        dialog->passwordField()->setText(QStringLiteral("wrong"));
        dialog->signInButton()->click();
        QTRY_VERIFY(dialog->failureText()->isVisible() &&
                    dialog->failureText()->text() != QStringLiteral("Signing in..."));
        QCOMPARE(queue().holding(), PhotoQueue::Holding::SignedOut);
        dialog->cancelButton()->click();
        QTRY_VERIFY(!nav().findChild<SignInAgainDialog*>());
        // The strip still offers it.
        body().signInButton().click();
        QTRY_VERIFY(nav().findChild<SignInAgainDialog*>());
    }
};

QTEST_MAIN(TestPhotoRoad)
#include "test_photo_road.moc"
