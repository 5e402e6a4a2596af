/*
 * Tests the batch export by recording batches into a BatchRecord in a temporary folder, scripting
 * the save dialog through Facilities, and running exportBatch through runTask. The written files
 * are then checked from outside the app: CSV through Python's strict csv module, PDF through
 * poppler's pdfinfo and pdftotext. The banners the RecordingAppShell collected and the captured
 * debug messages are checked too. init gives each test a fresh folder, record, picker and shell,
 * and cleanup takes them down again.
 */
#include "controllers/batch_export.h"
#include "core/debug_output.h"
#include "core/native_path.h"
#include "platform/facilities.h"
#include "record/batch_csv.h"
#include "record/batch_record.h"
#include "support/awkward_file_names.h"
#include "support/recording_app_shell.h"
#include "support/run_task.h"
#include "support/scripted_save_file_picker.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using BatchExport::Format;

namespace {

// The 13 column names, in the same order as the fields that expectedRow builds.
const QString csvHeader = QStringLiteral(
    "time,folder,photo,category,part,ml_model,model,outcome,reason,species,detected,good,bad");
// A fixed start in UTC, so every recorded time and every expected timestamp can be computed.
const QDateTime batchStart(QDate(2024, 5, 31), QTime(9, 15), Qt::UTC);

// Every batch here uses this selection, and its four parts fill the category, part, ml_model and
// model columns of each row.
ModelSelection sardine() {
    return {QStringLiteral("Fish"), QStringLiteral("body"), QStringLiteral("FISH"),
            QStringLiteral("sardine")};
}

// A small annotated picture as the service would send it: a PNG with boxes drawn on it.
QByteArray pngPicture(int width, int height, int seed) {
    // The hue is seed * 47 taken modulo 360, so different seeds give different backgrounds; seed
    // 3, for example, gives hue 141.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((seed * 47) % 360, 60, 230));
    QPainter painter(&image);
    painter.setPen(QPen(QColor(0x2E, 0x7D, 0x32), 3));
    painter.drawRect(width / 8, height / 6, width / 3, height / 3);
    painter.setPen(QPen(QColor(0xC6, 0x28, 0x28), 3));
    painter.drawRect(width / 2, height / 2, width / 3, height / 3);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The detected count is the sum of good and bad: 7 and 2 give 9.
RecordedOutcome analysedOutcome(const QString& path, qint64 good, qint64 bad) {
    RecordedOutcome outcome;
    outcome.kind = QLatin1String(RecordedKind::analysed);
    outcome.relativePath = path;
    outcome.species = QStringLiteral("sardine");
    outcome.detected = good + bad;
    outcome.good = good;
    outcome.bad = bad;
    return outcome;
}

// No counts are set, so a refused outcome leaves the detected, good and bad columns empty.
RecordedOutcome failedOutcome(const QString& path, const QString& reason) {
    RecordedOutcome outcome;
    outcome.kind = QStringLiteral("refused");
    outcome.relativePath = path;
    outcome.reason = reason;
    return outcome;
}

// An absent count becomes an empty field, as the CSV is expected to write it.
QString count(const std::optional<qint64>& value) {
    return value ? QString::number(*value) : QString();
}

// The row the table should hold for an outcome, as text.
QStringList expectedRow(const QString& folder, const RecordedOutcome& outcome,
                        const QString& shownPath) {
    // The time is in UTC with milliseconds. The model columns are fixed to sardine() because every
    // batch in these tests starts with it.
    return {outcome.recordedAt.toUTC().toString(Qt::ISODateWithMs),
            folder,
            shownPath,
            QStringLiteral("Fish"),
            QStringLiteral("body"),
            QStringLiteral("FISH"),
            QStringLiteral("sardine"),
            outcome.kind,
            outcome.reason,
            outcome.species,
            count(outcome.detected),
            count(outcome.good),
            count(outcome.bad)};
}

// The rows hold only the text of each field. A non-empty failure means Python was missing or
// rejected the file, and the rows are then empty.
struct ParsedCsv {
    QList<QStringList> rows;
    // Whether Python's csv writer, with CRLF line ends, writes exactly these bytes again.
    bool sameAsPython = false;
    QString failure;
};

// Reads the file with Python's csv module, strictly, as UTF-8.
ParsedCsv parseWithPython(const QString& path) {
    // Reading the file raises an error on bytes that are not UTF-8, and strict mode raises one on
    // bad quoting; either error gives a non-zero exit. The rows are then written again with CRLF
    // ends, and the new text is compared with the file, so the file's quoting must match what
    // Python writes.
    static const QString script =
        QStringLiteral("import csv, io, json, sys\n"
                       "text = open(sys.argv[1], 'rb').read().decode('utf-8')\n"
                       "rows = list(csv.reader(io.StringIO(text, newline=''), strict=True))\n"
                       "again = io.StringIO(newline='')\n"
                       "csv.writer(again, lineterminator='\\r\\n').writerows(rows)\n"
                       "print(json.dumps({'rows': rows, 'same': again.getvalue() == text}))\n");
    ParsedCsv parsed;
    // A missing python3 is reported as a failure, so the tests that use it fail rather than pass
    // unchecked.
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        parsed.failure = QStringLiteral("python3 is not installed");
        return parsed;
    }
    QProcess process;
    process.start(python, {QStringLiteral("-c"), script, path});
    // The wait has no timeout, and on failure Python's error text from stderr becomes the failure
    // message.
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        parsed.failure = QString::fromUtf8(process.readAllStandardError());
        return parsed;
    }
    const QJsonObject result = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    for (const QJsonValue row : result.value(QStringLiteral("rows")).toArray()) {
        QStringList fields;
        for (const QJsonValue value : row.toArray())
            fields.append(value.toString());
        parsed.rows.append(fields);
    }
    parsed.sameAsPython = result.value(QStringLiteral("same")).toBool();
    return parsed;
}

// Runs a poppler tool on the file and hands back what it printed.
QString poppler(const QString& tool, const QStringList& arguments) {
    // Gives back an empty string when the tool is missing or fails, so the page count becomes -1
    // and every text check fails.
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty())
        return {};
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

int pdfPageCount(const QString& path) {
    // Matches the line of pdfinfo's output that holds the page count.
    static const QRegularExpression pages(QStringLiteral("^Pages:\\s+(\\d+)$"),
                                          QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = pages.match(poppler(QStringLiteral("pdfinfo"), {path}));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

QString pdfText(const QString& path) {
    // The -layout option keeps a label and its value on one line, which the totals check needs,
    // and "-" sends the text to standard output.
    return poppler(QStringLiteral("pdftotext"),
                   {QStringLiteral("-layout"), path, QStringLiteral("-")});
}

// One decimal place: 3 bad out of 30 gives "10.0%". With no items at all it gives a dash instead
// of dividing by zero.
QString percent(qint64 part, qint64 whole) {
    return whole > 0 ? QString::number(100.0 * double(part) / double(whole), 'f', 1) + u'%'
                     : QStringLiteral("–");
}

} // namespace

// Each test runs against its own temporary folder, in which the record and the out folder live.
class TestBatchExport : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<BatchRecord> m_record;
    std::unique_ptr<RecordingAppShell> m_shell;
    // Not owned, since Facilities holds the picker. It is kept to script the dialog's answers and
    // read what the dialog was asked.
    ScriptedSaveFilePicker* m_picker = nullptr;

    QString outputFolder() const { return m_dir->filePath(QStringLiteral("out")); }
    QString output(const QString& name) const { return QDir(outputFolder()).filePath(name); }
    QStringList outputEntries() const {
        // Hidden and system entries are listed too, so a leftover temporary file would show up.
        return QDir(outputFolder())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    qint64 startBatch(const QString& folder) {
        return m_record->startBatch(folder, sardine(), batchStart);
    }

    // Records the outcome `seconds` after the batch's start.
    RecordedOutcome record(qint64 batch, RecordedOutcome outcome, int seconds) {
        // Adds seconds * 7 modulo 1000 milliseconds, so times also differ in their milliseconds:
        // 10 seconds gives 09:15:10.070.
        outcome.recordedAt = batchStart.addSecs(seconds).addMSecs(seconds * 7 % 1000);
        m_record->recordOutcome(batch, outcome);
        return outcome;
    }

    void exportAs(qint64 batch, Format format) {
        BatchRecord& kept = *m_record;
        // The checks run right after this call, so they rely on runTask having finished the export
        // by then.
        runTask(BatchExport::exportBatch(kept, batch, format));
    }

    // The one green banner that names the file.
    void expectSaved(const QString& fileName) {
        // Exactly one banner is expected, with the success tone, and its message names only the
        // file, not the whole path.
        QCOMPARE(m_shell->banners.size(), 1);
        QCOMPARE(m_shell->banners[0].tone, AppShell::Tone::Success);
        QCOMPARE(m_shell->banners[0].title, BatchExport::savedTitle);
        QCOMPARE(m_shell->banners[0].message, fileName + QStringLiteral(" was saved."));
    }

private Q_SLOTS:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QVERIFY(QDir().mkpath(outputFolder()));
        m_record = std::make_unique<BatchRecord>(m_dir->filePath(QStringLiteral("record")));
        m_record->open();
        auto picker = std::make_unique<ScriptedSaveFilePicker>();
        m_picker = picker.get();
        // The picker moves into Facilities, and m_picker keeps only a pointer to it.
        Facilities::setSaveFilePicker(std::move(picker));
        m_shell = std::make_unique<RecordingAppShell>();
    }

    void cleanup() {
        // Facilities is cleared first, which frees the picker, and the pointer to it is cleared
        // next. The record goes before the folder it lives in.
        Facilities::clear();
        m_picker = nullptr;
        m_shell.reset();
        m_record.reset();
        m_dir.reset();
    }

    // Every field comes back exactly through a strict CSV reader, whatever characters the
    // names, reasons and folder hold: commas, quotes, line breaks, a leading "=", letters
    // beyond ASCII. Names that are not UTF-8 come out as the screens show them.
    void csvKeepsEveryField_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        // Here the stored and the shown text are the same; only the test for names that are not
        // UTF-8 makes them differ.
        const auto add = [](const char* row, const QString& text) {
            QTest::newRow(row) << text << text;
        };
        add("plain", QStringLiteral("photo.jpg"));
        add("comma", QStringLiteral("left,right.jpg"));
        add("double quotes", QStringLiteral("say \"cheese\".jpg"));
        add("a lone double quote", QStringLiteral("\""));
        add("line feed", QStringLiteral("two\nlines.jpg"));
        add("carriage return", QStringLiteral("two\rlines.jpg"));
        add("CR LF and a comma", QStringLiteral("a\r\nb,c.jpg"));
        add("leading equals", QStringLiteral("=1+1.jpg"));
        add("leading at, plus and minus", QStringLiteral("@sum -1 +2.jpg"));
        add("beyond ASCII", QStringLiteral(u"Ærø ñ 日本.jpg"));
        add("spaces at both ends", QStringLiteral("  spaced out .jpg  "));
        add("semicolons and tabs", QStringLiteral("a;b\tc.jpg"));
    }

    void csvKeepsEveryField() {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        // The folder holds the same awkward text, so the folder column is checked as well.
        const QString folder = QStringLiteral("/photos/") + stored;
        const qint64 batch = startBatch(folder);
        RecordedOutcome pictured = analysedOutcome(stored, 7, 2);
        // The species column carries the awkward text too.
        pictured.species = stored;
        pictured.picture = pngPicture(64, 48, 1);
        // A failure whose reason is the awkward text, and an analysed photo with a picture, which
        // must not add any field to its row.
        const QList<RecordedOutcome> kept = {
            record(batch, pictured, 1),
            record(batch, failedOutcome(QStringLiteral("sub/") + stored, stored), 2),
        };
        m_picker->chooseNext(output(QStringLiteral("batch.csv")));
        exportAs(batch, Format::Csv);
        expectSaved(QStringLiteral("batch.csv"));

        QFile file(output(QStringLiteral("batch.csv")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // No byte-order mark; the header row first, ended by CRLF; the last row ended too.
        QVERIFY(bytes.startsWith(csvHeader.toUtf8() + "\r\n"));
        QVERIFY(bytes.endsWith("\r\n"));

        const ParsedCsv parsed = parseWithPython(file.fileName());
        QVERIFY2(parsed.failure.isEmpty(), qPrintable(parsed.failure));
        // The file's quoting must be exactly what Python's writer would produce.
        QVERIFY(parsed.sameAsPython);
        // The header and one row for each of the two outcomes.
        QCOMPARE(parsed.rows.size(), 3);
        QCOMPARE(parsed.rows[0], csvHeader.split(u','));
        const QString shownFolder = QStringLiteral("/photos/") + shown;
        QCOMPARE(parsed.rows[1], expectedRow(shownFolder, kept[0], shown));
        QStringList failedRow = expectedRow(shownFolder, kept[1], QStringLiteral("sub/") + shown);
        QCOMPARE(parsed.rows[2], failedRow);
    }

    // A path whose bytes are not UTF-8 (kept with each such byte as a lone surrogate) is written
    // as the screens show it, and the file stays UTF-8.
    void csvShowsNamesThatAreNotUtf8AsTheScreensDo_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        for (const AwkwardName& name : awkwardNames())
            QTest::newRow(name.row) << name.bytes << name.readable;
    }

    void csvShowsNamesThatAreNotUtf8AsTheScreensDo() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        // The summary is built by hand and passed straight to batchCsv, without the record or the
        // save dialog, so the paths from NativePath::fromBytes reach the writer unchanged.
        BatchSummary batch;
        batch.id = 3;
        batch.startedAt = batchStart;
        batch.folder = NativePath::fromBytes("/photos/" + bytes);
        batch.model = sardine();
        RecordedOutcome outcome = analysedOutcome(NativePath::fromBytes(bytes), 2, 1);
        outcome.recordedAt = batchStart.addSecs(1);
        const QString path = output(QStringLiteral("names.csv"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(batchCsv(batch, {outcome}));
        file.close();
        const ParsedCsv parsed = parseWithPython(path);
        QVERIFY2(parsed.failure.isEmpty(), qPrintable(parsed.failure));
        // The header and the single outcome.
        QCOMPARE(parsed.rows.size(), 2);
        QCOMPARE(parsed.rows[1], expectedRow(QStringLiteral("/photos/") + shown, outcome, shown));
    }

    // Rows run oldest first, whatever order the outcomes were recorded in; counts an outcome
    // does not have are empty, and nothing else of the batch leaks in.
    void csvRowsRunOldestFirst() {
        // A row recorded for another batch, which must not appear in this export.
        const qint64 other = startBatch(QStringLiteral("/photos/other"));
        record(other, analysedOutcome(QStringLiteral("other.jpg"), 1, 1), 0);
        const qint64 batch = startBatch(QStringLiteral("/photos/day"));
        RecordedOutcome nothing;
        nothing.kind = QLatin1String(RecordedKind::nothingDetected);
        nothing.relativePath = QStringLiteral("empty tray.jpg");
        // Recorded at 30, 10 and 20 seconds, out of time order, so the rows are expected at 10, 20
        // and 30 seconds.
        const RecordedOutcome late =
            record(batch, analysedOutcome(QStringLiteral("c.jpg"), 3, 0), 30);
        const RecordedOutcome early = record(batch, nothing, 10);
        const RecordedOutcome middle =
            record(batch, failedOutcome(QStringLiteral("b.jpg"), QStringLiteral("Refused.")), 20);

        m_picker->chooseNext(output(QStringLiteral("day.csv")));
        exportAs(batch, Format::Csv);
        expectSaved(QStringLiteral("day.csv"));
        const ParsedCsv parsed = parseWithPython(output(QStringLiteral("day.csv")));
        QVERIFY2(parsed.failure.isEmpty(), qPrintable(parsed.failure));
        const QString folder = QStringLiteral("/photos/day");
        QCOMPARE(parsed.rows.size(), 4);
        QCOMPARE(parsed.rows[1], expectedRow(folder, early, early.relativePath));
        // The last three fields are detected, good and bad, and an outcome with nothing detected
        // sets none of them.
        QCOMPARE(parsed.rows[1].mid(10), QStringList({QString(), QString(), QString()}));
        QCOMPARE(parsed.rows[2], expectedRow(folder, middle, middle.relativePath));
        QCOMPARE(parsed.rows[3], expectedRow(folder, late, late.relativePath));
        // 10 seconds after the start plus 10 * 7 = 70 milliseconds.
        QCOMPARE(parsed.rows[1][0], QStringLiteral("2024-05-31T09:15:10.070Z"));
    }

    // The dialog is offered a name with the batch's number and day, and the format's filter;
    // a file that was there is replaced whole.
    void theDialogIsOfferedANameAndTheFileIsReplaced_data() {
        QTest::addColumn<Format>("format");
        QTest::addColumn<QString>("extension");
        QTest::newRow("CSV") << Format::Csv << QStringLiteral("csv");
        QTest::newRow("PDF") << Format::Pdf << QStringLiteral("pdf");
    }

    void theDialogIsOfferedANameAndTheFileIsReplaced() {
        QFETCH(Format, format);
        QFETCH(QString, extension);
        const qint64 batch = startBatch(QStringLiteral("/photos"));
        record(batch, analysedOutcome(QStringLiteral("a.jpg"), 2, 1), 5);
        // The target already holds 512 KiB, far more than the export writes, so any old bytes left
        // at the end would show.
        const QString target = output(QStringLiteral("existing.") + extension);
        {
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(QByteArray(512 * 1024, 'x'));
        }
        m_picker->chooseNext(target);
        exportAs(batch, format);
        expectSaved(QStringLiteral("existing.") + extension);
        QCOMPARE(m_picker->askCount(), 1);
        // The suggested name uses the batch's id and the start day in local time, so on the test
        // machine the day follows its time zone.
        QCOMPARE(m_picker->lastSuggestedName(),
                 QStringLiteral("batch-%1-%2.%3")
                     .arg(QString::number(batch),
                          batchStart.toLocalTime().toString(QStringLiteral("yyyy-MM-dd")),
                          extension));
        // The filter must name the pattern for the extension, such as "(*.csv)".
        QVERIFY(m_picker->lastFilter().contains(QStringLiteral("(*.") + extension +
                                                QStringLiteral(")")));
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(!bytes.contains(QByteArray(64, 'x')));
        QVERIFY(bytes.startsWith(format == Format::Csv ? QByteArray("time,") : QByteArray("%PDF")));
        // Only the chosen file is left in the folder, with no temporary or extra file beside it.
        QCOMPARE(outputEntries(), QStringList{QStringLiteral("existing.") + extension});
    }

    // The report has a first page of totals and one page for every six photos after it; its
    // text can be found, and it names each photo and the reason of each failure.
    void reportHasItsTotalsAndPages_data() {
        QTest::addColumn<int>("photos");
        QTest::addColumn<int>("pages");
        // The expected count is one totals page plus photos divided by six, rounded up: 7 photos
        // give 1 + 2 = 3 pages, and 19 give 1 + 4 = 5.
        QTest::newRow("no photos") << 0 << 1;
        QTest::newRow("one photo") << 1 << 2;
        QTest::newRow("a full page") << 6 << 2;
        QTest::newRow("one more than a full page") << 7 << 3;
        QTest::newRow("three pages and one") << 19 << 5;
    }

    void reportHasItsTotalsAndPages() {
        QFETCH(int, photos);
        QFETCH(int, pages);
        const qint64 batch = startBatch(QStringLiteral("/srv/camera/line 2"));
        qint64 analysed = 0, failed = 0, items = 0, good = 0, bad = 0;
        QStringList names;
        QStringList reasons;
        for (int i = 0; i < photos; ++i) {
            const QString name = QStringLiteral("tray-%1.jpg").arg(i + 1, 2, 10, QLatin1Char('0'));
            names.append(name);
            // Every fourth photo is refused, at i = 3, 7, 11 and so on, so 19 photos give 4
            // refused and 15 analysed.
            if (i % 4 == 3) {
                const QString reason = QStringLiteral("Refused as unreadable %1.").arg(i + 1);
                reasons.append(reason);
                record(batch, failedOutcome(name, reason), i);
                ++failed;
                continue;
            }
            // Good counts grow with i and bad ones cycle 0, 1, 2, so the totals and the bad share
            // differ between rows.
            RecordedOutcome outcome = analysedOutcome(name, 10 + i, i % 3);
            // Landscape and portrait pictures, and one analysed photo without a picture.
            if (i % 5 != 2)
                outcome.picture = i % 2 ? pngPicture(300, 420, i) : pngPicture(640, 400, i);
            record(batch, outcome, i);
            ++analysed;
            // Safe to read, because analysedOutcome always sets the three counts.
            items += *outcome.detected;
            good += *outcome.good;
            bad += *outcome.bad;
        }
        // The batch is closed an hour after its start.
        m_record->endBatch(batch, batchStart.addSecs(3600));

        m_picker->chooseNext(output(QStringLiteral("report.pdf")));
        exportAs(batch, Format::Pdf);
        expectSaved(QStringLiteral("report.pdf"));
        const QString path = output(QStringLiteral("report.pdf"));
        QCOMPARE(pdfPageCount(path), pages);

        const QString text = pdfText(path);
        QVERIFY2(text.contains(QStringLiteral("Batch report")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("/srv/camera/line 2")));
        QVERIFY(text.contains(QStringLiteral("Sardine (Fish, body, FISH)")));
        const QList<std::pair<QString, QString>> totals = {
            {QStringLiteral("Photos analysed"), QString::number(analysed)},
            {QStringLiteral("Not analysed"), QString::number(failed)},
            {QStringLiteral("Items"), QString::number(items)},
            {QStringLiteral("Good"), QString::number(good)},
            {QStringLiteral("Bad"), QString::number(bad)},
            {QStringLiteral("Bad share"), percent(bad, good + bad)},
        };
        // After pdftotext, each label must stand alone on a line with its value, with only space
        // between them.
        for (const auto& [label, value] : totals) {
            const QRegularExpression row(
                QStringLiteral("^\\s*%1\\s+%2\\s*$")
                    .arg(QRegularExpression::escape(label), QRegularExpression::escape(value)),
                QRegularExpression::MultilineOption);
            QVERIFY2(row.match(text).hasMatch(), qPrintable(label + u' ' + value));
        }
        // Each page must carry "Page n of N" with the right total.
        for (int page = 1; page <= pages; ++page)
            QVERIFY(text.contains(QStringLiteral("Page %1 of %2").arg(page).arg(pages)));
        for (const QString& name : std::as_const(names))
            QVERIFY2(text.contains(name), qPrintable(name));
        for (const QString& reason : std::as_const(reasons))
            QVERIFY2(text.contains(reason), qPrintable(reason));
    }

    // Nothing is left where the file could not be written, the operator reads why in a red
    // banner, the debug output has the detail, and nothing is thrown.
    void aFileThatCannotBeWrittenLeavesNothing_data() {
        QTest::addColumn<Format>("format");
        QTest::addColumn<bool>("targetIsAFolder");
        QTest::newRow("CSV over a folder") << Format::Csv << true;
        QTest::newRow("CSV into a missing folder") << Format::Csv << false;
        QTest::newRow("PDF over a folder") << Format::Pdf << true;
        QTest::newRow("PDF into a missing folder") << Format::Pdf << false;
    }

    void aFileThatCannotBeWrittenLeavesNothing() {
        QFETCH(Format, format);
        QFETCH(bool, targetIsAFolder);
        const qint64 batch = startBatch(QStringLiteral("/photos"));
        RecordedOutcome outcome = analysedOutcome(QStringLiteral("a.jpg"), 4, 1);
        outcome.picture = pngPicture(320, 240, 3);
        record(batch, outcome, 1);
        // Two ways to fail: the chosen path is an existing folder, even for a CSV, or its parent
        // folder does not exist.
        const QString target = targetIsAFolder ? output(QStringLiteral("taken.pdf"))
                                               : output(QStringLiteral("missing/batch.pdf"));
        if (targetIsAFolder)
            QVERIFY(QDir().mkpath(target));
        // Taken after the folder is made, so the check compares only what the export itself added.
        const QStringList before = outputEntries();

        m_picker->chooseNext(target);
        DebugCapture debug;
        exportAs(batch, format);

        QCOMPARE(m_shell->banners.size(), 1);
        QCOMPARE(m_shell->banners[0].tone, AppShell::Tone::Failure);
        QCOMPARE(m_shell->banners[0].title, BatchExport::failedTitle);
        QVERIFY(m_shell->banners[0].message.contains(QFileInfo(target).fileName()));
        // Exactly one debug message, which starts with the batch id.
        QCOMPARE(debug.messages().size(), 1);
        QVERIFY(debug.messages()[0].startsWith(
            QStringLiteral("Export of batch %1 failed: ").arg(batch)));
        // Nothing was added: the folder in the way stays empty, and the missing parent was not
        // created.
        QCOMPARE(outputEntries(), before);
        if (targetIsAFolder) {
            QVERIFY(QFileInfo(target).isDir());
            QVERIFY(QDir(target).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System |
                                         QDir::NoDotAndDotDot));
        } else {
            QVERIFY(!QFileInfo::exists(QFileInfo(target).absolutePath()));
        }
    }

    // What fails before a file is chosen or written says so plainly, once.
    void aFailureBeforeWritingIsReported_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("asked");
        // A missing batch or an unreadable record is found before the dialog opens, so it is asked
        // 0 times. A failing dialog is asked once.
        QTest::newRow("batch not in the record")
            << QStringLiteral("missing batch")
            << QStringLiteral("This batch is no longer in the record.") << 0;
        QTest::newRow("record not kept")
            << QStringLiteral("closed record")
            << QStringLiteral("The batch record could not be read.") << 0;
        QTest::newRow("dialog fails")
            << QStringLiteral("dialog fails")
            << QStringLiteral("The save dialog could not be opened.") << 1;
    }

    void aFailureBeforeWritingIsReported() {
        QFETCH(QString, what);
        QFETCH(QString, message);
        QFETCH(int, asked);
        qint64 batch = startBatch(QStringLiteral("/photos"));
        record(batch, analysedOutcome(QStringLiteral("a.jpg"), 1, 0), 1);
        if (what == QStringLiteral("missing batch"))
            batch += 1000;
        if (what == QStringLiteral("closed record"))
            m_record = std::make_unique<BatchRecord>(m_dir->filePath(QStringLiteral("unopened")));
        m_picker->chooseNext(output(QStringLiteral("batch.csv")));
        if (what == QStringLiteral("dialog fails")) {
            auto failing = std::make_unique<ScriptedSaveFilePicker>();
            failing->failNext(QStringLiteral("no display"));
            // The pointer is taken before the move, because the moved-from unique_ptr is null
            // afterwards.
            m_picker = failing.get();
            Facilities::setSaveFilePicker(std::move(failing));
        }
        DebugCapture debug;
        exportAs(batch, Format::Csv);
        QCOMPARE(m_picker->askCount(), asked);
        QCOMPARE(m_shell->banners.size(), 1);
        QCOMPARE(m_shell->banners[0].tone, AppShell::Tone::Failure);
        QCOMPARE(m_shell->banners[0].message, message);
        QCOMPARE(debug.messages().size(), 1);
        // No file was written in any of the three cases.
        QVERIFY(outputEntries().isEmpty());
    }

    // A cancelled dialog writes nothing and says nothing.
    void cancellingWritesNothing_data() {
        QTest::addColumn<Format>("format");
        QTest::newRow("CSV") << Format::Csv;
        QTest::newRow("PDF") << Format::Pdf;
    }

    void cancellingWritesNothing() {
        QFETCH(Format, format);
        const qint64 batch = startBatch(QStringLiteral("/photos"));
        record(batch, analysedOutcome(QStringLiteral("a.jpg"), 1, 0), 1);
        // The dialog gives back no path, which the export must treat as quietly doing nothing.
        m_picker->cancelNext();
        DebugCapture debug;
        exportAs(batch, format);
        QCOMPARE(m_picker->askCount(), 1);
        QVERIFY(m_shell->banners.isEmpty());
        QVERIFY(debug.messages().isEmpty());
        QVERIFY(outputEntries().isEmpty());
    }

    // Without a window the export still works, and a failure is still told on the debug
    // output.
    void withoutAWindowOnlyTheDebugOutputTells() {
        // With the shell gone AppShell::instance() is null, as checked next, so no banner can be
        // shown.
        m_shell.reset();
        QCOMPARE(AppShell::instance(), nullptr);
        const qint64 batch = startBatch(QStringLiteral("/photos"));
        record(batch, analysedOutcome(QStringLiteral("a.jpg"), 1, 0), 1);
        m_picker->chooseNext(output(QStringLiteral("batch.csv")));
        // Two answers are queued: the first export gets the writable path and the second gets the
        // path in a missing folder.
        m_picker->chooseNext(output(QStringLiteral("missing/batch.csv")));
        DebugCapture debug;
        exportAs(batch, Format::Csv);
        QVERIFY(QFileInfo::exists(output(QStringLiteral("batch.csv"))));
        // A successful export writes nothing to the debug output.
        QVERIFY(debug.messages().isEmpty());
        exportAs(batch, Format::Csv);
        QCOMPARE(debug.messages().size(), 1);
        // The failed second export left only the first file behind.
        QCOMPARE(outputEntries(), QStringList{QStringLiteral("batch.csv")});
    }
};

QTEST_MAIN(TestBatchExport)

#include "test_batch_export.moc"
