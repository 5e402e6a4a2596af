#pragma once

#include "record/record_entries.h"
#include "widgets/batch_totals_strip.h"

#include <QString>

#include <functional>

// The words the history and batch screens show for a batch of the record and its outcomes, in
// one place so both screens say the same thing the same way.
class RecordKeeper;

namespace BatchTexts {

// The name the operator chose the model by ("Sardine"), from what the record kept of it.
using ModelNamer = std::function<QString(const ModelSelection&)>;

// `namer`'s name, or the kept fish name with a capital first letter when there is no namer or
// it does not know the model.
QString modelName(const ModelSelection& model, const ModelNamer& namer);
// The folder with the system's separators.
QString folder(const QString& path);
// "2024-05-31 09:12 – 2024-05-31 10:40" in local time; an open batch "… – not finished", one
// the program left open "… – ended unexpectedly".
QString period(const BatchSummary& batch);
// "12 photos analysed · 56 items · 50 good · 6 bad".
QString counts(const BatchTotals& totals);
// "10.7% bad" (bad of the items judged good or bad, one decimal); empty when none was judged.
QString badShare(const BatchTotals& totals);
// "3 not analysed"; empty when every photo was analysed. Photos still pending of a batch that
// ended unexpectedly are named too: "3 not analysed · 2 never sent".
QString failures(const BatchTotals& totals);
// What the record is missing of this run's batches and why: "Not recorded yet: 12 outcomes
// wait to be written." while writes wait after a failure; nothing while it holds everything.
BatchTotalsStrip::RecordGap recordGap(const RecordKeeper& keeper);

// The local time of an outcome: "09:14:05", with the date in front when it is not the day the
// batch started.
QString outcomeTime(const QDateTime& at, const QDateTime& batchStart);
// What the service said: "sardine · 5 detected · 3 good · 2 bad", or "Nothing detected"; empty
// for a photo that was not analysed.
QString outcomeResult(const RecordedOutcome& outcome);
// "Not analysed: <reason>" for a photo that was not analysed; the reason alone for one that
// needed no analysis ("Already analysed as IMG_0001.jpg"); empty otherwise.
QString outcomeFailure(const RecordedOutcome& outcome);

} // namespace BatchTexts
