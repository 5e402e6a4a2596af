#pragma once

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>

#include <memory>

// A read-only, random-access body made of an in-memory head, a file's bytes and an in-memory
// tail. The file is streamed from disk, never held whole. Random access matters: the network
// stack streams such a device as it is (a sequential one it would read into memory first), and
// it may rewind it to send the request again on a new connection.
//
// The file's length is measured when the device is opened and the body's size is fixed by it.
// If the file turns out shorter or longer while the body is read, the read fails (-1) instead
// of producing a body that disagrees with the length already declared; failure() says why.
class MultipartBodyDevice : public QIODevice {
    Q_OBJECT
public:
    // Opens the file for reading and measures it; throws AppError when it is missing, not a
    // regular file or cannot be opened. The device is returned open for reading.
    static std::unique_ptr<MultipartBodyDevice> open(QByteArray head, const QString& filePath,
                                                     QByteArray tail);
    ~MultipartBodyDevice() override;

    bool isSequential() const override { return false; }
    qint64 size() const override;
    bool seek(qint64 pos) override;

    qint64 fileLength() const { return m_fileLength; }
    // Why a read failed; empty while every read has succeeded.
    const QString& failure() const { return m_failure; }
    // Whether the failure is that the file's size no longer matches the declared length.
    bool fileChanged() const { return m_fileChanged; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    MultipartBodyDevice(QByteArray head, QByteArray tail, qint64 fileLength,
                        std::unique_ptr<QFile> file, QString shownPath);
    qint64 readFromFile(char* data, qint64 maxSize);
    bool checkFileEndsAtWindow();
    qint64 fail(const QString& reason);

    QByteArray m_head;
    QByteArray m_tail;
    qint64 m_fileLength = 0;
    std::unique_ptr<QFile> m_file;
    // The file's path as failures name it (a file opened by its bytes has no name of its own).
    QString m_shownPath;
    qint64 m_offset = 0;
    // Whether the file was seen to end exactly where the body's window ends, since the last seek.
    bool m_fileEndChecked = false;
    QString m_failure;
    bool m_fileChanged = false;
};
