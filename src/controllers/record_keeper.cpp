#include "controllers/record_keeper.h"

#include "core/debug_output.h"
#include "core/errors.h"
#include "core/settings.h"
#include "platform/app_data_folder.h"
#include "platform/facilities.h"
#include "record/batch_record.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPointer>

#include <utility>

namespace {

// How many writes go to the writer at a time: enough that a long backlog is written quickly,
// few enough that the interface learns of progress often.
constexpr int writesPerRound = 256;

// How long the end of the run waits for the writes that are still queued.
constexpr std::chrono::seconds writesAtExit{5};

// A batch's start, resumption, end and closing are kept beyond the bound: there are few of
// them, and without its start every later write of the batch would fail and hold up the record
// for the rest of the run.
bool mayBeDropped(RecordWrite::Kind kind) {
    return kind == RecordWrite::Kind::Arrival || kind == RecordWrite::Kind::Outcome ||
           kind == RecordWrite::Kind::Event;
}

} // namespace

RecordKeeper::RecordKeeper(QObject* parent)
    : RecordKeeper(Options{}, parent) {}

RecordKeeper::RecordKeeper(Options options, QObject* parent)
    : ControllerBase(parent)
    , m_options(options)
    , m_openFailure(QStringLiteral("The batch record has not been opened.")) {
    m_thread.setObjectName(QStringLiteral("batch record"));
    m_thread.start();
    m_writerContext = new QObject;
    m_writerContext->moveToThread(&m_thread);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &RecordKeeper::writeNext);
}

RecordKeeper::~RecordKeeper() {
    if (!waitUntilWritten(writesAtExit) && !m_queue.empty())
        debugPrint(QStringLiteral("The batch record is missing %1 writes at the end of the run: %2")
                       .arg(m_queue.size())
                       .arg(failure()));
    // The writer goes on its own thread, where it was made and used.
    RecordWriter* writer = m_writer.release();
    QObject* context = m_writerContext;
    QMetaObject::invokeMethod(context, [writer, context] {
        delete writer;
        delete context;
        QThread::currentThread()->quit();
    });
    if (!m_thread.wait(QDeadlineTimer(writesAtExit))) {
        // Still waiting for another program's lock: the process ends without it.
        debugPrint(QStringLiteral("The batch record's thread did not stop in time."));
        m_thread.terminate();
        m_thread.wait();
    }
}

void RecordKeeper::openAtStartUp() {
    // A run without an application-data folder has nowhere to keep the record.
    if (!Facilities::hasAppDataFolder())
        return;
    QString folder;
    try {
        folder = Facilities::appDataFolder().path();
    } catch (...) {
        noteFailure(describeException(std::current_exception()));
        m_openFailure = failure();
        return;
    }
    openWriter(folder, true);
}

void RecordKeeper::open(const QString& folder) {
    openWriter(folder, false);
}

void RecordKeeper::openWriter(const QString& folder, bool atStartUp) {
    m_folder = folder;
    m_reader.reset();
    std::optional<RecordWriter::Tidying> tidying;
    if (atStartUp) {
        const DeploymentSettings& settings = deploymentSettings();
        tidying =
            RecordWriter::Tidying{QDateTime::currentDateTimeUtc().addDays(-settings.recordKeepDays),
                                  settings.recordMaxPictureBytes};
    }
    // Opening is quick next to showing the window, and everything after it needs it: done
    // on the writer's thread, waited for here.
    RecordWriter::Opened opened;
    RecordWriter* writer = nullptr;
    QMetaObject::invokeMethod(
        m_writerContext,
        [&] {
            writer = new RecordWriter;
            opened = writer->open(folder, tidying, atStartUp);
        },
        Qt::BlockingQueuedConnection);
    m_writer.reset(writer);
    m_open = opened.failure.isEmpty();
    m_openFailure = opened.failure;
    m_interrupted = opened.interrupted;
    if (!m_open)
        debugPrint(QStringLiteral("The batch record is not kept: ") + opened.failure);
    notifyChanged();
    writeNext();
}

// A record that could not be opened is tried again, on the writer's thread, while writes wait
// for it.
void RecordKeeper::reopen() {
    if (m_reopening)
        return;
    m_reopening = true;
    m_retry.stop();
    auto* writer = new RecordWriter;
    QPointer<RecordKeeper> self(this);
    QMetaObject::invokeMethod(m_writerContext, [writer, folder = m_folder, self] {
        const RecordWriter::Opened opened = writer->open(folder, std::nullopt, false);
        QMetaObject::invokeMethod(self.data(), [self, writer, opened] {
            if (!self) {
                // The keeper went while the record was opened: the writer goes on its thread.
                return;
            }
            self->m_reopening = false;
            if (!opened.failure.isEmpty()) {
                // Deleted on its own thread, where its connection lives.
                QMetaObject::invokeMethod(self->m_writerContext, [writer] { delete writer; });
                self->m_openFailure = opened.failure;
                self->m_retry.start(self->m_options.retryInterval);
                return;
            }
            RecordWriter* old = self->m_writer.release();
            QMetaObject::invokeMethod(self->m_writerContext, [old] { delete old; });
            self->m_writer.reset(writer);
            self->m_open = true;
            self->m_openFailure.clear();
            self->m_reader.reset();
            debugPrint(QStringLiteral("The batch record is open again."));
            self->notifyChanged();
            self->writeNext();
        });
    });
}

bool RecordKeeper::isKept() const {
    return m_open && m_writeFailure.isEmpty();
}

QString RecordKeeper::failure() const {
    if (!m_open)
        return m_openFailure;
    return m_writeFailure;
}

void RecordKeeper::noteFailure(const QString& reason) {
    // One line when the record stops taking writes; the tries after it say nothing new.
    if (m_writeFailure.isEmpty())
        debugPrint(QStringLiteral("The batch record is not kept: ") + reason);
    m_writeFailure = reason;
}

RecordKeeper::Handle RecordKeeper::startBatch(const QString& folder, const ModelSelection& model) {
    RecordWrite write;
    write.kind = RecordWrite::Kind::StartBatch;
    write.handle = m_nextHandle++;
    write.folder = folder;
    write.model = model;
    write.at = QDateTime::currentDateTimeUtc();
    enqueue(std::move(write));
    return m_nextHandle - 1;
}

RecordKeeper::Handle RecordKeeper::resumeBatch(qint64 batchId) {
    RecordWrite write;
    write.kind = RecordWrite::Kind::ResumeBatch;
    write.handle = m_nextHandle++;
    write.batchId = batchId;
    m_batchIds.insert(write.handle, batchId);
    enqueue(std::move(write));
    return m_nextHandle - 1;
}

void RecordKeeper::recordArrival(Handle batch, const RecordedOutcome& arrival) {
    RecordWrite write;
    write.kind = RecordWrite::Kind::Arrival;
    write.handle = batch;
    write.outcome = arrival;
    enqueue(std::move(write));
}

void RecordKeeper::recordOutcome(Handle batch, const RecordedOutcome& outcome) {
    RecordWrite write;
    write.kind = RecordWrite::Kind::Outcome;
    write.handle = batch;
    write.outcome = outcome;
    enqueue(std::move(write));
}

void RecordKeeper::recordEvent(Handle batch, const QString& kind, const QString& detail) {
    RecordWrite write;
    write.kind = RecordWrite::Kind::Event;
    write.handle = batch;
    write.eventKind = kind;
    write.detail = detail;
    write.at = QDateTime::currentDateTimeUtc();
    enqueue(std::move(write));
}

void RecordKeeper::endBatch(Handle batch) {
    RecordWrite write;
    write.kind = RecordWrite::Kind::EndBatch;
    write.handle = batch;
    write.at = QDateTime::currentDateTimeUtc();
    enqueue(std::move(write));
}

void RecordKeeper::closePending(qint64 batchId, const QString& reason) {
    RecordWrite write;
    write.kind = RecordWrite::Kind::ClosePending;
    write.batchId = batchId;
    write.detail = reason;
    write.at = QDateTime::currentDateTimeUtc();
    enqueue(std::move(write));
}

void RecordKeeper::enqueue(RecordWrite write) {
    if (static_cast<int>(m_queue.size()) >= m_options.maxUnwritten && mayBeDropped(write.kind)) {
        // An arrival without its row is made again by its outcome; an outcome is lost for good.
        if (write.kind == RecordWrite::Kind::Outcome)
            ++m_droppedOutcomes;
        if (!m_dropping) {
            m_dropping = true;
            debugPrint(QStringLiteral("The batch record has %1 writes waiting; later ones are "
                                      "not kept until it is written again.")
                           .arg(m_queue.size()));
        }
        notifyChanged();
        return;
    }
    QByteArray& picture = write.outcome.picture;
    if (!picture.isEmpty()) {
        if (m_queuedPictureBytes + picture.size() > m_options.maxUnwrittenPictureBytes) {
            debugPrint(QStringLiteral("The batch record lets a picture go: too many wait to be "
                                      "written."));
            picture.clear();
        } else {
            m_queuedPictureBytes += picture.size();
        }
    }
    if (write.kind == RecordWrite::Kind::Outcome)
        ++m_unwrittenOutcomes;
    m_queue.push_back(std::move(write));
    // "Try at the next write": a failed record is tried again as soon as there is more.
    writeNext();
}

void RecordKeeper::writeNext() {
    if (!m_open && !m_folder.isEmpty() && !m_queue.empty()) {
        reopen();
        return;
    }
    if (m_inFlight > 0 || m_queue.empty() || !m_open || !m_writer)
        return;
    m_retry.stop();
    const int count = std::min<int>(writesPerRound, static_cast<int>(m_queue.size()));
    QList<RecordWrite> writes;
    writes.reserve(count);
    for (int i = 0; i < count; ++i)
        writes.append(m_queue[static_cast<std::size_t>(i)]);
    m_inFlight = count;
    RecordWriter* writer = m_writer.get();
    QPointer<RecordKeeper> self(this);
    QMetaObject::invokeMethod(m_writerContext, [writer, writes = std::move(writes), self] {
        const RecordWriteResult result = writer->write(writes);
        QMetaObject::invokeMethod(self.data(), [self, result] {
            if (self)
                self->written(result);
        });
    });
}

void RecordKeeper::written(const RecordWriteResult& result) {
    for (int i = 0; i < result.written && !m_queue.empty(); ++i) {
        m_queuedPictureBytes -= m_queue.front().outcome.picture.size();
        if (m_queue.front().kind == RecordWrite::Kind::Outcome)
            --m_unwrittenOutcomes;
        m_queue.pop_front();
    }
    m_inFlight = 0;
    for (auto it = result.batchIds.constBegin(); it != result.batchIds.constEnd(); ++it)
        m_batchIds.insert(it.key(), it.value());
    const bool wasKept = isKept();
    if (result.failure.isEmpty()) {
        if (!m_writeFailure.isEmpty())
            debugPrint(QStringLiteral("The batch record is kept again; %1 writes waited.")
                           .arg(result.written));
        m_writeFailure.clear();
        writeNext();
    } else {
        noteFailure(result.failure);
        m_retry.start(m_options.retryInterval);
    }
    if (wasKept != isKept() || !result.failure.isEmpty() || result.written > 0)
        notifyChanged();
}

bool RecordKeeper::waitUntilWritten(std::chrono::milliseconds limit) {
    // Without an application object there is no event loop to hear the writer's answers.
    if (!QCoreApplication::instance())
        return m_queue.empty();
    const QDeadlineTimer deadline(limit);
    writeNext();
    while (m_inFlight > 0 && !deadline.hasExpired()) {
        // Only the writer's answer is awaited: the interface's own events wait meanwhile.
        QEventLoop loop;
        QTimer::singleShot(std::min<qint64>(deadline.remainingTime(), 50), &loop,
                           &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return m_queue.empty();
}

std::optional<RecordedOutcome> RecordKeeper::unwrittenOutcome(Handle batch,
                                                              qint64 finalOrder) const {
    for (const RecordWrite& write : m_queue) {
        if (write.kind == RecordWrite::Kind::Outcome && write.handle == batch &&
            write.outcome.finalOrder == finalOrder)
            return write.outcome;
    }
    return std::nullopt;
}

QHash<QString, FileStamp> RecordKeeper::unwrittenStamps(Handle batch) const {
    QHash<QString, FileStamp> stamps;
    for (const RecordWrite& write : m_queue) {
        const bool photo =
            write.kind == RecordWrite::Kind::Arrival || write.kind == RecordWrite::Kind::Outcome;
        if (photo && write.handle == batch)
            stamps.insert(write.outcome.relativePath, write.outcome.file);
    }
    return stamps;
}

std::optional<QString> RecordKeeper::unwrittenWithContent(Handle batch, qint64 size,
                                                          const QByteArray& sha256) const {
    for (const RecordWrite& write : m_queue) {
        const RecordedOutcome& outcome = write.outcome;
        if (write.kind == RecordWrite::Kind::Outcome && write.handle == batch &&
            outcome.countsAsAnalysed() && outcome.file.size == size && outcome.sha256 == sha256)
            return outcome.relativePath;
    }
    return std::nullopt;
}

BatchRecord* RecordKeeper::store() {
    if (!m_open)
        return nullptr;
    if (!m_reader || !m_reader->isKept()) {
        m_reader = std::make_unique<BatchRecord>(m_folder, BatchRecord::Access::Reader);
        try {
            m_reader->open();
        } catch (const AppError& error) {
            debugPrint(QStringLiteral("The batch record cannot be read: ") + error.description());
            return nullptr;
        }
    }
    return m_reader.get();
}

std::optional<RecordedOutcome> RecordKeeper::outcome(qint64 outcomeId) {
    BatchRecord* record = store();
    if (!record)
        return std::nullopt;
    try {
        return record->outcome(outcomeId);
    } catch (const AppError&) {
        return std::nullopt;
    }
}
