#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <cstdint>
#include <memory>

class QFile;

// Reads a photo forward through one fixed buffer, so that a file of any size takes the same
// memory, and seeks over what need not be read. Only the bytes the file held when the check
// began count: a file that goes on growing is judged by those.
class PhotoByteStream {
public:
    // Thrown when a byte past the end is wanted, or the file has shrunk since the check began.
    struct RanOut {};
    // Thrown when the file cannot be read.
    struct ReadFailed {};

    PhotoByteStream(QFile& file, qint64 size);

    qint64 position() const { return m_bufferStart + m_index; }
    void seek(qint64 offset);
    void skip(qint64 count) { seek(position() + count); }

    std::uint8_t next() {
        if (m_index == m_length)
            refill();
        return m_buffer[m_index++];
    }
    std::uint16_t nextBigEndian16();
    std::uint32_t nextBigEndian32();
    QByteArray take(qsizetype count);
    // Moves just past the next byte of this value.
    void skipPast(std::uint8_t value);

private:
    void refill();

    QFile& m_file;
    const qint64 m_size;
    const std::unique_ptr<std::uint8_t[]> m_buffer;
    // Where the buffer's first byte stands in the file, how many bytes it holds and how many
    // of those have been read.
    qint64 m_bufferStart = 0;
    qsizetype m_length = 0;
    qsizetype m_index = 0;
};
