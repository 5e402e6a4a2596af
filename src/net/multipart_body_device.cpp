/*
 * Streams a multipart body from three windows laid end to end: the head bytes, the open file, then
 * the tail. open() checks and opens the file, measures it from the handle and returns the device
 * already open; readData then serves any offset by copying from the in-memory pieces or reading
 * through the file handle, and before the first tail byte it confirms the file ends exactly at the
 * measured length. Any mismatch or read error goes through fail(), which keeps the first reason
 * and makes every later read return -1.
 */
#include "net/multipart_body_device.h"

#include "core/native_path.h"
#include "net/upload_error.h"

#include <algorithm>
#include <cstring>

std::unique_ptr<MultipartBodyDevice>
MultipartBodyDevice::open(QByteArray head, const QString& filePath, QByteArray tail) {
    // Opening a FIFO or a device would block or never end; only plain files are uploaded.
    NativePath::OpenedFile opened =
        NativePath::openForReading(filePath, QIODevice::ReadOnly | QIODevice::Unbuffered);
    const QString shownPath = NativePath::readable(filePath);
    // Each failure kind throws FileUnreadable naming the readable path; only None falls through to
    // the measuring below.
    switch (opened.failure) {
    case NativePath::OpenedFile::Failure::None:
        break;
    case NativePath::OpenedFile::Failure::Missing:
        throw UploadError(UploadError::Kind::FileUnreadable,
                          QStringLiteral("the file \"%1\" does not exist").arg(shownPath));
    case NativePath::OpenedFile::Failure::NotAFile:
        throw UploadError(UploadError::Kind::FileUnreadable,
                          QStringLiteral("\"%1\" is not a regular file").arg(shownPath));
    case NativePath::OpenedFile::Failure::CannotOpen:
        throw UploadError(
            UploadError::Kind::FileUnreadable,
            QStringLiteral("the file \"%1\" cannot be opened: %2").arg(shownPath, opened.detail));
    }
    // Measured from the open handle, so a later rename or replacement of the path does not
    // matter: this handle is what gets sent.
    const qint64 fileLength = opened.file->size();

    std::unique_ptr<MultipartBodyDevice> device(new MultipartBodyDevice(
        std::move(head), std::move(tail), fileLength, std::move(opened.file), shownPath));
    // Opens the QIODevice side itself, so the caller gets a device ready to read from offset 0.
    device->QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    return device;
}

MultipartBodyDevice::MultipartBodyDevice(QByteArray head, QByteArray tail, qint64 fileLength,
                                         std::unique_ptr<QFile> file, QString shownPath)
    : m_head(std::move(head))
    , m_tail(std::move(tail))
    , m_fileLength(fileLength)
    , m_file(std::move(file))
    , m_shownPath(std::move(shownPath)) {}

MultipartBodyDevice::~MultipartBodyDevice() = default;

qint64 MultipartBodyDevice::size() const {
    // A 200-byte head, a 1000-byte file and a 46-byte tail give 1246, fixed before any file byte
    // is read.
    return m_head.size() + m_fileLength + m_tail.size();
}

bool MultipartBodyDevice::seek(qint64 pos) {
    // The base seek keeps pos() in step; a position equal to size() is allowed and leaves nothing
    // to read.
    if (pos < 0 || pos > size() || !QIODevice::seek(pos))
        return false;
    m_offset = pos;
    // After a rewind the file may have grown since it was last checked, so its end is checked
    // again before the tail goes out once more.
    m_fileEndChecked = false;
    return true;
}

qint64 MultipartBodyDevice::readData(char* data, qint64 maxSize) {
    // After the first failure every read fails, so a body read past a mismatch never resumes.
    if (!m_failure.isEmpty())
        return -1;
    const qint64 fileStart = m_head.size();
    const qint64 fileEnd = fileStart + m_fileLength;
    qint64 done = 0;
    // Loops because a file read may return fewer bytes than asked; with the sizes above, one read
    // of 4096 from offset 0 copies 200 head bytes, reads the file up to offset 1200, checks its
    // end, copies 46 tail bytes and returns 1246.
    while (true) {
        // Before anything past the file's window goes out, make sure the file ends there.
        if (m_offset >= fileEnd && !m_fileEndChecked && !checkFileEndsAtWindow())
            return -1;
        // The end check above runs before this exit, so a read that stops exactly at the file's
        // end still catches growth.
        if (done == maxSize || m_offset >= size())
            break;

        qint64 count = 0;
        // A zero-length file makes fileStart equal fileEnd, so reading goes straight from the head
        // to the end check and the tail.
        if (m_offset < fileStart) {
            count = std::min(maxSize - done, fileStart - m_offset);
            std::memcpy(data + done, m_head.constData() + m_offset, size_t(count));
        } else if (m_offset < fileEnd) {
            count = readFromFile(data + done, std::min(maxSize - done, fileEnd - m_offset));
            if (count < 0)
                return -1;
        } else {
            count = std::min(maxSize - done, size() - m_offset);
            std::memcpy(data + done, m_tail.constData() + (m_offset - fileEnd), size_t(count));
        }
        m_offset += count;
        done += count;
    }
    return done;
}

qint64 MultipartBodyDevice::readFromFile(char* data, qint64 maxSize) {
    // The position within the file; the handle is seeked only when it stands elsewhere, as after a
    // rewind or an end check.
    const qint64 filePos = m_offset - m_head.size();
    if (m_file->pos() != filePos && !m_file->seek(filePos)) {
        return fail(QStringLiteral("the file \"%1\" could not be read while it was being sent: %2")
                        .arg(m_shownPath, m_file->errorString()));
    }
    const qint64 count = m_file->read(data, maxSize);
    if (count < 0) {
        return fail(QStringLiteral("the file \"%1\" could not be read while it was being sent: %2")
                        .arg(m_shownPath, m_file->errorString()));
    }
    // End of file before the declared length means the file shrank: declared 1000 bytes, now 600,
    // the read at file position 600 returns 0 and the message says it now ends after 600.
    if (count == 0) {
        m_fileChanged = true;
        return fail(QStringLiteral("the file \"%1\" changed size while it was being sent: "
                                   "declared %2 bytes, it now ends after %3")
                        .arg(m_shownPath)
                        .arg(m_fileLength)
                        .arg(filePos));
    }
    return count;
}

bool MultipartBodyDevice::checkFileEndsAtWindow() {
    char extra = 0;
    // Reading one byte at the declared length tells growth apart from an exact end; the handle is
    // left there, and readFromFile seeks back when needed.
    if (!m_file->seek(m_fileLength)) {
        fail(QStringLiteral("the file \"%1\" could not be read while it was being sent: %2")
                 .arg(m_shownPath, m_file->errorString()));
        return false;
    }
    const qint64 count = m_file->read(&extra, 1);
    if (count < 0) {
        fail(QStringLiteral("the file \"%1\" could not be read while it was being sent: %2")
                 .arg(m_shownPath, m_file->errorString()));
        return false;
    }
    if (count > 0) {
        m_fileChanged = true;
        fail(QStringLiteral("the file \"%1\" changed size while it was being sent: "
                            "declared %2 bytes, it has grown beyond them")
                 .arg(m_shownPath)
                 .arg(m_fileLength));
        return false;
    }
    // Holds until the next seek, so the tail is served without further checks.
    m_fileEndChecked = true;
    return true;
}

qint64 MultipartBodyDevice::fail(const QString& reason) {
    // The first failure is the one that explains the others.
    if (m_failure.isEmpty()) {
        m_failure = reason;
        // Also made the device's error string, so whoever reads this device sees the same reason.
        setErrorString(reason);
    }
    // Returns -1 so callers can pass the result straight on as a failed read.
    return -1;
}

qint64 MultipartBodyDevice::writeData(const char*, qint64) {
    // The body is read-only; every write fails.
    return -1;
}
