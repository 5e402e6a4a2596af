#pragma once

#include <QByteArrayView>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <chrono>

class QLocalServer;
class QLocalSocket;

// One copy of the program per application-data folder. The copy that runs holds a lock file in
// the folder for as long as it runs and listens on a local socket named after the folder, only
// for its own user; a later start asks it there to come to the front.
//
// The lock is QLockFile's: a lock whose process has died (a crash, kill -9) is taken over at
// once, and its age never counts, since a copy may run for weeks. Whoever connects to the socket
// is not trusted: only the fixed request is understood, no more of it is read, and anything
// else, or silence, ends the connection.
class InstanceLock : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        // This copy holds the lock and takes requests from later starts.
        Taken,
        // The copy that holds the lock was asked to come to the front and said it did.
        Answered,
        // A live copy holds the lock but could not be reached, or did not answer, in time.
        Silent,
        // No lock file can be made in the folder at all: nothing is known of other copies.
        Unavailable,
    };

    static constexpr char lockFileName[] = "zelbrin-app.lock";
    // What a later start sends, and what the copy that holds the lock answers.
    static constexpr QByteArrayView raiseRequest{"raise\n"};
    static constexpr QByteArrayView raisedAnswer{"raised\n"};
    // How long a later start tries to reach the copy that holds the lock: it may have taken the
    // lock a moment ago and not be listening yet.
    static constexpr std::chrono::milliseconds defaultReachTime{3000};
    // How long it then waits for the answer: a copy answers from its event loop, which it
    // enters only once its window is built (well within a second here); a copy that is stuck
    // keeps the operator waiting this long for the message.
    static constexpr std::chrono::milliseconds defaultAnswerTime{5000};
    // How long a connection may stay without bringing the whole request.
    static constexpr std::chrono::milliseconds requestTime{2000};
    // Connections open at once; more are closed as they come.
    static constexpr int maxConnections = 4;

    // The lock file is `folder`/lockFileName.
    explicit InstanceLock(const QString& folder, QObject* parent = nullptr);
    ~InstanceLock() override;

    // Takes the lock, or asks the copy that holds it to come to the front. Blocks for at most
    // reachTime + answerTime. Once taken, the lock is held until this object goes; requests are
    // taken until the application's event loop ends.
    Claim claim(std::chrono::milliseconds reachTime = defaultReachTime,
                std::chrono::milliseconds answerTime = defaultAnswerTime);

    QString lockFilePath() const { return m_lockFile.fileName(); }
    QString serverName() const { return m_serverName; }

    // The local socket's name for a folder: the same for every start that uses the folder,
    // different for another folder (and so for another user).
    static QString serverNameFor(const QString& folder);

Q_SIGNALS:
    // A later start asked this copy to come to the front.
    void raiseRequested();

private:
    enum class Asked { NotReached, Answered, NoAnswer };

    Asked askToRaise(std::chrono::milliseconds reachLeft, std::chrono::milliseconds answerTime);
    void listen();
    void accept();
    void serve(QLocalSocket* socket);
    void reportSilentHolder() const;

    QLockFile m_lockFile;
    const QString m_serverName;
    QLocalServer* m_server = nullptr;
    int m_connections = 0;
};
