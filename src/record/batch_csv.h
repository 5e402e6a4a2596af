#pragma once

#include "record/record_entries.h"

#include <QByteArray>
#include <QList>

// One batch's outcomes as a CSV table (RFC 4180): UTF-8 without a byte-order mark, CRLF line
// ends, a header row, then one row per outcome, oldest first whatever the order given. The
// columns: time (ISO 8601, UTC), folder, photo (path relative to the folder), category, part,
// ml_model, model (the fish's name), outcome (the kind's name), reason, species, detected, good,
// bad; a count the outcome does not have is empty. Bytes of a path that are not UTF-8 are written
// as U+FFFD, as the screens show them.
QByteArray batchCsv(const BatchSummary& batch, const QList<RecordedOutcome>& outcomes);
