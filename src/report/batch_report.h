#pragma once

#include "record/record_entries.h"

#include <QList>
#include <QString>

// One batch as a PDF report on A4 pages: the first page with the folder, the model, the start
// and end, the totals as a table and a chart of good against bad items; then the outcomes,
// oldest first, six to a page, each with its annotated picture (or an empty box) and its counts
// or, for a photo that was not analysed, its reason. Every page ends with "Page n of m".
//
// The file is written beside `path` and renamed onto it once complete, so a failure never
// leaves a partial report; it throws AppError saying why. Pictures are read one at a time at
// the size they are drawn. Safe to call on a worker thread.
void writeBatchReport(const QString& path, const BatchSummary& batch,
                      const QList<RecordedOutcome>& outcomes);
