#pragma once

#include "core/controller_base.h"
#include "record/record_entries.h"

#include <QString>

#include <memory>
#include <optional>

class BatchRecord;

// The batch record of this run, for the photos' road and the history screen. A record that
// cannot be opened or written never stops the road: each failure is one debug line, isKept()
// turns false and the screens say so, and the next batch tries to open the record again.
class RecordKeeper : public ControllerBase {
    Q_OBJECT
public:
    explicit RecordKeeper(QObject* parent = nullptr);
    ~RecordKeeper() override;

    // Opens the record in the application-data folder and removes what the settings no longer
    // keep (batches past their days, the oldest pictures beyond the size cap). Never throws.
    void openAtStartUp();
    // Opens the record in `folder`, without tidying. Never throws.
    void open(const QString& folder);

    bool isKept() const;
    // Why the record is not kept; empty while it is.
    QString failure() const;
    // The open record, or nullptr while it is not kept. Its calls throw AppError on failure;
    // callers that write go through the calls below instead.
    BatchRecord* store();

    // Starts a batch; 0 when the record is not kept (after trying once to open it again).
    qint64 startBatch(const QString& folder, const ModelSelection& model);
    // Keeps one final outcome; its id, or 0 when the record is not kept.
    qint64 recordOutcome(qint64 batchId, const RecordedOutcome& outcome);
    void endBatch(qint64 batchId);
    // A kept outcome read back (with its picture's path); nothing when not kept or not found.
    std::optional<RecordedOutcome> outcome(qint64 outcomeId);

private:
    bool tryOpen();
    void failed(const QString& reason);
    // The call's value while the record is kept and the call succeeds; `otherwise` when it is
    // not kept, or when the call fails, which is then noted once.
    template <typename Call>
    auto kept(Call&& call, decltype(call()) otherwise) -> decltype(call());

    QString m_folder;
    std::unique_ptr<BatchRecord> m_record;
    QString m_failure;
};
