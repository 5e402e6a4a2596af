/*
 * Carries out one batch export as a coroutine: it reads the batch to suggest a file name, awaits
 * the platform save-file picker, reads the batch and its outcomes again, then writes a CSV table
 * or a PDF report on a worker thread through QtConcurrent. Each failing step is turned into an
 * ExportFailure that holds a plain sentence for the banner and a detail for the debug output.
 * exportBatch catches them all in one place, so a failure gives one debug line and one red banner,
 * a success gives a green banner, and a cancelled dialog gives nothing.
 */
#include "controllers/batch_export.h"

#include "core/app_shell.h"
#include "core/debug_output.h"
#include "core/errors.h"
#include "platform/facilities.h"
#include "platform/save_file_picker.h"
#include "record/batch_csv.h"
#include "record/batch_record.h"
#include "report/batch_report.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QSaveFile>
#include <QtConcurrent>

#include <optional>

namespace BatchExport {
namespace {

// A failure as the operator reads it, and as the debug output tells it.
struct ExportFailure {
    // Shown in the red banner; detail goes only to the debug line, after the batch id.
    QString plain;
    QString detail;
};

QString extensionOf(Format format) {
    return format == Format::Csv ? QStringLiteral("csv") : QStringLiteral("pdf");
}

QString filterOf(Format format) {
    return format == Format::Csv ? QStringLiteral("CSV table (*.csv)")
                                 : QStringLiteral("PDF report (*.pdf)");
}

// Example: batch 7 as PDF gives "batch-7-", then the start day as yyyy-MM-dd, then ".pdf"; the day
// is taken in local time, so it can differ from the stored UTC day.
QString suggestedName(const BatchSummary& batch, Format format) {
    return QStringLiteral("batch-%1-%2.%3")
        .arg(QString::number(batch.id),
             batch.startedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd")),
             extensionOf(format));
}

// A record error and a missing batch each become an ExportFailure with its own plain sentence, so
// callers handle a single exception type.
BatchSummary readBatch(BatchRecord& record, qint64 batchId) {
    std::optional<BatchSummary> batch;
    try {
        batch = record.batch(batchId);
    } catch (const AppError& error) {
        throw ExportFailure{QStringLiteral("The batch record could not be read."),
                            error.description()};
    }
    if (!batch)
        throw ExportFailure{QStringLiteral("This batch is no longer in the record."),
                            QStringLiteral("batch %1 is not in the record").arg(batchId)};
    return *batch;
}

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed open, a
// short write or a failed commit leaves no partial table at the path.
void writeCsv(const QString& path, const QByteArray& csv) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(csv) != csv.size() || !file.commit())
        throw AppError(QStringLiteral("The table %1 cannot be written: %2")
                           .arg(QDir::toNativeSeparators(path), file.errorString()));
}

// On a worker thread, so a report of hundreds of pictures does not hold up the interface (and
// the photos' road on it). Empty when written, else why not.
QString writeFile(const QString& path, const BatchSummary& batch,
                  const QList<RecordedOutcome>& outcomes, Format format) {
    // Exceptions of any type from either writer come back as text instead of being thrown, so the
    // awaiting coroutine only checks for an empty string.
    try {
        if (format == Format::Csv)
            writeCsv(path, batchCsv(batch, outcomes));
        else
            writeBatchReport(path, batch, outcomes);
        return {};
    } catch (...) {
        return describeException(std::current_exception());
    }
}

// Without an AppShell instance the banner is dropped; the debug line for a failure is still
// written by exportBatch.
void showBanner(const QString& title, const QString& message, AppShell::Tone tone) {
    if (AppShell* shell = AppShell::instance())
        shell->showBanner(title, message, tone);
}

} // namespace

// Set only by the catch clauses below; success and cancel leave through co_return, so the lines
// after the try block run only for a failure.
QCoro::Task<> exportBatch(BatchRecord& record, qint64 batchId, Format format) {
    std::optional<ExportFailure> failure;
    try {
        // This first read serves only the suggested name; a missing batch stops the export before
        // any dialog opens.
        const BatchSummary named = readBatch(record, batchId);
        const QString suggested = suggestedName(named, format);
        const QString filter = filterOf(format);
        std::optional<QString> path;
        try {
            // Any exception from opening or awaiting the picker becomes one ExportFailure; a
            // returned nullopt means the operator cancelled.
            auto picking = Facilities::saveFilePicker().pickSaveFile(suggested, filter);
            path = co_await std::move(picking);
        } catch (...) {
            throw ExportFailure{QStringLiteral("The save dialog could not be opened."),
                                describeException(std::current_exception())};
        }
        // Cancelling ends quietly: no banner and no debug line.
        if (!path)
            co_return;

        // Read again once the dialog has closed: an open batch may have grown meanwhile, and the
        // totals must agree with the rows.
        const BatchSummary batch = readBatch(record, batchId);
        QList<RecordedOutcome> outcomes;
        try {
            outcomes = record.outcomes(batchId);
        } catch (const AppError& error) {
            throw ExportFailure{QStringLiteral("The batch record could not be read."),
                                error.description()};
        }

        const QString target = *path;
        // QtConcurrent::run copies the batch and outcomes into the task, so the worker never
        // touches the record.
        QFuture<QString> writing = QtConcurrent::run(writeFile, target, batch, outcomes, format);
        const QString writeFailure = co_await writing;
        // Splits the chosen path for the banners: the file name alone, and its folder in native
        // separators for the failure sentence.
        const QFileInfo written(target);
        if (!writeFailure.isEmpty())
            throw ExportFailure{
                QStringLiteral("%1 could not be saved in %2.")
                    .arg(written.fileName(), QDir::toNativeSeparators(written.absolutePath())),
                writeFailure};
        showBanner(savedTitle, QStringLiteral("%1 was saved.").arg(written.fileName()),
                   AppShell::Tone::Success);
        co_return;
    } catch (const ExportFailure& caught) {
        failure = caught;
    } catch (...) {
        // Any other escaping exception, such as one from record.outcomes that is not an AppError,
        // gets a generic sentence.
        failure = ExportFailure{QStringLiteral("Something went wrong while exporting."),
                                describeException(std::current_exception())};
    }
    // failure always holds a value here, since only the catch clauses lead to this line.
    debugPrint(QStringLiteral("Export of batch %1 failed: %2").arg(batchId).arg(failure->detail));
    showBanner(failedTitle, failure->plain, AppShell::Tone::Failure);
}

} // namespace BatchExport
