#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QtGlobal>

class BatchRecord;

// Saving one batch of the record as a file the operator chose: a CSV table of its outcomes or
// a PDF report with its totals and annotated pictures. The operator hears of it by a banner.
namespace BatchExport {

enum class Format { Csv, Pdf };

// The banners of an export.
inline const QString savedTitle = QStringLiteral("Export saved");
inline const QString failedTitle = QStringLiteral("Export failed");

// Asks the save-file picker where to write (a name like "batch-12-2024-05-31.csv" suggested),
// reads the batch and its outcomes, and writes the file so that a failure leaves none. Shows a
// green banner naming the file, or a red one with the reason (and one debug line with the
// detail); a cancelled dialog shows nothing. Never throws.
QCoro::Task<> exportBatch(BatchRecord& record, qint64 batchId, Format format);

} // namespace BatchExport
