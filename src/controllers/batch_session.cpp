/*
 * Tracks one batch for the folder watch. Each arrival is written as a pending row; each final
 * outcome takes the next final order, becomes a RecordedOutcome handed to the RecordKeeper under
 * the batch's handle, and updates the in-memory totals. Reads go the other way: outcomesBetween
 * first takes the newest outcomes still waiting in the keeper, then asks the BatchRecord for the
 * older rest. After end(), which the destructor also calls, the recording methods return without
 * effect, so late outcomes from the road are ignored.
 */
#include "controllers/batch_session.h"

#include "core/errors.h"
#include "record/batch_record.h"

#include <QDir>
#include <QImageReader>

// The batch is started with the keeper before anything else, so m_handle is valid for every later
// call; the keeper's changed signal is relayed as this session's changed.
BatchSession::BatchSession(RecordKeeper& keeper, QString folder, ModelSelection model,
                           QObject* parent)
    : QObject(parent)
    , m_keeper(keeper)
    , m_folder(std::move(folder))
    , m_model(std::move(model)) {
    m_handle = m_keeper.startBatch(m_folder, m_model);
    connect(&m_keeper, &RecordKeeper::changed, this, &BatchSession::changed);
}

BatchSession::BatchSession(RecordKeeper& keeper, const BatchSummary& resumed, QObject* parent)
    : QObject(parent)
    , m_keeper(keeper)
    , m_folder(resumed.folder)
    , m_model(resumed.model)
    , m_resumedId(resumed.id) {
    m_handle = m_keeper.resumeBatch(resumed.id);
    m_totals = resumed.totals;
    // Its pending photos are sent again and counted when they end.
    m_totals.pending = 0;
    // With no open record both counters stay 0, so final orders restart at 1 for the resumed
    // batch.
    if (BatchRecord* record = m_keeper.store()) {
        try {
            const BatchRecord::Counters counters = record->counters(resumed.id);
            m_lastArrival = static_cast<std::uint64_t>(counters.lastArrival);
            m_lastFinalOrder = counters.lastFinalOrder;
        } catch (const AppError&) {
            // Numbered on from the totals; the record's unique arrival numbers are kept by
            // starting past every outcome it could hold.
            m_lastFinalOrder = resumed.totals.photosAnalysed + resumed.totals.failures;
            // Example: 40 analysed, 3 failures and 5 pending give a last final order of 43 and a
            // last arrival of 48.
            m_lastArrival = static_cast<std::uint64_t>(m_lastFinalOrder + resumed.totals.pending);
        }
    }
    connect(&m_keeper, &RecordKeeper::changed, this, &BatchSession::changed);
}

BatchSession::~BatchSession() {
    end();
}

qint64 BatchSession::batchId() const {
    // A resumed batch keeps the id it was resumed with; a new batch asks the keeper by handle.
    return m_resumedId != 0 ? m_resumedId : m_keeper.batchId(m_handle);
}

bool BatchSession::isKept() const {
    // Any outcome the keeper had to drop means the record misses part of the batch, so the batch
    // does not count as kept.
    return m_keeper.isKept() && m_keeper.droppedOutcomeCount() == 0;
}

// Analysed, nothing-detected, duplicate and replaced use RecordedKind's constants; the other kinds
// use the literal names below. A value outside the enum falls back to service_failed.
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
        return QLatin1String(RecordedKind::duplicate);
    case Kind::Replaced:
        return QLatin1String(RecordedKind::replaced);
    }
    return QStringLiteral("service_failed");
}

QString BatchSession::reasonOf(const AnalysisOutcome& outcome) {
    // Example: a Duplicate whose duplicateOf is "a/b.jpg" is kept with "Already analysed as
    // a/b.jpg"; outcomes that are neither failures nor skipped get an empty reason.
    if (outcome.kind == AnalysisOutcome::Kind::Duplicate && !outcome.duplicateOf.isEmpty())
        return QStringLiteral("Already analysed as %1").arg(outcome.duplicateOf);
    if (outcome.isFailure() || outcome.isSkipped())
        return AnalysisOutcome::reasonText(outcome.kind, outcome.statusCode);
    return {};
}

void BatchSession::arrived(std::uint64_t arrival, const QString& path, const FileStamp& file) {
    if (m_ended)
        return;
    // Arrival numbers may come out of order; taking the maximum keeps lastArrival the highest
    // seen.
    m_lastArrival = std::max(m_lastArrival, arrival);
    RecordedOutcome pending;
    pending.recordedAt = QDateTime::currentDateTimeUtc();
    // Paths are stored relative to the watched folder; a path outside it gets ".." parts.
    pending.relativePath = QDir(m_folder).relativeFilePath(path);
    pending.kind = QLatin1String(RecordedKind::pending);
    pending.arrival = static_cast<qint64>(arrival);
    pending.file = file;
    m_keeper.recordArrival(m_handle, pending);
}

void BatchSession::record(const PhotoOutcome& outcome) {
    // A willRetry outcome is not final: the photo is sent again, and only its later outcome is
    // recorded.
    if (outcome.willRetry || m_ended)
        return;
    add(outcome);
}

void BatchSession::recordDropped(const QList<DroppedPhoto>& dropped) {
    if (m_ended)
        return;
    for (const DroppedPhoto& photo : dropped) {
        PhotoOutcome unsent;
        unsent.path = photo.path;
        unsent.arrival = photo.arrival;
        unsent.at = QDateTime::currentDateTime();
        // Each dropped photo becomes an Unsent outcome stamped with the current time and goes
        // through add, so it takes the next final order.
        unsent.outcome.kind = AnalysisOutcome::Kind::Unsent;
        add(unsent);
    }
}

void BatchSession::recordEvent(const QString& kind, const QString& detail) {
    if (!m_ended)
        m_keeper.recordEvent(m_handle, kind, detail);
}

RecordedOutcome BatchSession::recorded(const PhotoOutcome& photo) const {
    const AnalysisOutcome& result = photo.outcome;
    RecordedOutcome kept;
    // An outcome without a valid time is stamped now; in both cases the stored time is UTC.
    kept.recordedAt = (photo.at.isValid() ? photo.at : QDateTime::currentDateTime()).toUTC();
    kept.relativePath = QDir(m_folder).relativeFilePath(photo.path);
    kept.arrival = static_cast<qint64>(photo.arrival);
    kept.kind = kindName(result.kind);
    kept.reason = reasonOf(result);
    kept.file = result.file;
    kept.sha256 = result.sha256;
    // Species, counts and the picture are filled only for an analysed photo; other kinds keep
    // RecordedOutcome's defaults for them.
    if (result.kind == AnalysisOutcome::Kind::Analysed) {
        kept.species = result.species;
        kept.detected = result.detected;
        kept.good = result.good;
        kept.bad = result.bad;
        kept.picture = RecordedOutcome::pictureFromBase64(result.image);
    }
    return kept;
}

void BatchSession::add(const PhotoOutcome& photo) {
    RecordedOutcome kept = recorded(photo);
    // Final orders run on from the last one used: a new batch numbers 1, 2, 3, and a resumed batch
    // goes on after the record's highest.
    kept.finalOrder = ++m_lastFinalOrder;
    m_keeper.recordOutcome(m_handle, kept);

    const AnalysisOutcome& result = photo.outcome;
    // A failure counts only as a failure, a skipped outcome adds to no total, and any other
    // outcome adds one analysed photo plus its counts, with a missing count adding 0.
    if (result.isFailure()) {
        ++m_totals.failures;
    } else if (!result.isSkipped()) {
        ++m_totals.photosAnalysed;
        m_totals.items += kept.detected.value_or(0);
        m_totals.good += kept.good.value_or(0);
        m_totals.bad += kept.bad.value_or(0);
    }
    Q_EMIT outcomeAdded();
    Q_EMIT changed();
}

// Calling it twice does nothing more: the destructor calls it again after an explicit end, and the
// keeper hears of the end once.
void BatchSession::end() {
    if (m_ended)
        return;
    m_ended = true;
    m_keeper.endBatch(m_handle);
}

std::optional<RecordedOutcome> BatchSession::outcomeAt(qint64 finalOrder) const {
    const QList<RecordedOutcome> found = outcomesBetween(finalOrder, finalOrder);
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

QList<RecordedOutcome> BatchSession::outcomesBetween(qint64 first, qint64 last) const {
    QList<RecordedOutcome> found;
    // The newest wait in memory while the record is not written; the rest are in the record.
    qint64 next = std::min(last, m_lastFinalOrder);
    for (; next >= first; --next) {
        std::optional<RecordedOutcome> waiting = m_keeper.unwrittenOutcome(m_handle, next);
        if (!waiting)
            break;
        found.append(std::move(*waiting));
    }
    const qint64 id = batchId();
    // Either everything was found in memory, or the batch has no id yet and the record cannot be
    // asked.
    if (next < first || id == 0)
        return found;
    BatchRecord* record = m_keeper.store();
    if (!record)
        return found;
    try {
        found.append(record->outcomesByFinalOrder(id, first, next));
    } catch (const AppError&) {
        // Shown as not readable; the next read tries again.
    }
    return found;
}

// Picture bytes kept with the outcome take precedence over a picture file; a file that cannot be
// read yields a null image.
QImage BatchSession::picture(const RecordedOutcome& outcome) {
    if (!outcome.picture.isEmpty())
        return QImage::fromData(outcome.picture);
    if (outcome.picturePath.isEmpty())
        return {};
    QImageReader reader(outcome.picturePath);
    return reader.read();
}

std::optional<QString> BatchSession::analysedWithContent(qint64 size,
                                                         const QByteArray& sha256) const {
    // Unwritten outcomes are checked first, so a photo analysed moments ago is found before its
    // row reaches the record; a record error counts as no match.
    if (std::optional<QString> waiting = m_keeper.unwrittenWithContent(m_handle, size, sha256))
        return waiting;
    const qint64 id = batchId();
    BatchRecord* record = id != 0 ? m_keeper.store() : nullptr;
    if (!record)
        return std::nullopt;
    try {
        return record->analysedWithContent(id, size, sha256);
    } catch (const AppError&) {
        return std::nullopt;
    }
}
