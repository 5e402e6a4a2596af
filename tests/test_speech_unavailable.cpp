#include "core/errors.h"
#include "platform/speech/qt_speech_synthesizer.h"
#include "support/run_task.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

// The Qt synthesiser with no speech server at all (scripts/with-speech.sh --no-speech): the
// failure must reach the caller of speak, with a description, instead of a silent hang.
namespace {

#ifdef Q_OS_LINUX
// A speech server that takes connections and reads what it is sent but never answers, so that
// every call of the speech library waits for ever, as it does on a server stuck on its sound
// output. It runs in a thread of its own: it keeps taking connections whatever the thread under
// test does. Closing it breaks the connections, which ends those waits: release() does, and so
// does its watchdog after a minute, for a client that blocked the test's own thread.
class SilentSpeechServer {
public:
    explicit SilentSpeechServer(const QString& path) {
        const QByteArray native = QFile::encodeName(path);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (static_cast<std::size_t>(native.size()) >= sizeof(address.sun_path))
            return;
        std::memcpy(address.sun_path, native.constData(), static_cast<std::size_t>(native.size()));
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_listener < 0 ||
            ::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 8) != 0 || ::pipe2(m_wake, O_CLOEXEC) != 0)
            return;
        m_thread = std::thread([this] { serve(); });
    }

    ~SilentSpeechServer() {
        release();
        if (m_thread.joinable())
            m_thread.join();
        for (const int fd : {m_listener, m_wake[0], m_wake[1]}) {
            if (fd >= 0)
                ::close(fd);
        }
    }

    SilentSpeechServer(const SilentSpeechServer&) = delete;
    SilentSpeechServer& operator=(const SilentSpeechServer&) = delete;

    bool isListening() const { return m_thread.joinable(); }
    // A client has connected and sent a request (which it now waits for an answer to).
    bool heardFromClient() const { return m_heard.load(); }
    bool releasedByWatchdog() const { return m_byWatchdog.load(); }

    void release() {
        if (m_wake[1] >= 0 && !m_released.exchange(true)) {
            const char byte = 0;
            [[maybe_unused]] const auto written = ::write(m_wake[1], &byte, 1);
        }
    }

private:
    void serve() {
        using namespace std::chrono;
        const auto deadline = steady_clock::now() + minutes(1);
        std::vector<int> clients;
        for (;;) {
            std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
            for (const int client : clients)
                fds.push_back({client, POLLIN, 0});
            const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
            const int ready = ::poll(fds.data(), fds.size(),
                                     static_cast<int>(std::max<long long>(0, left.count())));
            if (ready == 0) {
                m_byWatchdog = true;
                break;
            }
            if (ready < 0 || fds[0].revents != 0)
                break;
            if (fds[1].revents & POLLIN) {
                const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0)
                    clients.push_back(client);
            }
            for (std::size_t i = 2; i < fds.size(); ++i) {
                if (fds[i].revents == 0)
                    continue;
                char buffer[4096];
                if (::read(fds[i].fd, buffer, sizeof buffer) > 0) {
                    m_heard = true;
                } else {
                    ::close(fds[i].fd);
                    std::erase(clients, fds[i].fd);
                }
            }
        }
        for (const int client : clients)
            ::close(client);
        // Later connections are refused.
        ::shutdown(m_listener, SHUT_RDWR);
    }

    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::atomic<bool> m_heard{false};
    std::atomic<bool> m_byWatchdog{false};
    std::atomic<bool> m_released{false};
};
#endif

} // namespace

class TestSpeechUnavailable : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(qEnvironmentVariable("ZELBRIN_TEST_SPEECH") == QStringLiteral("none"),
                 "run this test through scripts/with-speech.sh --no-speech");
    }

    void speakFailsWithADescription() {
        QtSpeechSynthesizer speech;
        speech.prepare(); // leaves the failure to the first text
        // The settings need no engine; the failure belongs to the step that speaks.
        runTask(speech.setLanguage(QStringLiteral("en-US")));
        runTask(speech.setRate(0.4));
        runTask(speech.setVolume(1.0));
        runTask(speech.setPitch(1.0));
        // Twice: the second attempt tries a new engine and fails the same way.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                runTask(speech.speak(QStringLiteral("Opening Sardine model...")));
                QFAIL("speak should have failed");
            } catch (const AppError& error) {
                qInfo("%s", qPrintable(error.description()));
                QVERIFY2(error.description().startsWith(QStringLiteral("Speech is unavailable: ")),
                         qPrintable(error.description()));
                QVERIFY(error.description().size() > 24);
            }
            QVERIFY(!speech.isSpeaking());
        }
    }

    void anEngineThatNeverAnswersHoldsUpNeitherTheEventLoopNorTheCaller() {
#ifndef Q_OS_LINUX
        QSKIP("the silent speech server is a Unix-domain socket");
#else
        QCOMPARE(QtSpeechSynthesizer::workersAlive(), 0);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString socketPath = folder.filePath(QStringLiteral("speechd.sock"));
        SilentSpeechServer server(socketPath);
        QVERIFY(server.isListening());
        // Where the speech library looks for its server.
        QVERIFY(qEnvironmentVariableIsEmpty("SPEECHD_ADDRESS"));
        qputenv("SPEECHD_ADDRESS", "unix_socket:" + QFile::encodeName(socketPath));
        const auto unset = qScopeGuard([] { qunsetenv("SPEECHD_ADDRESS"); });

        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start(10);

        auto speech = std::make_unique<QtSpeechSynthesizer>();
        speech->setStartLimit(std::chrono::seconds(1));
        speech->prepare();
        // The engine is being created: the library has connected and sent its first request,
        // and waits for an answer that never comes. This thread goes on meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(server.heardFromClient(), 30000);
        const int before = ticks;
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= before + 20, 30000);

        runTask(speech->setLanguage(QStringLiteral("en-US")));
        // The first text gives up waiting for the engine at the start limit; the next one
        // fails the same way without waiting again.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const QString failure =
                failureOf(speech->speak(QStringLiteral("Opening Sardine model...")));
            QCOMPARE(failure, QStringLiteral("Speech is unavailable: the speech engine did not "
                                             "start within 1 s"));
            QVERIFY(!speech->isSpeaking());
        }
        QVERIFY(speech->engineState() != QTextToSpeech::Speaking);

        // Closing returns although the worker is still stuck: it is left behind ...
        speech.reset();
        QCOMPARE(QtSpeechSynthesizer::workersAlive(), 1);
        QVERIFY2(!server.releasedByWatchdog(), "the thread under test waited for the server");
        // ... and ends by itself once the engine lets it go.
        server.release();
        QTRY_COMPARE_WITH_TIMEOUT(QtSpeechSynthesizer::workersAlive(), 0, 30000);
#endif
    }
};

QTEST_GUILESS_MAIN(TestSpeechUnavailable)
#include "test_speech_unavailable.moc"
