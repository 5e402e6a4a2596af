#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTest>

#include <dlfcn.h>

// A GNOME keyring that a test starts and stops itself, inside the private session bus of
// scripts/with-keyring.sh --no-keyring. Its login keyring is kept on disk under the session's
// data folder, locked with a fixed password, so a keyring started again finds what the last one
// stored: the keyring can go away and come back during one test.
class KeyringDaemon {
public:
    ~KeyringDaemon() { stop(); }

    // True once the daemon owns the Secret Service name on the bus.
    bool start() {
        const QString control =
            QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).filePath(QStringLiteral("test-keyring"));
        m_process.setProgram(QStringLiteral("gnome-keyring-daemon"));
        m_process.setArguments({QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                QStringLiteral("--components=secrets"),
                                QStringLiteral("--control-directory=") + control});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted())
            return false;
        m_process.write(QByteArrayLiteral("keyring-test-password"));
        m_process.closeWriteChannel();
        return waitForName(true);
    }

    // True once the name is gone from the bus.
    bool stop() {
        if (m_process.state() == QProcess::NotRunning)
            return true;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
        return waitForName(false);
    }

    // A process keeps its connection to the keyring it first talked to (libsecret, loaded by the
    // keychain library, caches the session). A new process starts afresh; this makes the test's
    // own process do the same, so that "the next start" can be played within one test.
    static void forgetCachedSession() {
        void* library = dlopen("libsecret-1.so.0", RTLD_LAZY | RTLD_NOLOAD);
        if (!library)
            return;
        using Disconnect = void (*)();
        if (auto disconnect =
                reinterpret_cast<Disconnect>(dlsym(library, "secret_service_disconnect")))
            disconnect();
        dlclose(library);
    }

private:
    static bool waitForName(bool owned) {
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            if (bus->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value() ==
                owned)
                return true;
            QTest::qWait(50);
        }
        return false;
    }

    QProcess m_process;
};
