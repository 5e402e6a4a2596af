// The whole road in one process: the real application object, navigator and screens, against
// the reference service started as a child process, with the real secret store (the wrapper's
// private keyring), the real preferences file in the wrapper's temporary home and the real
// directory watcher. Only the folder dialog and the audio output are replaced.
#include "app/facility_registration.h"
#include "app/my_app.h"
#include "controllers/auth_controller.h"
#include "controllers/camera_controller.h"
#include "core/debug_output.h"
#include "core/service_registry.h"
#include "core/settings.h"
#include "gui/banner_presenter.h"
#include "gui/navigator.h"
#include "platform/credential_keys.h"
#include "platform/facilities.h"
#include "platform/keychain_secret_store.h"
#include "screens/login_screen.h"
#include "support/app_window.h"
#include "support/recording_speech_synthesizer.h"
#include "support/run_task.h"
#include "support/scripted_folder_picker.h"
#include "widgets/result_picture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The account that initTestCase creates in the reference service. The tests type these values into
// the screens and later search files and debug output for them.
const QString email = QStringLiteral("operator@zelbrin.example");
const QString password = QStringLiteral("correct horse battery staple");

// Builds a path to a sample photo from the source tree. The counts expected for each sample are
// given beside it where it is used.
QString sample(const QString& name) {
    return QStringLiteral(ZELBRIN_SOURCE_DIR "/samples/") + name;
}

// Every file below `folder` that holds `text`.
QStringList filesHolding(const QString& folder, const QByteArray& text) {
    QStringList holding;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            holding << file.fileName();
    }
    return holding;
}

QString sessionFolder() {
    // The wrapper's session folder is taken to be the parent of HOME, and initTestCase checks that
    // assumption.
    return QFileInfo(qEnvironmentVariable("HOME")).absolutePath();
}

template <typename T = QWidget>
T* child(QWidget* root, const QString& name) {
    // A missing widget ends the run at once with its name, instead of dereferencing null later on.
    T* found = root->findChild<T*>(name);
    if (!found)
        qFatal("no widget named %s", qPrintable(name));
    return found;
}

} // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT
    QTemporaryDir m_serviceData;
    // The photo folder that the first test hands to the scripted folder dialog.
    QTemporaryDir m_photos;
    QProcess m_service;
    quint16 m_port = 0;
    // Points into the picker after ownership has moved to Facilities in openWindow. chooseNext is
    // called through it before each folder choice.
    ScriptedFolderPicker* m_picker = nullptr;
    RecordingSpeechSynthesizer* m_speech = nullptr;

    QStringList spoken() const { return m_speech->spokenTexts(); }

    // Starts the reference service on a free port with the test's accounts; 0 when it failed.
    quint16 startService(QProcess& service, const QStringList& options) {
        // Port 0 lets the service pick a free port, which it then prints.
        service.start(QStringLiteral(ZELBRIN_REFERENCE_SERVICE),
                      QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                                  QStringLiteral("--data"), m_serviceData.path()} +
                          options);
        if (!service.waitForStarted())
            return 0;
        const QRegularExpression listening(
            QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)"));
        QByteArray output;
        QDeadlineTimer deadline(10000);
        // Reads standard output for up to 10 seconds until the listening line appears.
        while (!listening.match(QString::fromUtf8(output)).hasMatch() && !deadline.hasExpired()) {
            service.waitForReadyRead(100);
            output += service.readAllStandardOutput();
        }
        // Takes the digits after the last colon, for example 43817. With no match the capture is
        // empty and toUShort gives 0, which callers treat as failure.
        return listening.match(QString::fromUtf8(output)).captured(1).toUShort();
    }

    // The real application's window with the desktop facilities, but for the folder dialog and
    // the audio output; true once it is shown.
    [[nodiscard]] bool openWindow(std::unique_ptr<AppWindow>& window) {
        // Order matters: the desktop facilities are registered first, then the folder picker and
        // speech output are replaced, and only then is the application configured and its window
        // opened.
        registerFacilities(desktopFacilities());
        auto picker = std::make_unique<ScriptedFolderPicker>();
        m_picker = picker.get();
        Facilities::setFolderPicker(std::move(picker));
        installRecordingSpeech(m_speech);
        BannerPresenter::setTimeScaleForTests(0.05);
        MyApp::configure();
        return openAppWindow(window);
    }

    static void useService(quint16 port) {
        DeploymentSettings settings;
        // Sign-in and analysis both go to the local service. The analysis URL ends with the
        // "/post/" path.
        settings.authBaseUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
        settings.analysisUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/post/").arg(port));
        setDeploymentSettings(settings);
    }

private Q_SLOTS:
    void initTestCase() {
        // The wrapper gives this process a session folder of its own (home, data, config,
        // runtime); the real preferences file and the keyring live there.
        QVERIFY(sessionFolder().contains(QStringLiteral("zelbrin-session")));
        QVERIFY(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                    .startsWith(sessionFolder()));

        QProcess addAccount;
        // The password goes in on standard input. Closing the write channel gives the command end
        // of input so that it can finish.
        addAccount.start(
            QStringLiteral(ZELBRIN_REFERENCE_SERVICE),
            {QStringLiteral("--data"), m_serviceData.path(), QStringLiteral("add-account"), email});
        QVERIFY(addAccount.waitForStarted());
        addAccount.write(password.toUtf8());
        addAccount.closeWriteChannel();
        QVERIFY(addAccount.waitForFinished());
        QCOMPARE(addAccount.exitCode(), 0);

        // This service is used by theWholeRoad. expiredSignInAndAPhotoWrittenInHalves starts its
        // own and points the settings at that one.
        m_port = startService(m_service, {});
        QVERIFY(m_port != 0);
        useService(m_port);
    }

    void cleanupTestCase() {
        // Stops the shared service after all tests, whatever their outcome.
        m_service.terminate();
        m_service.waitForFinished();
    }

    void theWholeRoad() {
        DebugCapture debug;
        std::unique_ptr<AppWindow> window;
        QVERIFY(openWindow(window));
        Navigator& navigator = window->navigator();

        // Sign in.
        QCOMPARE(navigator.currentRouteName(), QStringLiteral("/login"));
        auto* emailField =
            child(window.get(), QStringLiteral("emailField"))->findChild<QLineEdit*>();
        auto* passwordField =
            child(window.get(), QStringLiteral("passwordField"))->findChild<QLineEdit*>();
        QTest::keyClicks(emailField, email);
        QTest::keyClicks(passwordField, password);
        QTest::mouseClick(child(window.get(), QStringLiteral("loginButton")), Qt::LeftButton);
        // Signing in makes a network round trip to the service, hence the longer wait.
        QTRY_COMPARE_WITH_TIMEOUT(navigator.currentRouteName(), QStringLiteral("/"), 10000);
        QWidget* home = navigator.topRoute()->widget();
        QTRY_COMPARE(child<QLabel>(home, QStringLiteral("userEmail"))->text(), email);

        // The access token is in the keyring, and nowhere in a file or the debug output.
        KeychainSecretStore keyring;
        // runTask waits for the asynchronous keyring read and returns its result.
        const std::optional<QString> token = runTask(keyring.read(CredentialKeys::accessToken));
        QVERIFY(token && token->size() >= 32);
        QVERIFY(runTask(keyring.read(CredentialKeys::refreshToken)).has_value());
        // No file under the session folder, preferences included, may contain the access token.
        QCOMPARE(filesHolding(sessionFolder(), token->toUtf8()), QStringList());
        QVERIFY(!debug.contains(*token));
        QVERIFY(!debug.contains(password));

        // Choose Mackerel and a folder.
        m_picker->chooseNext(m_photos.path());
        QTest::mouseClick(child(home, QStringLiteral("mackerelTile")), Qt::LeftButton);
        QTRY_COMPARE(navigator.currentRouteName(), QStringLiteral("/PhotoWatcher"));
        QWidget* screen = navigator.topRoute()->widget();
        QTRY_VERIFY(child(screen, QStringLiteral("watchingText"))->isVisible());
        // Exactly one sentence has been spoken so far, the model announcement.
        QTRY_COMPARE(spoken(), QStringList{QStringLiteral("Opening Mackerel model...")});

        // Two sample photos arrive, one after the other, in a new subfolder.
        QVERIFY(QDir(m_photos.path()).mkpath(QStringLiteral("batch")));
        const struct {
            const char* file;
            int good;
            int bad;
        } photos[] = {{"sardines_3good_1bad.jpg", 3, 1}, {"mackerel_2good_2bad.jpg", 2, 2}};
        for (const auto& photo : photos) {
            const QString name = QString::fromLatin1(photo.file);
            // The number of sentences is noted before the copy, so the wait below looks for
            // exactly one new announcement for this photo.
            const int announced = spoken().size();
            QVERIFY(QFile::copy(sample(name), m_photos.filePath(QStringLiteral("batch/")) + name));
            QTRY_COMPARE_WITH_TIMEOUT(spoken().size(), announced + 1, 20000);
            // Detected is good plus bad, for example 3 + 1 = 4 for the sardine sample.
            const int detected = photo.good + photo.bad;
            QCOMPARE(spoken().constLast(),
                     QStringLiteral("Fish Species mackerel, Number of Fish Detected %1, Number of "
                                    "Good Fish %2, Number of Bad Fish %3 ")
                         .arg(detected)
                         .arg(photo.good)
                         .arg(photo.bad));
            QTRY_VERIFY(child(screen, QStringLiteral("resultsView"))->isVisible());
            QCOMPARE(child<QLabel>(screen, QStringLiteral("speciesLine"))->text(),
                     QStringLiteral("Fish Species : mackerel"));
            QCOMPARE(child<QLabel>(screen, QStringLiteral("countLine"))->text(),
                     QStringLiteral("Fish Detected : %1").arg(detected));
            QCOMPARE(child<QLabel>(screen, QStringLiteral("goodLine"))->text(),
                     QStringLiteral("Good Fish : %1").arg(photo.good));
            QCOMPARE(child<QLabel>(screen, QStringLiteral("badLine"))->text(),
                     QStringLiteral("Bad Fish : %1").arg(photo.bad));
            auto* picture = child<ResultPicture>(screen, QStringLiteral("resultPicture"));
            QVERIFY(picture->isAvailable());
            // The watcher's report reaches the debug output with the full path of the new file.
            QVERIFY(debug.contains(QStringLiteral("New file added: ") + m_photos.path() +
                                   QStringLiteral("/batch/") + name));
        }
        QVERIFY(!debug.contains(*token));

        // Back to the home screen, then sign out.
        QTest::mouseClick(child(screen, QStringLiteral("backButton")), Qt::LeftButton);
        QTRY_COMPARE(navigator.currentRouteName(), QStringLiteral("/"));
        // The click on logout waits until the back navigation has finished animating.
        QTRY_VERIFY(!navigator.isAnimating());
        QTest::mouseClick(child(home, QStringLiteral("logoutButton")), Qt::LeftButton);
        QTRY_VERIFY(window->findChild<QWidget*>(QStringLiteral("confirmDialog")));
        QTest::mouseClick(child(window.get(), QStringLiteral("confirmButton")), Qt::LeftButton);
        QTRY_COMPARE(navigator.currentRouteName(), QStringLiteral("/login"));
        QCOMPARE(navigator.stackNames(), QStringList{QStringLiteral("/login")});
        QTRY_VERIFY(debug.contains(QStringLiteral("Removed Email and Token credentials")));
        // Three separate credential removals each log "removed : true".
        QTRY_COMPARE(debug.messages().filter(QStringLiteral("removed : true")).size(), 3);

        QVERIFY(!runTask(keyring.read(CredentialKeys::accessToken)).has_value());
        QVERIFY(!runTask(keyring.read(CredentialKeys::refreshToken)).has_value());
        QCOMPARE(filesHolding(sessionFolder(), email.toUtf8()), QStringList());

        auto* login = qobject_cast<LoginScreen*>(navigator.topRoute()->widget());
        QVERIFY(login);
        // After sign-out the email field keeps its text, the password is cleared and the sign-in
        // button is disabled.
        QCOMPARE(emailField->text(), email);
        QCOMPARE(passwordField->text(), QString());
        QVERIFY(!login->loginEnabled());

        closeAppWindow(window);
    }

    // The sign-in expires while the operator works: the photo is held, the signed-out state is
    // shown and heard, signing in again in place sends it. A photo saved in two halves is sent
    // once, whole: the counts heard are the sample's own.
    void expiredSignInAndAPhotoWrittenInHalves() {
        QProcess shortLived;
        // Tokens from this service expire after 2 seconds, so the test can outlast one within its
        // waits.
        const quint16 port =
            startService(shortLived, {QStringLiteral("--token-lifetime"), QStringLiteral("2")});
        QVERIFY(port != 0);
        useService(port);
        DebugCapture debug;
        std::unique_ptr<AppWindow> window;
        QVERIFY(openWindow(window));
        Navigator& navigator = window->navigator();

        // Sign in from the keyboard alone.
        auto* emailField =
            child(window.get(), QStringLiteral("emailField"))->findChild<QLineEdit*>();
        // Focus begins in the email field. Tab moves to the password and Return submits, with no
        // mouse used.
        QTRY_COMPARE(QApplication::focusWidget(), emailField);
        QTest::keyClicks(emailField, email);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClicks(QApplication::focusWidget(), password);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(navigator.currentRouteName(), QStringLiteral("/"), 10000);
        QTRY_VERIFY(!navigator.isAnimating());

        QTemporaryDir photos;
        m_picker->chooseNext(photos.path());
        QTest::mouseClick(child(navigator.topRoute()->widget(), QStringLiteral("sardineTile")),
                          Qt::LeftButton);
        QTRY_COMPARE(navigator.currentRouteName(), QStringLiteral("/PhotoWatcher"));
        QWidget* screen = navigator.topRoute()->widget();
        QTRY_VERIFY(child(screen, QStringLiteral("watchingText"))->isVisible());

        // Half a photo, a pause longer than the quiet period, then the rest.
        QFile sampleFile(sample(QStringLiteral("sardines_3good_1bad.jpg")));
        QVERIFY(sampleFile.open(QIODevice::ReadOnly));
        const QByteArray bytes = sampleFile.readAll();
        const QString halves = photos.filePath(QStringLiteral("halves.jpg"));
        {
            QFile out(halves);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(bytes.left(bytes.size() / 2));
        }
        // 500 ms between the halves, which the comment above calls longer than the quiet period.
        // The sample must still be sent only once, and whole.
        QTest::qWait(500);
        {
            QFile out(halves);
            QVERIFY(out.open(QIODevice::Append));
            out.write(bytes.mid(bytes.size() / 2));
        }
        const QString sardineSentence =
            QStringLiteral("Fish Species sardine, Number of Fish Detected 4, Number of Good Fish "
                           "3, Number of Bad Fish 1 ");
        // Exactly one sardine sentence: the first half alone must not produce a result of its own.
        QTRY_COMPARE_WITH_TIMEOUT(spoken().count(sardineSentence), 1, 20000);
        QCOMPARE(child<QLabel>(screen, QStringLiteral("countLine"))->text(),
                 QStringLiteral("Fish Detected : 4"));

        // The token's lifetime passes; the next photo is refused with 401 and held. It is the
        // same picture with a camera's trailer after it: a photo of its own, not a copy.
        QTest::qWait(2500);
        {
            QFile out(photos.filePath(QStringLiteral("after-expiry.jpg")));
            QVERIFY(out.open(QIODevice::WriteOnly));
            // The explicit size of 16 keeps the two leading zero bytes, which a plain char pointer
            // would cut off, so the file differs from the sample in its bytes.
            out.write(bytes + QByteArray("\0\0maker trailer", 16));
        }
        QTRY_COMPARE_WITH_TIMEOUT(
            spoken().count(QStringLiteral("Signed out. Please sign in again.")), 1, 20000);
        QTRY_VERIFY(child<QLabel>(screen, QStringLiteral("statusText"))
                        ->text()
                        .startsWith(QStringLiteral("Signed out.")));
        QWidget* dialog = nullptr;
        // The assignment inside the condition keeps the dialog that was found, for use in the
        // checks below.
        QTRY_VERIFY((dialog = window->findChild<QWidget*>(QStringLiteral("signInAgainDialog"))));
        QCOMPARE(child<QLineEdit>(dialog, QStringLiteral("signInEmail"))->text(), email);
        auto* passwordAgain = child<QLineEdit>(dialog, QStringLiteral("signInPassword"));
        // The dialog arrives with the email filled in and focus in the password field.
        QTRY_COMPARE(QApplication::focusWidget(), passwordAgain);
        QTest::keyClicks(passwordAgain, password);
        QTest::keyClick(passwordAgain, Qt::Key_Return);

        // The held photo is sent after signing in again, and it produces the second sardine
        // sentence.
        QTRY_COMPARE_WITH_TIMEOUT(spoken().count(sardineSentence), 2, 20000);
        QTRY_VERIFY(child(screen, QStringLiteral("resultsView"))->isVisible());
        // The result shown belongs to the held photo, named after-expiry.jpg.
        QVERIFY(child<QLabel>(screen, QStringLiteral("photoLine"))
                    ->text()
                    .startsWith(QStringLiteral("Photo after-expiry.jpg at ")));
        QTRY_VERIFY(!window->findChild<QWidget*>(QStringLiteral("signInAgainDialog")));
        // The new token is the one in the keyring.
        KeychainSecretStore keyring;
        const std::optional<QString> token = runTask(keyring.read(CredentialKeys::accessToken));
        // The token read here was issued by the new sign-in, and it is absent from the debug
        // output too.
        QVERIFY(token && !debug.contains(*token));

        closeAppWindow(window);
        // This service belongs to this test alone and is stopped here. The shared one is stopped
        // in cleanupTestCase.
        shortLived.terminate();
        shortLived.waitForFinished();
    }
};

QTEST_MAIN(TestEndToEnd)
#include "test_end_to_end.moc"
