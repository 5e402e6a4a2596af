#include "platform/instance_lock.h"

#include "core/debug_output.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

using std::chrono::milliseconds;

constexpr milliseconds retryPause(50);

int msecs(milliseconds duration) {
    return static_cast<int>(std::max<milliseconds::rep>(0, duration.count()));
}

milliseconds left(const QDeadlineTimer& deadline) {
    return milliseconds(deadline.remainingTime());
}

// Closes a connection at once and lets it go.
void drop(QLocalSocket* socket) {
    socket->abort();
    socket->deleteLater();
}

} // namespace

InstanceLock::InstanceLock(const QString& folder, QObject* parent)
    : QObject(parent)
    , m_lockFile(folder + u'/' + QLatin1String(lockFileName))
    , m_serverName(serverNameFor(folder)) {
    // Only a lock whose process is gone is stale; a copy that runs for weeks keeps its lock.
    m_lockFile.setStaleLockTime(0);
}

InstanceLock::~InstanceLock() = default;

QString InstanceLock::serverNameFor(const QString& folder) {
    const QByteArray digest =
        QCryptographicHash::hash(QDir::cleanPath(folder).toUtf8(), QCryptographicHash::Sha256);
    const QString name =
        QStringLiteral("zelbrin-app-") + QString::fromLatin1(digest.toHex().left(32));
#ifdef Q_OS_WIN
    // A named pipe; the user-only access option keeps other users out.
    return name;
#else
    // A bare name would be a socket in the shared temporary folder, where another user could
    // take the name first; the user's own runtime folder is reachable by the user alone. The
    // whole path must fit a socket address (104 bytes on macOS, 108 on Linux).
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    const QString path = runtime + u'/' + name;
    if (!runtime.isEmpty() && QFile::encodeName(path).size() < 104)
        return path;
    return name;
#endif
}

InstanceLock::Claim InstanceLock::claim(milliseconds reachTime, milliseconds answerTime) {
    const QDeadlineTimer reachBy(reachTime);
    for (;;) {
        // A lock whose process is gone is removed here.
        if (m_lockFile.tryLock(0)) {
            listen();
            return Claim::Taken;
        }
        if (m_lockFile.error() != QLockFile::LockFailedError) {
            debugPrint(QStringLiteral("The lock file %1 cannot be made, so this copy of the "
                                      "program cannot tell whether another one runs.")
                           .arg(QDir::toNativeSeparators(m_lockFile.fileName())));
            return Claim::Unavailable;
        }
        const Asked asked = askToRaise(left(reachBy), answerTime);
        if (asked == Asked::Answered)
            return Claim::Answered;
        if (asked == Asked::NoAnswer || reachBy.hasExpired())
            break;
        QThread::msleep(static_cast<unsigned long>(msecs(std::min(retryPause, left(reachBy)))));
    }
    // The lock file's process may be alive and yet not hold it: its number taken by another
    // process after a crash, or the file never written. The system's lock on the file is what a
    // holder keeps (a lock on an open file on Unix, the open file itself on Windows), so removal
    // fails while a live copy holds it.
    if (m_lockFile.removeStaleLockFile() && m_lockFile.tryLock(0)) {
        listen();
        return Claim::Taken;
    }
    reportSilentHolder();
    return Claim::Silent;
}

InstanceLock::Asked InstanceLock::askToRaise(milliseconds reachLeft, milliseconds answerTime) {
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(msecs(reachLeft)))
        return Asked::NotReached;
    const QDeadlineTimer answerBy(answerTime);
    socket.write(raiseRequest.data(), raiseRequest.size());
    QByteArray answer;
    while (answer.size() < raisedAnswer.size()) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(msecs(left(answerBy))))
            break;
        answer += socket.read(raisedAnswer.size() - answer.size());
    }
    return answer == raisedAnswer ? Asked::Answered : Asked::NoAnswer;
}

void InstanceLock::reportSilentHolder() const {
    qint64 process = 0;
    QString host;
    QString program;
    if (!m_lockFile.getLockInfo(&process, &host, &program)) {
        debugPrint(QStringLiteral("The lock file %1 is held, but its holder cannot be read.")
                       .arg(QDir::toNativeSeparators(m_lockFile.fileName())));
        return;
    }
    debugPrint(QStringLiteral("Process %1 (%2 on %3) holds the lock file %4 but did not answer "
                              "on %5.")
                   .arg(QString::number(process), program, host,
                        QDir::toNativeSeparators(m_lockFile.fileName()), m_serverName));
}

void InstanceLock::listen() {
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // The lock is ours, so a socket left under the name is a crashed copy's.
    QLocalServer::removeServer(m_serverName);
    if (!m_server->listen(m_serverName)) {
        debugPrint(QStringLiteral("Later starts of the program cannot reach this one: listening "
                                  "on %1 failed: %2")
                       .arg(m_serverName, m_server->errorString()));
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, &InstanceLock::accept);
    // Once the event loop has ended nobody answers: a later start then finds no socket and
    // waits for the lock instead of for an answer.
    if (QCoreApplication* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, m_server, &QLocalServer::close);
}

void InstanceLock::accept() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (m_connections >= maxConnections) {
            drop(socket);
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        ++m_connections;
        connect(socket, &QObject::destroyed, this, [this] { --m_connections; });
        serve(socket);
    }
}

void InstanceLock::serve(QLocalSocket* socket) {
    // Qt reads no further ahead than the request is long.
    socket->setReadBufferSize(raiseRequest.size());
    QTimer::singleShot(requestTime, socket, [socket] { drop(socket); });
    auto received = std::make_shared<QByteArray>();
    auto take = [this, socket, received] {
        // Whatever follows a whole request is left unread.
        if (received->size() == raiseRequest.size())
            return;
        *received += socket->read(raiseRequest.size() - received->size());
        if (!raiseRequest.startsWith(*received)) {
            drop(socket);
            return;
        }
        if (received->size() < raiseRequest.size())
            return;
        Q_EMIT raiseRequested();
        socket->write(raisedAnswer.data(), raisedAnswer.size());
        socket->disconnectFromServer();
    };
    connect(socket, &QLocalSocket::readyRead, this, take);
    // Bytes may have come with the connection, before readyRead was connected.
    if (socket->bytesAvailable() > 0)
        take();
}
