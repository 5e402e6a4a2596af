#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QUrl>

// The reference service as a child process, for tests that define REFERENCE_SERVICE_PATH.
// One running service on a port of its own, stopped (and checked to stop cleanly) at the end.
class RunningService {
public:
    RunningService(const QString& dataFolder, const QStringList& extraArguments = {}) {
        m_log = dataFolder + QStringLiteral("/../service-") +
                QString::number(reinterpret_cast<quintptr>(this)) + QStringLiteral(".log");
        m_process.setStandardErrorFile(m_log);
        m_process.start(QStringLiteral(REFERENCE_SERVICE_PATH),
                        QStringList{QStringLiteral("--data"), dataFolder, QStringLiteral("--port"),
                                    QStringLiteral("0")} +
                            extraArguments);
        // The service names its port on its first line once it listens.
        static const QRegularExpression listening(
            QStringLiteral("^listening on http://127\\.0\\.0\\.1:(\\d+) "));
        QElapsedTimer waited;
        waited.start();
        while (!m_process.canReadLine() && waited.elapsed() < 60000 &&
               m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(1000);
        }
        const auto match = listening.match(QString::fromUtf8(m_process.readLine()));
        if (match.hasMatch())
            m_port = match.captured(1).toUShort();
    }
    ~RunningService() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            m_process.waitForFinished(30000);
        }
    }
    RunningService(const RunningService&) = delete;
    RunningService& operator=(const RunningService&) = delete;

    bool isListening() const { return m_port > 0; }
    quint16 port() const { return m_port; }
    QUrl url(const QString& path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
    }

    // Stops it with SIGTERM; true when it ended by itself with exit code 0 (a sanitizer report
    // would end it otherwise).
    bool stopCleanly() {
        m_process.terminate();
        const bool ended = m_process.waitForFinished(30000);
        return ended && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }
    QByteArray log() const {
        QFile file(m_log);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QProcess m_process;
    QString m_log;
    quint16 m_port = 0;
};
