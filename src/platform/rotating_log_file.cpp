#include "platform/rotating_log_file.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

RotatingLogFile::RotatingLogFile(QString path, qint64 maxFileBytes, int fileCount)
    : m_path(std::move(path))
    , m_maxFileBytes(std::max(maxFileBytes, minimumMaxFileBytes))
    , m_fileCount(std::max(fileCount, 1)) {
    QString notice;
    {
        const std::lock_guard lock(m_mutex);
        notice = open(false);
    }
    if (!notice.isEmpty())
        debugPrint(notice);
}

RotatingLogFile::~RotatingLogFile() = default;

bool RotatingLogFile::isWriting() const {
    const std::lock_guard lock(m_mutex);
    return m_file.isOpen();
}

QString RotatingLogFile::nameOf(int generation) const {
    return generation == 0 ? m_path : m_path + u'.' + QString::number(generation);
}

QByteArray RotatingLogFile::entry(QByteArrayView message) const {
    const QByteArray stamp =
        QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toLatin1() + ' ';
    QByteArray text;
    text.reserve(stamp.size() + message.size() + 1);
    qsizetype from = 0;
    while (true) {
        text += stamp;
        const qsizetype end = message.indexOf('\n', from);
        if (end < 0)
            break;
        text += message.sliced(from, end + 1 - from);
        from = end + 1;
    }
    text += message.sliced(from);
    text += '\n';

    if (text.size() > m_maxFileBytes) {
        const QByteArray note =
            " [cut: the message had " + QByteArray::number(message.size()) + " bytes]\n";
        qsizetype keep = m_maxFileBytes - note.size();
        // Not inside a UTF-8 sequence.
        while (keep > 0 && (static_cast<unsigned char>(text.at(keep)) & 0xC0) == 0x80)
            --keep;
        text.truncate(keep);
        text += note;
    }
    return text;
}

QString RotatingLogFile::open(bool truncate) {
#ifdef Q_OS_UNIX
    // Not blocking: opening a named pipe nobody reads would otherwise wait for ever, and a write
    // into one that is full fails instead of waiting. Regular files are not affected.
    const int descriptor = ::open(
        QFile::encodeName(m_path).constData(),
        O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC | (truncate ? O_TRUNC : 0), 0600);
    if (descriptor < 0)
        return giveUp(qt_error_string(errno));
    if (!m_file.open(descriptor, QIODevice::WriteOnly | QIODevice::Append,
                     QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return giveUp(m_file.errorString());
    }
#else
    m_file.setFileName(m_path);
    if (!m_file.open(QIODevice::WriteOnly | (truncate ? QIODevice::Truncate : QIODevice::Append))) {
        return giveUp(m_file.errorString());
    }
#endif
    m_size = m_file.size();
    return {};
}

QString RotatingLogFile::rotate() {
    m_file.close();
    // Oldest first, so that each name is free before the next file takes it.
    QFile::remove(nameOf(m_fileCount - 1));
    for (int generation = m_fileCount - 1; generation > 0; --generation)
        QFile::rename(nameOf(generation - 1), nameOf(generation));
    if (!QFileInfo::exists(m_path))
        return open(false);
    // Something is in the way, or another program holds the file: starting it again keeps the
    // size bound, at the cost of the lines in it.
    const QString failed = open(true);
    if (!failed.isEmpty())
        return failed;
    return QStringLiteral("Log file %1 could not be renamed at its size limit; it was emptied "
                          "instead")
        .arg(QDir::toNativeSeparators(m_path));
}

QString RotatingLogFile::giveUp(const QString& why) {
    m_file.close();
    return QStringLiteral("Log file %1 cannot be written (%2); the debug output goes to the "
                          "console only from now on")
        .arg(QDir::toNativeSeparators(m_path), why);
}

void RotatingLogFile::write(QByteArrayView message) noexcept {
    try {
        QString notice;
        {
            const std::lock_guard lock(m_mutex);
            if (!m_file.isOpen())
                return;
            const QByteArray text = entry(message);
            if (m_size > 0 && m_size + text.size() > m_maxFileBytes)
                notice = rotate();
            if (m_file.isOpen()) {
                if (m_file.write(text) == text.size() && m_file.flush())
                    m_size += text.size();
                else
                    notice = giveUp(m_file.errorString());
            }
        }
        // With the lock released: this message comes back here, to be written or ignored.
        if (!notice.isEmpty())
            debugPrint(notice);
    } catch (...) {
        // Out of memory: the message is lost, the program goes on.
    }
}
