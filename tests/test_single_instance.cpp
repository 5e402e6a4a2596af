/*
 * Checks that only one copy of the program runs per app data folder. InstanceLock holds a lock
 * file in a folder and serves a local socket on which a later start sends raiseRequest and expects
 * raisedAnswer; SingleInstance ties that to a window. The first tests drive InstanceLock in this
 * process, with Client sockets, a second claimant on a std::async thread and QLockFile held
 * directly. The last ones start copies of the real program from ZELBRIN_APP_PATH, each given
 * private XDG folders by ProgramHome, and talk to them through their output and signals.
 * initTestCase sets this process's runtime folder before any server exists, init gives each test
 * and data row a fresh folder, and cleanup clears Facilities.
 */
#include "app/single_instance.h"
#include "core/debug_output.h"
#include "credential_fixtures.h"
#include "platform/facilities.h"
#include "platform/instance_lock.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <chrono>
#include <csignal>
#include <future>
#include <memory>
#include <signal.h>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Long enough for a copy of the real program to start, or to end, on a busy machine.
constexpr int programTimeoutMs = 60000;

// The lock file InstanceLock keeps in a folder: lockFileName joined to the folder with a slash.
QString lockFileIn(const QString& folder) {
    return folder + u'/' + QLatin1String(InstanceLock::lockFileName);
}

// Reads the process number recorded in the lock file without taking the lock; 0 when no lock info
// can be read, so comparing it with a live process number then fails.
qint64 lockHolder(const QString& folder) {
    QLockFile file(lockFileIn(folder));
    qint64 process = 0;
    return file.getLockInfo(&process, nullptr, nullptr) ? process : 0;
}

// A lock file as QLockFile writes it, for a given process and program name.
QByteArray lockFileContent(qint64 process, const QString& program) {
    // One field per line: process number, program name, host name, machine id and boot id. With
    // this machine's host and boot ids the file looks as if written on this machine since its last
    // start, so whoever claims it must judge it by the process alone.
    return QByteArray::number(process) + '\n' + program.toUtf8() + '\n' +
           QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n' +
           QSysInfo::bootUniqueId() + '\n';
}

// A client that sends bytes to a server and keeps what comes back.
class Client {
public:
    // Data arrives only while the event loop turns, which the QTRY macros do, so connecting
    // readyRead after connectToServer loses nothing.
    explicit Client(const QString& serverName) {
        m_socket.connectToServer(serverName);
        QObject::connect(&m_socket, &QLocalSocket::readyRead,
                         [this] { m_answer += m_socket.readAll(); });
    }
    // Waits up to five seconds; false if the server never accepted.
    bool connected() { return m_socket.waitForConnected(5000); }
    void send(const QByteArray& bytes) {
        m_socket.write(bytes);
        // flush pushes the bytes out at once instead of waiting for the event loop.
        m_socket.flush();
    }
    void close() { m_socket.disconnectFromServer(); }
    // True however the connection ended, by this client or by the server.
    bool closed() const { return m_socket.state() == QLocalSocket::UnconnectedState; }
    const QByteArray& answer() const { return m_answer; }

private:
    QLocalSocket m_socket;
    QByteArray m_answer;
};

// The folders a copy of the real program keeps its things in, private to one test.
class ProgramHome {
public:
    // Each test gets its own four folders inside a temporary folder, removed with the ProgramHome.
    ProgramHome() {
        for (const char* name : {"home", "config", "data", "runtime"})
            QDir(m_dir.path()).mkpath(QLatin1String(name));
        // The runtime folder must be the user's alone, or Qt complains and fixes it.
        QFile::setPermissions(path("runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString path(const char* name) const { return m_dir.path() + u'/' + QLatin1String(name); }
    QString appDataFolder() const {
        // The company and product macros are string literals joined at compile time; this is the
        // folder under XDG_DATA_HOME where a copy keeps its lock, log and record.
        return path("data") + QStringLiteral("/" ZELBRIN_COMPANY_NAME "/" ZELBRIN_PRODUCT_NAME);
    }

    // Starts from this process's environment and points HOME and the XDG folders into this home,
    // so copies of one test share a lock and copies of different tests never meet; the offscreen
    // platform needs no display.
    QProcessEnvironment environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), path("home"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), path("data"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path("runtime"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // As in scripts/smoke-test-installed.sh: under AddressSanitizer, libspeechd's strstr over
        // thousands of voices takes minutes when intercepted.
        const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
        // Keeps any options already set, joined with a colon, and adds the two interceptions to
        // turn off.
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           (asan.isEmpty() ? QString() : asan + u':') +
                               QStringLiteral("intercept_strndup=0:intercept_strstr=0"));
        return environment;
    }

private:
    QTemporaryDir m_dir;
};

// One copy of the real program, its console output kept.
class ProgramCopy {
public:
    // `ignored`: signals the copy starts with ignored, as under nohup.
    explicit ProgramCopy(const ProgramHome& home, const QList<int>& ignored = {}) {
        m_process.setProcessEnvironment(home.environment());
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // Runs in the child between fork and exec: the three signals are first reset to their
        // default action, since an ignored signal stays ignored across exec, and then only the
        // requested ones are ignored, as the program's starting state.
        m_process.setChildProcessModifier([ignored] {
            for (const int number : {SIGTERM, SIGINT, SIGHUP})
                std::signal(number, SIG_DFL);
            for (const int number : ignored)
                std::signal(number, SIG_IGN);
        });
        // Starts without waiting; output is gathered later by said and output.
        m_process.start(QStringLiteral(ZELBRIN_APP_PATH), {});
    }

    // A copy still running when its test ends is killed and reaped, so none outlives the test or
    // its ProgramHome.
    ~ProgramCopy() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // Adds whatever output has arrived since the last call and searches all of it, so text seen
    // once stays found; it does not wait, so callers poll it with the QTRY macros.
    bool said(const QString& text) {
        m_output += m_process.readAll();
        return QString::fromUtf8(m_output).contains(text);
    }
    // Once its window is built and its event loop turns.
    bool running() { return said(QStringLiteral("is running as process")); }
    QString output() {
        m_output += m_process.readAll();
        return QString::fromUtf8(m_output);
    }
    QProcess& process() { return m_process; }
    // Sends any signal number directly, as QProcess itself offers only terminate and kill.
    void send(int number) { ::kill(static_cast<pid_t>(m_process.processId()), number); }
    // False if the copy is still running after programTimeoutMs.
    bool finish() { return m_process.waitForFinished(programTimeoutMs); }

private:
    QProcess m_process;
    QByteArray m_output;
};

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every test of the real program needs the built binary.
    void initTestCase() {
        QVERIFY(QFile::exists(QStringLiteral(ZELBRIN_APP_PATH)));
        // Local servers of this process go into a runtime folder of its own.
        QVERIFY(m_runtime.isValid());
        QFile::setPermissions(m_runtime.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Set before any server is made, so InstanceLock's server names in this process fall under
        // this folder (checked in serverNameBelongsToTheFolder).
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    }

    void init() {
        // init runs before each test and each data row, so a lock left by one row never reaches
        // the next.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void cleanup() { Facilities::clear(); }

    // --- The lock and its socket, in this process ---

    void firstClaimTakesTheLock() {
        InstanceLock lock(m_dir->path());
        QCOMPARE(lock.claim(), InstanceLock::Claim::Taken);
        // The lock file records this very process.
        QCOMPARE(lockHolder(m_dir->path()), QCoreApplication::applicationPid());
        QLocalSocket socket;
        socket.connectToServer(lock.serverName());
        QVERIFY(socket.waitForConnected(5000));
    }

    void raiseRequestIsAnswered_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("the request") << InstanceLock::raiseRequest.toByteArray();
        // Shorter than the request, so the branch below sends the rest after a pause.
        QTest::newRow("the request in pieces") << QByteArray("ra");
        // 100000 bytes after the request: the answer must still be exactly raisedAnswer, with one
        // raise.
        QTest::newRow("the request, then more, which is not read")
            << InstanceLock::raiseRequest.toByteArray() + QByteArray(100000, 'x');
    }

    void raiseRequestIsAnswered() {
        QFETCH(QByteArray, sent);
        InstanceLock lock(m_dir->path());
        QCOMPARE(lock.claim(), InstanceLock::Claim::Taken);
        QSignalSpy raised(&lock, &InstanceLock::raiseRequested);
        Client client(lock.serverName());
        QVERIFY(client.connected());
        client.send(sent);
        // For a partial request the server must neither answer nor signal yet; the remainder is
        // then sent from where the first piece ended.
        if (sent.size() < InstanceLock::raiseRequest.size()) {
            // Most likely read apart from the rest; the outcome must be the same either way.
            QTest::qWait(200);
            QVERIFY(client.answer().isEmpty());
            QCOMPARE(raised.size(), 0);
            client.send(InstanceLock::raiseRequest.toByteArray().mid(sent.size()));
        }
        // QTRY_COMPARE turns the event loop while it polls, which is what lets the lock's server
        // read and answer in this thread.
        QTRY_COMPARE(client.answer(), InstanceLock::raisedAnswer.toByteArray());
        QTRY_VERIFY(client.closed());
        QCOMPARE(raised.size(), 1);
    }

    void otherRequestsAreDropped_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<bool>("thenClosed");
        // Nothing in these rows is the request, so each connection must end with no answer and no
        // raise; only the marked row closes from the client side.
        QTest::newRow("an empty line") << QByteArray("\n") << false;
        QTest::newRow("in capitals") << QByteArray("RAISE\n") << false;
        QTest::newRow("a nul byte first") << QByteArray("\0raise\n", 7) << false;
        QTest::newRow("a megabyte of junk") << QByteArray(1 << 20, 'r') << false;
        QTest::newRow("no line end, then closed") << QByteArray("raise") << true;
        QTest::newRow("half the request, then silence") << QByteArray("rai") << false;
        QTest::newRow("silence") << QByteArray() << false;
    }

    void otherRequestsAreDropped() {
        QFETCH(QByteArray, sent);
        QFETCH(bool, thenClosed);
        InstanceLock lock(m_dir->path());
        QCOMPARE(lock.claim(), InstanceLock::Claim::Taken);
        QSignalSpy raised(&lock, &InstanceLock::raiseRequested);
        {
            Client client(lock.serverName());
            QVERIFY(client.connected());
            client.send(sent);
            if (thenClosed)
                client.close();
            // The copy ends the connection itself: at once, or after requestTime of silence.
            QTRY_VERIFY_WITH_TIMEOUT(client.closed(), 30000);
            QVERIFY(client.answer().isEmpty());
        }
        // Still serving, and nothing of the above was taken for a request.
        Client client(lock.serverName());
        QVERIFY(client.connected());
        client.send(InstanceLock::raiseRequest.toByteArray());
        QTRY_COMPARE(client.answer(), InstanceLock::raisedAnswer.toByteArray());
        QCOMPARE(raised.size(), 1);
    }

    void connectionsBeyondTheLimitAreClosed() {
        InstanceLock lock(m_dir->path());
        QCOMPARE(lock.claim(), InstanceLock::Claim::Taken);
        QSignalSpy raised(&lock, &InstanceLock::raiseRequested);
        std::vector<std::unique_ptr<Client>> silent;
        // Fills every allowed connection with a client that never sends anything.
        for (int i = 0; i < InstanceLock::maxConnections; ++i) {
            silent.push_back(std::make_unique<Client>(lock.serverName()));
            QVERIFY(silent.back()->connected());
        }
        Client extra(lock.serverName());
        QVERIFY(extra.connected());
        extra.send(InstanceLock::raiseRequest.toByteArray());
        // The extra connection is accepted at socket level but closed without an answer, even
        // though it sent the request.
        QTRY_VERIFY_WITH_TIMEOUT(extra.closed(), 30000);
        QVERIFY(extra.answer().isEmpty());
        // Once the silent ones are dropped there is room again.
        for (const auto& client : silent)
            QTRY_VERIFY_WITH_TIMEOUT(client->closed(), 30000);
        QCOMPARE(raised.size(), 0);
        Client later(lock.serverName());
        QVERIFY(later.connected());
        later.send(InstanceLock::raiseRequest.toByteArray());
        QTRY_COMPARE(later.answer(), InstanceLock::raisedAnswer.toByteArray());
        QCOMPARE(raised.size(), 1);
    }

    void laterClaimIsAnsweredByTheHolder() {
        InstanceLock holder(m_dir->path());
        QCOMPARE(holder.claim(), InstanceLock::Claim::Taken);
        QSignalSpy raised(&holder, &InstanceLock::raiseRequested);
        // The later start blocks; the holder answers from this thread's event loop.
        const QString folder = m_dir->path();
        // The second claimant on the same folder blocks inside claim, so it runs on its own thread
        // while the holder answers from this thread's event loop; calling get here would block
        // that loop.
        std::future<InstanceLock::Claim> later = std::async(std::launch::async, [folder] {
            InstanceLock lock(folder);
            return lock.claim();
        });
        // wait_for(0s) only checks readiness, letting QTRY keep the event loop turning between
        // checks.
        QTRY_VERIFY_WITH_TIMEOUT(later.wait_for(0s) == std::future_status::ready, 30000);
        QCOMPARE(later.get(), InstanceLock::Claim::Answered);
        QCOMPARE(raised.size(), 1);
    }

    void silentHolderIsReported_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("listening");
        // Rows: no server at all; a server that accepts and never writes; one that writes the
        // wrong bytes; one that writes half the answer. Each must end the claim as Silent.
        QTest::newRow("nobody listening") << QByteArray() << false;
        QTest::newRow("listening, never answering") << QByteArray() << true;
        QTest::newRow("answering something else") << QByteArray("no\n") << true;
        QTest::newRow("answering half") << QByteArray("rai") << true;
    }

    void silentHolderIsReported() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, listening);
        // This process holds the lock, as a live copy that does not answer would.
        QLockFile held(lockFileIn(m_dir->path()));
        // tryLock(0) takes the lock at once without waiting; it stays held for the whole test, as
        // a live copy would hold it.
        QVERIFY(held.tryLock(0));
        QLocalServer server;
        if (listening) {
            // Any leftover socket of that name is removed first so listen can succeed.
            QLocalServer::removeServer(InstanceLock::serverNameFor(m_dir->path()));
            QVERIFY(server.listen(InstanceLock::serverNameFor(m_dir->path())));
            // Accepts every pending connection and writes the row's answer if there is one; the
            // sockets are left open as children of the server.
            connect(&server, &QLocalServer::newConnection, &server, [&server, answer] {
                while (QLocalSocket* socket = server.nextPendingConnection())
                    if (!answer.isEmpty())
                        socket->write(answer);
            });
        }
        const QString folder = m_dir->path();
        std::future<InstanceLock::Claim> later = std::async(std::launch::async, [folder] {
            InstanceLock lock(folder);
            // Short time limits keep the silent rows quick.
            return lock.claim(300ms, 300ms);
        });
        QTRY_VERIFY_WITH_TIMEOUT(later.wait_for(0s) == std::future_status::ready, 30000);
        QCOMPARE(later.get(), InstanceLock::Claim::Silent);
        // A Silent outcome leaves the holder's lock file in place.
        QVERIFY(QFile::exists(lockFileIn(m_dir->path())));
    }

    void staleLockIsTakenOver_data() {
        QTest::addColumn<QString>("holder");
        QTest::newRow("its process has ended") << QStringLiteral("ended");
        QTest::newRow("its number now names another live program") << QStringLiteral("reused");
        QTest::newRow("its file was never written") << QStringLiteral("empty");
    }

    void staleLockIsTakenOver() {
        QFETCH(QString, holder);
        QProcess other;
        QByteArray content;
        if (holder != QLatin1String("empty")) {
            // A real process supplies a process number; in the ended row it is killed before the
            // claim, in the reused row it keeps running with its number recorded.
            other.start(QStringLiteral("sleep"), {QStringLiteral("60")});
            QVERIFY(other.waitForStarted());
            content = lockFileContent(other.processId(), QStringLiteral("sleep"));
            if (holder == QLatin1String("ended")) {
                other.kill();
                QVERIFY(other.waitForFinished());
            }
        }
        // In the empty row content stays empty, so the lock file exists with nothing in it.
        writeFileContent(lockFileIn(m_dir->path()), content);
        QVERIFY(QFile::exists(lockFileIn(m_dir->path())));

        InstanceLock lock(m_dir->path());
        QCOMPARE(lock.claim(300ms, 300ms), InstanceLock::Claim::Taken);
        QCOMPARE(lockHolder(m_dir->path()), QCoreApplication::applicationPid());
        // Ends the sleep process of the reused row so it does not outlive the test.
        other.kill();
        other.waitForFinished();
    }

    // Here InstanceLock gives Unavailable with a debug message, and SingleInstance on the same
    // path gives nullopt, the same outcome as when no check is made at all.
    void lockFileThatCannotBeMadeLeavesTheCheckOut() {
        // A file where the folder should be: nothing can be made inside it.
        const QString notAFolder = m_dir->filePath(QStringLiteral("file"));
        writeFileContent(notAFolder, "x");
        DebugCapture debug;
        InstanceLock lock(notAFolder);
        QCOMPARE(lock.claim(300ms, 300ms), InstanceLock::Claim::Unavailable);
        QVERIFY(debug.contains(QStringLiteral("cannot be made")));

        // The program runs on.
        Facilities::setAppDataFolder(std::make_unique<FixedAppDataFolder>(notAFolder));
        SingleInstance instance;
        QCOMPARE(instance.claim(), std::nullopt);
    }

    void serverNameBelongsToTheFolder() {
        const QString a = m_dir->filePath(QStringLiteral("a"));
        const QString b = m_dir->filePath(QStringLiteral("b"));
        // A trailing slash does not change the name, different folders give different names, and
        // every name lies in this process's runtime folder.
        QCOMPARE(InstanceLock::serverNameFor(a), InstanceLock::serverNameFor(a + u'/'));
        QVERIFY(InstanceLock::serverNameFor(a) != InstanceLock::serverNameFor(b));
        QVERIFY(InstanceLock::serverNameFor(a).startsWith(m_runtime.path() + u'/'));
    }

    // --- The window side, in this process ---

    void withoutAppDataFolderNothingIsChecked() {
        // With no app data folder set, which cleanup ensures, neither claim checks anything, so
        // the second is not held back by the first.
        SingleInstance first;
        QCOMPARE(first.claim(), std::nullopt);
        SingleInstance second;
        QCOMPARE(second.claim(), std::nullopt);
    }

    void requestBringsTheWindowToTheFront_data() {
        QTest::addColumn<bool>("shown");
        QTest::addColumn<int>("state");
        // Rows: never shown; minimised; minimised after being maximised, which must come back
        // maximised; already shown.
        QTest::newRow("hidden") << false << int(Qt::WindowNoState);
        QTest::newRow("minimised") << true << int(Qt::WindowMinimized);
        QTest::newRow("maximised, then minimised")
            << true << int(Qt::WindowMaximized | Qt::WindowMinimized);
        QTest::newRow("shown") << true << int(Qt::WindowNoState);
    }

    void requestBringsTheWindowToTheFront() {
        QFETCH(bool, shown);
        QFETCH(int, state);
        Facilities::setAppDataFolder(std::make_unique<FixedAppDataFolder>(m_dir->path()));
        SingleInstance instance;
        // nullopt lets the program go on; the client below then reaches the server by the folder's
        // name.
        QCOMPARE(instance.claim(), std::nullopt);
        QWidget window;
        if (shown)
            window.show();
        // The row keeps the state as an int, since that is what the data column holds.
        window.setWindowState(Qt::WindowStates(state));
        instance.bringToFrontOnRequest(&window);

        DebugCapture debug;
        Client client(InstanceLock::serverNameFor(m_dir->path()));
        QVERIFY(client.connected());
        client.send(InstanceLock::raiseRequest.toByteArray());
        QTRY_COMPARE(client.answer(), InstanceLock::raisedAnswer.toByteArray());
        QVERIFY(window.isVisible());
        QVERIFY(!window.isMinimized());
        // A window that was maximised before it was minimised must come back maximised.
        QCOMPARE(window.isMaximized(), bool(state & Qt::WindowMaximized));
        QVERIFY(debug.contains(
            QStringLiteral("Another start of the program brought this window to the front.")));
    }

    // --- The real program ---

    void secondStartBringsTheFirstToTheFront() {
        // The first copy takes the lock; the second finds it, asks the first to come to the front,
        // and ends with status 0 without building a window of its own.
        ProgramHome home;
        ProgramCopy first(home);
        QTRY_VERIFY_WITH_TIMEOUT(first.running(), programTimeoutMs);
        QCOMPARE(lockHolder(home.appDataFolder()), first.process().processId());

        ProgramCopy second(home);
        QVERIFY(second.finish());
        QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process().exitCode(), 0);
        QVERIFY2(second.said(QStringLiteral("already running")), qPrintable(second.output()));
        // running() looks for the line a copy prints once its window is built, so the second copy
        // never got that far.
        QVERIFY(!second.running());
        QTRY_VERIFY2_WITH_TIMEOUT(
            first.said(QStringLiteral("Another start of the program brought this window to "
                                      "the front.")),
            qPrintable(first.output()), programTimeoutMs);
        QCOMPARE(first.process().state(), QProcess::Running);
        QCOMPARE(lockHolder(home.appDataFolder()), first.process().processId());

        // SIGTERM ends the first copy normally, with status 0.
        first.send(SIGTERM);
        QVERIFY(first.finish());
        QCOMPARE(first.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.process().exitCode(), 0);
    }

    void terminationSignalsEndTheProgramInOrder_data() {
        // Columns: signals ignored from the start, signals sent in order, the signal the copy must
        // report, and one it must not report.
        QTest::addColumn<QList<int>>("ignoredAtStart");
        QTest::addColumn<QList<int>>("sent");
        QTest::addColumn<QString>("heard");
        QTest::addColumn<QString>("notHeard");
        QTest::newRow("SIGTERM, as at logout")
            << QList<int>{} << QList<int>{SIGTERM} << QStringLiteral("SIGTERM") << QString();
        QTest::newRow("SIGINT, as Ctrl+C")
            << QList<int>{} << QList<int>{SIGINT} << QStringLiteral("SIGINT") << QString();
        QTest::newRow("SIGHUP, as a closed terminal")
            << QList<int>{} << QList<int>{SIGHUP} << QStringLiteral("SIGHUP") << QString();
        QTest::newRow("SIGTERM then SIGHUP, as logind sends them")
            << QList<int>{} << QList<int>{SIGTERM, SIGHUP} << QStringLiteral("SIGTERM")
            << QString();
        QTest::newRow("SIGTERM three times")
            << QList<int>{} << QList<int>{SIGTERM, SIGTERM, SIGTERM} << QStringLiteral("SIGTERM")
            << QString();
        // A signal ignored from the start stays ignored: the SIGHUP sent is not reported and the
        // SIGTERM after it ends the program.
        QTest::newRow("SIGHUP ignored from the start, as under nohup")
            << QList<int>{SIGHUP} << QList<int>{SIGHUP, SIGTERM} << QStringLiteral("SIGTERM")
            << QStringLiteral("SIGHUP");
    }

    void terminationSignalsEndTheProgramInOrder() {
        QFETCH(QList<int>, ignoredAtStart);
        QFETCH(QList<int>, sent);
        QFETCH(QString, heard);
        QFETCH(QString, notHeard);
        ProgramHome home;
        ProgramCopy copy(home, ignoredAtStart);
        QTRY_VERIFY_WITH_TIMEOUT(copy.running(), programTimeoutMs);
        QVERIFY(QFile::exists(lockFileIn(home.appDataFolder())));
        // Signals are sent back to back, without waiting between them.
        for (const int number : sent)
            copy.send(number);
        QVERIFY(copy.finish());
        QCOMPARE(copy.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(copy.process().exitCode(), 0);
        // The copy must report the expected signal, end normally with status 0, and remove its
        // lock file during teardown.
        QVERIFY2(copy.said(heard + QStringLiteral(" received: the program ends.")),
                 qPrintable(copy.output()));
        if (!notHeard.isEmpty())
            QVERIFY2(!copy.said(notHeard + QStringLiteral(" received")), qPrintable(copy.output()));
        // The teardown ran to its end: the lock went with its owner.
        QVERIFY(!QFile::exists(lockFileIn(home.appDataFolder())));
    }

    // A copy ended by SIGKILL runs no teardown, so its lock file stays behind; the next copy must
    // take over that stale lock and be the one later starts reach.
    void killedCopyDoesNotBlockTheNext() {
        ProgramHome home;
        {
            ProgramCopy killed(home);
            QTRY_VERIFY_WITH_TIMEOUT(killed.running(), programTimeoutMs);
            killed.process().kill();
            QVERIFY(killed.finish());
            QCOMPARE(killed.process().exitStatus(), QProcess::CrashExit);
        }
        // The file left by the killed copy is still there.
        QVERIFY(QFile::exists(lockFileIn(home.appDataFolder())));

        ProgramCopy next(home);
        QTRY_VERIFY2_WITH_TIMEOUT(next.running(), qPrintable(next.output()), programTimeoutMs);
        QCOMPARE(lockHolder(home.appDataFolder()), next.process().processId());
        // And it is the one that later starts reach.
        ProgramCopy later(home);
        QVERIFY(later.finish());
        QCOMPARE(later.process().exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(next.said(QStringLiteral("brought this window to the front")),
                                 programTimeoutMs);
        QCOMPARE(next.process().state(), QProcess::Running);

        next.send(SIGTERM);
        QVERIFY(next.finish());
        QCOMPARE(next.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(next.process().exitCode(), 0);
    }

    // A live process holding the lock with no server makes the copy exit with notAnsweringStatus
    // and show the message both in its output and in its log file.
    void copyThatDoesNotAnswerIsReported() {
        ProgramHome home;
        QVERIFY(QDir().mkpath(home.appDataFolder()));
        // This live process holds the lock and never answers.
        QLockFile held(lockFileIn(home.appDataFolder()));
        QVERIFY(held.tryLock(0));

        ProgramCopy copy(home);
        QVERIFY(copy.finish());
        QCOMPARE(copy.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(copy.process().exitCode(), SingleInstance::notAnsweringStatus);
        const QString message = QString::fromLatin1(SingleInstance::notAnsweringMessage);
        QVERIFY2(copy.said(message), qPrintable(copy.output()));
        QVERIFY(QString::fromUtf8(
                    fileContent(home.appDataFolder() + QStringLiteral("/zelbrin-app.log")))
                    .contains(message));
        // It ended before making its window or opening the record.
        QVERIFY(!copy.running());
        QVERIFY(!QFile::exists(home.appDataFolder() + QStringLiteral("/record.sqlite")));
        // The lock held by this live process was not taken over.
        QVERIFY(held.isLocked());
    }

private:
    QTemporaryDir m_runtime;
    std::unique_ptr<QTemporaryDir> m_dir;
};

QTEST_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
