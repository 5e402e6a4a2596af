#include "controllers/batch_export.h"

#include "record/batch_record.h"

namespace BatchExport {

QCoro::Task<> exportBatch(BatchRecord& record, qint64 batchId, Format format) {
    // Not written yet: the header is here for its callers.
    Q_UNUSED(record);
    Q_UNUSED(batchId);
    Q_UNUSED(format);
    co_return;
}

} // namespace BatchExport
