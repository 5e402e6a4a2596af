/*
 * Builds the wording for batches and outcomes that both the batch screen and the watch screen
 * show, from record entries and totals. Numbers go through the default QLocale, so large counts
 * are grouped the locale's way, and every time is turned to local time before it is formatted.
 */
#include "screens/batch_texts.h"

#include "controllers/record_keeper.h"

#include <QDir>
#include <QLocale>
#include <QStringList>

namespace BatchTexts {

namespace {

const QString separator = QStringLiteral(" · ");

QString count(qint64 value) {
    return QLocale().toString(value);
}

QString counted(qint64 value, const QString& one, const QString& many) {
    // Only exactly 1 takes the singular, so 0 gives "0 photos analysed".
    return count(value) + QLatin1Char(' ') + (value == 1 ? one : many);
}

QString optionalCount(const std::optional<qint64>& value) {
    // A reply that failed part-way can leave a species without its counts.
    return value ? count(*value) : QStringLiteral("-");
}

QString minutes(const QDateTime& at) {
    return at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

} // namespace

QString modelName(const ModelSelection& model, const ModelNamer& namer) {
    // A namer that returns an empty name falls back just as if there were no namer.
    if (namer) {
        const QString named = namer(model);
        if (!named.isEmpty())
            return named;
    }
    QString name = model.fishName.trimmed();
    if (name.isEmpty())
        return QStringLiteral("Unknown model");
    // Only the first character is raised, so " sardine fillet" becomes "Sardine fillet".
    name[0] = name[0].toUpper();
    return name;
}

QString folder(const QString& path) {
    return QDir::toNativeSeparators(path);
}

QString period(const BatchSummary& batch) {
    // An unexpected end wins over a recorded end time; an invalid end time means the batch is
    // still open.
    const QString end = batch.endedUnexpectedly   ? QStringLiteral("ended unexpectedly")
                        : batch.endedAt.isValid() ? minutes(batch.endedAt)
                                                  : QStringLiteral("not finished");
    return minutes(batch.startedAt) + QStringLiteral(" – ") + end;
}

QString counts(const BatchTotals& totals) {
    // All four parts always appear, zeros included; only the first two change their word for a
    // count of one.
    return counted(totals.photosAnalysed, QStringLiteral("photo analysed"),
                   QStringLiteral("photos analysed")) +
           separator + counted(totals.items, QStringLiteral("item"), QStringLiteral("items")) +
           separator + count(totals.good) + QStringLiteral(" good") + separator +
           count(totals.bad) + QStringLiteral(" bad");
}

QString badShare(const BatchTotals& totals) {
    // With nothing judged good or bad there is no share to give, and the empty result lets callers
    // leave it out.
    if (totals.good + totals.bad <= 0)
        return {};
    // A share of 0.107 prints as "10.7% bad", with one decimal.
    return QLocale().toString(totals.badShare() * 100.0, 'f', 1) + QStringLiteral("% bad");
}

QString failures(const BatchTotals& totals) {
    QStringList parts;
    if (totals.failures > 0)
        parts << count(totals.failures) + QStringLiteral(" not analysed");
    if (totals.pending > 0)
        parts << count(totals.pending) + QStringLiteral(" never sent");
    // With no failures and nothing pending the result is empty, which the batch screen uses to
    // hide its line.
    return parts.join(separator);
}

BatchTotalsStrip::RecordGap recordGap(const RecordKeeper& keeper) {
    BatchTotalsStrip::RecordGap gap;
    QStringList parts;
    if (!keeper.isKept()) {
        const int waiting = keeper.unwrittenOutcomeCount();
        // With 12 writes waiting this reads "Not recorded yet: 12 outcomes wait to be written.";
        // with none waiting, the record is simply not being kept.
        parts << (waiting > 0 ? QStringLiteral("Not recorded yet: %1 wait to be written.")
                                    .arg(counted(waiting, QStringLiteral("outcome"),
                                                 QStringLiteral("outcomes")))
                              : QStringLiteral("Not recorded: the batch record is not being "
                                               "kept."));
        // A reason is given only while the record is not kept; dropped outcomes on their own carry
        // none.
        gap.reason = keeper.failure();
    }
    if (keeper.droppedOutcomeCount() > 0)
        parts << QStringLiteral("%1 could not be recorded.")
                     .arg(counted(keeper.droppedOutcomeCount(), QStringLiteral("outcome"),
                                  QStringLiteral("outcomes")));
    // Both sentences can appear, joined by a space; with the record kept and nothing dropped the
    // text is empty.
    gap.text = parts.join(QLatin1Char(' '));
    return gap;
}

QString outcomeTime(const QDateTime& at, const QDateTime& batchStart) {
    const QDateTime local = at.toLocalTime();
    // The dates are compared in local time; with no valid batch start, only the time is given.
    if (batchStart.isValid() && local.date() != batchStart.toLocalTime().date())
        return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return local.toString(QStringLiteral("HH:mm:ss"));
}

QString outcomeResult(const RecordedOutcome& outcome) {
    if (outcome.kind == QLatin1String(RecordedKind::nothingDetected))
        return QStringLiteral("Nothing detected");
    // Every other kind yields empty, which rowText takes as its cue to use outcomeFailure.
    if (outcome.kind != QLatin1String(RecordedKind::analysed))
        return {};
    QStringList parts;
    if (!outcome.species.isEmpty())
        parts << outcome.species;
    // A count missing from the reply shows as "-", while the other parts stay.
    parts << optionalCount(outcome.detected) + QStringLiteral(" detected")
          << optionalCount(outcome.good) + QStringLiteral(" good")
          << optionalCount(outcome.bad) + QStringLiteral(" bad");
    return parts.join(separator);
}

QString outcomeFailure(const RecordedOutcome& outcome) {
    if (outcome.countsAsAnalysed())
        return {};
    const QString reason = outcome.reason.trimmed();
    // Nothing failed: the photo needed no analysis of its own, or is still to be sent.
    if (outcome.kind == QLatin1String(RecordedKind::duplicate) ||
        outcome.kind == QLatin1String(RecordedKind::replaced))
        return reason;
    if (outcome.isPending())
        return QStringLiteral("Never sent: the program ended before the photo was analysed.");
    // A failure with no recorded reason still reads "Not analysed".
    return reason.isEmpty() ? QStringLiteral("Not analysed")
                            : QStringLiteral("Not analysed: ") + reason;
}

} // namespace BatchTexts
