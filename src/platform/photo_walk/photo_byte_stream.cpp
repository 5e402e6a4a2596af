/*
 * Serves a photo's bytes from one 64 KiB buffer and reads the file only when a byte beyond the
 * buffer is wanted. The size given at construction is the end. seek stays inside the buffer when
 * it can. Otherwise it only records the new place and empties the buffer, so the next call to
 * next() or skipPast() refills from there.
 */
#include "platform/photo_walk/photo_byte_stream.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace {

constexpr qsizetype bufferSize = 64 * 1024;

} // namespace

PhotoByteStream::PhotoByteStream(QFile& file, qint64 size)
    : m_file(file)
    , m_size(size)
    , m_buffer(std::make_unique<std::uint8_t[]>(bufferSize)) {}

void PhotoByteStream::seek(qint64 offset) {
    // Seeking exactly to the end is allowed; only asking for a byte there throws, through refill.
    if (offset > m_size)
        throw RanOut{};
    if (offset >= m_bufferStart && offset <= m_bufferStart + m_length) {
        m_index = offset - m_bufferStart;
        return;
    }
    // Read from there when a byte is wanted; a seek that only passes over data reads nothing.
    m_bufferStart = offset;
    m_length = 0;
    m_index = 0;
}

std::uint16_t PhotoByteStream::nextBigEndian16() {
    const std::uint16_t high = next();
    return std::uint16_t(high << 8 | next());
}

std::uint32_t PhotoByteStream::nextBigEndian32() {
    const std::uint32_t high = nextBigEndian16();
    return high << 16 | nextBigEndian16();
}

QByteArray PhotoByteStream::take(qsizetype count) {
    QByteArray bytes(count, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(next());
    return bytes;
}

void PhotoByteStream::skipPast(std::uint8_t value) {
    for (;;) {
        const std::uint8_t* from = m_buffer.get() + m_index;
        const auto* found = static_cast<const std::uint8_t*>(
            std::memchr(from, value, std::size_t(m_length - m_index)));
        if (found) {
            // Adding one leaves the index just after the byte that was found.
            m_index += found - from + 1;
            return;
        }
        m_index = m_length;
        refill();
    }
}

void PhotoByteStream::refill() {
    const qint64 at = position();
    if (at >= m_size)
        throw RanOut{};
    // The file seek is skipped when the last read already left the file at this position, as in
    // plain forward reading.
    if (m_file.pos() != at && !m_file.seek(at))
        throw ReadFailed{};
    const qint64 got =
        m_file.read(reinterpret_cast<char*>(m_buffer.get()), std::min(bufferSize, m_size - at));
    if (got < 0)
        throw ReadFailed{};
    // The file has shrunk: it is being written again.
    if (got == 0)
        throw RanOut{};
    m_bufferStart = at;
    m_length = got;
    m_index = 0;
}
