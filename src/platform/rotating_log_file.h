#pragma once

#include "core/debug_output.h"

#include <QFile>
#include <QString>

#include <mutex>

// The debug output kept in a file too, for a program that has no console: each message is
// appended as it comes, every line of it after the UTC time it was written
// ("2024-05-03T09:12:44.051Z Getting the result"), and flushed at once, so a crash loses
// nothing already written. When a message would take the file past maxFileBytes, the file is
// renamed to "<path>.1" (an older "<path>.1" to "<path>.2", and so on) and a new one begun;
// fileCount files are kept in all, the oldest going. A message longer than a whole file is cut
// to fit.
//
// Logging must never hold up or stop the program: a file that cannot be opened or written (a
// folder or a named pipe in its place, a full disk) is given up for the rest of the run after
// one debug line saying so. Should the full file not be renamable, it is emptied and written
// again from the start instead (with a line saying so).
class RotatingLogFile : public DebugSink {
public:
    static constexpr const char* fileName = "zelbrin-app.log";
    static constexpr qint64 defaultMaxFileBytes = 2 * 1024 * 1024;
    static constexpr int defaultFileCount = 3;
    // Room for a time, some text and the note that a message was cut.
    static constexpr qint64 minimumMaxFileBytes = 256;

    // Opens `path` for appending: what an earlier run wrote stays.
    explicit RotatingLogFile(QString path, qint64 maxFileBytes = defaultMaxFileBytes,
                             int fileCount = defaultFileCount);
    ~RotatingLogFile() override;
    RotatingLogFile(const RotatingLogFile&) = delete;
    RotatingLogFile& operator=(const RotatingLogFile&) = delete;

    void write(QByteArrayView message) noexcept override;

    const QString& path() const { return m_path; }
    // False once the file has been given up.
    bool isWriting() const;

private:
    QString nameOf(int generation) const;
    QByteArray entry(QByteArrayView message) const;
    // These run with m_mutex held and return a debug line to print once it is released (empty:
    // nothing to say). They leave m_file closed when the file is given up.
    QString open(bool truncate);
    QString rotate();
    QString giveUp(const QString& why);

    const QString m_path;
    const qint64 m_maxFileBytes;
    const int m_fileCount;
    mutable std::mutex m_mutex;
    QFile m_file;
    qint64 m_size = 0;
};
