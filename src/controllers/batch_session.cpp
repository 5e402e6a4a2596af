#include "controllers/batch_session.h"

#include "controllers/record_keeper.h"
#include "net/base64.h"

#include <QDir>
#include <QImageReader>

BatchSession::BatchSession(RecordKeeper& keeper, QString folder, ModelSelection model,
                           QObject* parent)
    : QObject(parent)
    , m_keeper(keeper)
    , m_folder(std::move(folder)) {
    m_batchId = m_keeper.startBatch(m_folder, model);
    connect(&m_keeper, &RecordKeeper::changed, this, &BatchSession::changed);
}

BatchSession::~BatchSession() {
    end();
}

bool BatchSession::isKept() const {
    return m_batchId != 0 && m_keeper.isKept();
}

QString BatchSession::kindName(AnalysisOutcome::Kind kind) {
    using Kind = AnalysisOutcome::Kind;
    switch (kind) {
    case Kind::Analysed:
        return QLatin1String(RecordedKind::analysed);
    case Kind::NothingDetected:
        return QLatin1String(RecordedKind::nothingDetected);
    case Kind::Unreachable:
        return QStringLiteral("unreachable");
    case Kind::TimedOut:
        return QStringLiteral("timed_out");
    case Kind::ConnectionBroken:
        return QStringLiteral("connection_broken");
    case Kind::ServiceBusy:
        return QStringLiteral("service_busy");
    case Kind::SignedOut:
        return QStringLiteral("signed_out");
    case Kind::Refused:
        return QStringLiteral("refused");
    case Kind::ServiceFailed:
        return QStringLiteral("service_failed");
    case Kind::BadReply:
        return QStringLiteral("bad_reply");
    case Kind::FileUnreadable:
        return QStringLiteral("file_unreadable");
    case Kind::ChangedWhileSending:
        return QStringLiteral("changed_while_sending");
    case Kind::Incomplete:
        return QStringLiteral("incomplete");
    case Kind::Unsent:
        return QStringLiteral("unsent");
    case Kind::Duplicate:
        return QStringLiteral("duplicate");
    case Kind::Replaced:
        return QStringLiteral("replaced");
    }
    return QStringLiteral("service_failed");
}

void BatchSession::record(const PhotoOutcome& outcome) {
    if (outcome.willRetry || m_ended)
        return;
    add(outcome.path, outcome.at.isValid() ? outcome.at : QDateTime::currentDateTime(),
        outcome.outcome);
}

void BatchSession::recordDropped(const QStringList& paths) {
    if (m_ended)
        return;
    const QDateTime now = QDateTime::currentDateTime();
    AnalysisOutcome unsent;
    unsent.kind = AnalysisOutcome::Kind::Unsent;
    for (const QString& path : paths)
        add(path, now, unsent);
}

void BatchSession::add(const QString& path, const QDateTime& at, const AnalysisOutcome& result) {
    BatchEntry entry;
    entry.path = path;
    entry.outcome = result;
    RecordedOutcome& kept = entry.recorded;
    kept.recordedAt = at.toUTC();
    kept.relativePath = QDir(m_folder).relativeFilePath(path);
    kept.kind = kindName(result.kind);
    if (result.isFailure())
        kept.reason = AnalysisOutcome::reasonText(result.kind, result.statusCode);
    if (result.kind == AnalysisOutcome::Kind::Analysed) {
        kept.species = result.species;
        kept.detected = result.detected;
        kept.good = result.good;
        kept.bad = result.bad;
        kept.picture = RecordedOutcome::pictureFromBase64(result.image);
    }
    entry.recordId = m_keeper.recordOutcome(m_batchId, kept);
    // The decoded picture was for the record; the entry keeps the text, or nothing.
    kept.picture.clear();

    if (result.isFailure()) {
        ++m_totals.failures;
    } else {
        ++m_totals.photosAnalysed;
        m_totals.items += kept.detected.value_or(0);
        m_totals.good += kept.good.value_or(0);
        m_totals.bad += kept.bad.value_or(0);
    }
    if (entry.recordId != 0)
        entry.outcome.image.clear();
    m_entries.prepend(std::move(entry));
    if (m_entries.size() > picturesHeldInMemory)
        m_entries[picturesHeldInMemory].outcome.image.clear();
    Q_EMIT entryAdded();
    Q_EMIT changed();
}

void BatchSession::end() {
    if (m_ended)
        return;
    m_ended = true;
    m_keeper.endBatch(m_batchId);
}

QImage BatchSession::picture(const BatchEntry& entry) const {
    if (!entry.outcome.image.isEmpty()) {
        const std::optional<QByteArray> bytes = decodeBase64Strict(entry.outcome.image);
        return bytes ? QImage::fromData(*bytes) : QImage();
    }
    if (entry.recordId == 0)
        return {};
    const std::optional<RecordedOutcome> kept = m_keeper.outcome(entry.recordId);
    if (!kept || kept->picturePath.isEmpty())
        return {};
    QImageReader reader(kept->picturePath);
    return reader.read();
}
