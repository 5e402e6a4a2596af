#pragma once

#include "core/file_stamp.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// The names an outcome's kind is kept under. They are stored in the record, so a name never
// changes once written; the controllers map their own kinds onto them.
namespace RecordedKind {
// The service named what it saw (200).
inline constexpr char analysed[] = "analysed";
// The service found nothing in the photo (403): analysed, with no items.
inline constexpr char nothingDetected[] = "nothing_detected";
// The photo arrived and has no final outcome yet. After a crash these are the photos to send.
inline constexpr char pending[] = "pending";
// The photo's content was analysed earlier in the batch under another name.
inline constexpr char duplicate[] = "duplicate";
// The file was made again under its name while it was being sent; the new one counts.
inline constexpr char replaced[] = "replaced";
// Every other name is a failure (the photo was not analysed), for example "refused",
// "unreachable", "bad_reply".
} // namespace RecordedKind

// What a batch's events are kept under.
namespace RecordedEvent {
// The watched folder went away (deleted, renamed, unmounted) or could not be read.
inline constexpr char folderLost[] = "folder_lost";
// It came back and is watched again.
inline constexpr char folderBack[] = "folder_back";
// The batch went on after the program had ended unexpectedly.
inline constexpr char resumed[] = "resumed";
} // namespace RecordedEvent

// The model the operator chose for a batch.
struct ModelSelection {
    QString category;
    QString part;
    QString mlModel;
    QString fishName;
};

// One photo's final outcome as the record keeps it.
struct RecordedOutcome {
    // Given by the record when it is read back; ignored when recording.
    qint64 id = 0;
    // When the outcome was known.
    QDateTime recordedAt;
    // The photo's path relative to the batch's folder.
    QString relativePath;
    // The photo's number in its batch in the order photos arrived; 0 for outcomes kept before
    // arrivals were numbered. An outcome for a number already kept completes that row.
    qint64 arrival = 0;
    // Its place among the batch's final outcomes, from 1 in the order they became final; 0
    // while it is pending.
    qint64 finalOrder = 0;
    // The file as it was sent (or seen, while pending); unknown for older outcomes.
    FileStamp file;
    // SHA-256 of the file's content as it was sent; empty when unknown.
    QByteArray sha256;
    // One of RecordedKind's names, or the name of a failure.
    QString kind;
    // The reason in plain words for a failure; empty otherwise.
    QString reason;
    QString species;
    std::optional<qint64> detected;
    std::optional<qint64> good;
    std::optional<qint64> bad;
    // When recording: the annotated picture's bytes (decoded, not base64); empty when none.
    QByteArray picture;
    // When read back: the full path of the kept picture file; empty when none is kept.
    QString picturePath;

    bool countsAsAnalysed() const;
    bool isPending() const;
    // Outcomes in the order a table or report reads them: oldest first, ties by id (the
    // record hands them newest first).
    static QList<RecordedOutcome> oldestFirst(QList<RecordedOutcome> outcomes);
    // The picture of an analysis reply: the bytes of its base64 text, empty when the text is
    // empty or not base64 (nothing worth keeping).
    static QByteArray pictureFromBase64(const QString& base64);
};

// What a batch came to. Only analysed photos (including "nothing detected") count; failures
// are counted apart; photos still pending apart again. Duplicates and replaced files count
// nowhere.
struct BatchTotals {
    qint64 photosAnalysed = 0;
    qint64 failures = 0;
    qint64 pending = 0;
    qint64 items = 0;
    qint64 good = 0;
    qint64 bad = 0;

    // bad / (good + bad); 0 when no item was judged.
    double badShare() const;
};

struct BatchSummary {
    qint64 id = 0;
    QDateTime startedAt;
    // Invalid while the batch is open (or when the program stopped before ending it).
    QDateTime endedAt;
    // The program ended without ending the batch (a crash, a kill, a power cut).
    bool endedUnexpectedly = false;
    QString folder;
    ModelSelection model;
    BatchTotals totals;
};

// A batch the last run left open: the program ended without ending it (a crash, a kill, a
// power cut), possibly with photos that were never analysed.
struct InterruptedBatch {
    BatchSummary summary;
    // Photos that arrived and have no final outcome.
    qint64 pending = 0;
};
