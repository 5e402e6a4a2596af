#include "record/batch_csv.h"

#include "core/native_path.h"

#include <QStringList>

namespace {

// Every value is written exactly as it is kept, quoted only where the format needs it: the
// table is a faithful copy of the record, and a photo named "=1+1.jpg" must come back as that.
QString field(const QString& value) {
    if (!value.contains(u',') && !value.contains(u'"') && !value.contains(u'\r') &&
        !value.contains(u'\n'))
        return value;
    QString quoted = value;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString count(const std::optional<qint64>& value) {
    return value ? QString::number(*value) : QString();
}

void appendRow(QByteArray& csv, const QStringList& fields) {
    QStringList written;
    written.reserve(fields.size());
    for (const QString& value : fields)
        written.append(field(value));
    csv.append(written.join(u',').toUtf8());
    csv.append("\r\n");
}

} // namespace

QByteArray batchCsv(const BatchSummary& batch, const QList<RecordedOutcome>& outcomes) {
    // A table reads top to bottom; the record hands outcomes newest first.
    const QList<RecordedOutcome> ordered = RecordedOutcome::oldestFirst(outcomes);

    // Paths as the screens show them: bytes of a name that are not UTF-8 cannot be written in
    // UTF-8 text.
    const QString folder = NativePath::readable(batch.folder);
    QByteArray csv;
    appendRow(csv, {QStringLiteral("time"), QStringLiteral("folder"), QStringLiteral("photo"),
                    QStringLiteral("category"), QStringLiteral("part"), QStringLiteral("ml_model"),
                    QStringLiteral("model"), QStringLiteral("outcome"), QStringLiteral("reason"),
                    QStringLiteral("species"), QStringLiteral("detected"), QStringLiteral("good"),
                    QStringLiteral("bad")});
    for (const RecordedOutcome& outcome : ordered) {
        appendRow(csv, {outcome.recordedAt.toUTC().toString(Qt::ISODateWithMs), folder,
                        NativePath::readable(outcome.relativePath), batch.model.category,
                        batch.model.part, batch.model.mlModel, batch.model.fishName, outcome.kind,
                        outcome.reason, outcome.species, count(outcome.detected),
                        count(outcome.good), count(outcome.bad)});
    }
    return csv;
}
