#include "controllers/record_keeper.h"

#include "core/debug_output.h"
#include "core/errors.h"
#include "core/settings.h"
#include "platform/app_data_folder.h"
#include "platform/facilities.h"
#include "record/batch_record.h"

RecordKeeper::RecordKeeper(QObject* parent)
    : ControllerBase(parent)
    , m_failure(QStringLiteral("The batch record has not been opened.")) {}

RecordKeeper::~RecordKeeper() = default;

void RecordKeeper::openAtStartUp() {
    // A run without an application-data folder has nowhere to keep the record.
    if (!Facilities::hasAppDataFolder())
        return;
    QString folder;
    try {
        folder = Facilities::appDataFolder().path();
    } catch (...) {
        failed(describeException(std::current_exception()));
        return;
    }
    open(folder);
    if (!isKept())
        return;
    const DeploymentSettings& settings = deploymentSettings();
    try {
        m_record->tidy(QDateTime::currentDateTimeUtc().addDays(-settings.recordKeepDays),
                       settings.recordMaxPictureBytes);
    } catch (const AppError& error) {
        failed(error.description());
    }
}

void RecordKeeper::open(const QString& folder) {
    m_folder = folder;
    m_record = std::make_unique<BatchRecord>(folder);
    tryOpen();
}

bool RecordKeeper::tryOpen() {
    try {
        m_record->open();
    } catch (const AppError& error) {
        failed(error.description());
        return false;
    }
    m_failure.clear();
    notifyChanged();
    return true;
}

void RecordKeeper::failed(const QString& reason) {
    m_failure = reason;
    debugPrint(QStringLiteral("The batch record is not kept: ") + reason);
    notifyChanged();
}

bool RecordKeeper::isKept() const {
    return m_record && m_record->isKept();
}

QString RecordKeeper::failure() const {
    return isKept() ? QString() : m_failure;
}

BatchRecord* RecordKeeper::store() {
    return isKept() ? m_record.get() : nullptr;
}

template <typename Call>
auto RecordKeeper::kept(Call&& call, decltype(call()) otherwise) -> decltype(call()) {
    if (!isKept())
        return otherwise;
    try {
        return call();
    } catch (const AppError& error) {
        failed(error.description());
        return otherwise;
    }
}

qint64 RecordKeeper::startBatch(const QString& folder, const ModelSelection& model) {
    // Never opened (a run without an application-data folder, or a test): nothing to try.
    if (!m_record || (!m_record->isKept() && !tryOpen()))
        return 0;
    return kept([&] { return m_record->startBatch(folder, model); }, qint64(0));
}

qint64 RecordKeeper::recordOutcome(qint64 batchId, const RecordedOutcome& outcome) {
    if (batchId == 0)
        return 0;
    return kept([&] { return m_record->recordOutcome(batchId, outcome); }, qint64(0));
}

void RecordKeeper::endBatch(qint64 batchId) {
    if (batchId == 0)
        return;
    kept(
        [&] {
            m_record->endBatch(batchId);
            return true;
        },
        false);
}

std::optional<RecordedOutcome> RecordKeeper::outcome(qint64 outcomeId) {
    return kept([&] { return m_record->outcome(outcomeId); }, std::optional<RecordedOutcome>());
}
