/*
 * Draws one batch into an A4 PDF through `QPdfWriter` and `QPainter` at 300 dots per inch, with
 * all sizes given in millimetres and converted to dots. `writeBatchReport` opens a `QSaveFile`,
 * works out the page count and drives `ReportPainter`: one summary page, then one outcome page per
 * six outcomes, with `newPage` called between them. `ReportPainter` holds the page and content
 * rectangles and a running page number for the footers. Its drawing helpers take a top `y` and
 * return either the height used or the next free `y`, so each page is laid out strictly top to
 * bottom. Pictures are decoded already scaled down to the size of their cell.
 */
#include "report/batch_report.h"

#include "core/errors.h"
#include "core/native_path.h"

#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QImageReader>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextLayout>

#include <algorithm>

namespace {

// Every length below goes through `mm`, so changing this value rescales the drawing units without
// changing the physical layout.
constexpr int dotsPerInch = 300;
constexpr int gridColumns = 2;
constexpr int gridRows = 3;
// Six outcomes fill one page, in two columns of three rows.
constexpr int outcomesPerPage = gridColumns * gridRows;

// Darker than the screens' banner colours: they stay apart on paper and in grey print.
const QColor goodColour(0x2E, 0x7D, 0x32);
const QColor badColour(0xC6, 0x28, 0x28);
const QColor inkColour(0x21, 0x21, 0x21);
const QColor mutedColour(0x61, 0x61, 0x61);
const QColor ruleColour(0xBD, 0xBD, 0xBD);
const QColor shadeColour(0xF2, 0xF2, 0xF2);
const QColor placeholderColour(0xF5, 0xF5, 0xF5);

int mm(double millimetres) {
    // Rounds to whole dots. For example, `mm(18)` is 18 × 300 / 25.4 ≈ 212.6, which gives 213, and
    // `mm(0.5)` gives 6.
    return qRound(millimetres * dotsPerInch / 25.4);
}

QFont reportFont(double points, bool bold = false) {
    QFont font;
    // These are fallbacks tried in order, so the text renders with whichever of these families the
    // machine has.
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans"),
                      QStringLiteral("Segoe UI"), QStringLiteral("Arial")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// In the reader's time; the zone is named once, at the batch's start and end.
QString readableTime(const QDateTime& at, bool withZone = false) {
    // The `t` in the format adds the time-zone abbreviation.
    return at.toLocalTime().toString(withZone ? QStringLiteral("d MMM yyyy, HH:mm:ss t")
                                              : QStringLiteral("d MMM yyyy, HH:mm:ss"));
}

// Capitalises the first letter of the name and puts the non-empty details in brackets. Name "cod"
// with category "A" and model "B" gives "Cod (A, B)"; with an empty name, it gives just "A, B".
QString modelText(const ModelSelection& model) {
    QString name = model.fishName;
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    QStringList details;
    for (const QString& part : {model.category, model.part, model.mlModel}) {
        if (!part.isEmpty())
            details.append(part);
    }
    if (details.isEmpty())
        return name;
    const QString inside = details.join(QStringLiteral(", "));
    return name.isEmpty() ? inside : QStringLiteral("%1 (%2)").arg(name, inside);
}

QString percent(qint64 part, qint64 whole) {
    // A zero whole gives a dash rather than dividing by zero. `percent(1, 3)` gives "33.3%".
    if (whole <= 0)
        return QStringLiteral("–");
    return QString::number(100.0 * static_cast<double>(part) / static_cast<double>(whole), 'f', 1) +
           u'%';
}

QString countText(const std::optional<qint64>& value) {
    return value ? QString::number(*value) : QStringLiteral("–");
}

// The picture at no more than the size it is drawn, decoded at that size: a batch may hold
// hundreds of large pictures and only one is in memory at a time. Null when unreadable.
QImage readPicture(const QString& path, QSize box) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    // An unknown size skips scaling, and the picture is read at full size.
    if (size.isValid()) {
        const bool turned =
            reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
        // With a 90° turn, a stored 4000×3000 picture shows as 3000×4000. In a 800×600 box that
        // fits as 450×600, which is turned back to 600×450 for `setScaledSize`, because that size
        // is given in the stored orientation.
        if (turned)
            size.transpose();
        QSize fitted = size.scaled(box, Qt::KeepAspectRatio);
        // Only shrinks; a picture smaller than the box is read at its own size.
        if (fitted.width() < size.width()) {
            if (turned)
                fitted.transpose();
            reader.setScaledSize(fitted);
        }
    }
    return reader.read();
}

class ReportPainter {
public:
    ReportPainter(QPdfWriter& writer, QPainter& painter, const BatchSummary& batch, int pageCount)
        : m_writer(writer)
        , m_painter(painter)
        , m_batch(batch)
        , m_pageCount(pageCount)
        , m_page(0, 0, writer.width(), writer.height())
        , m_content(m_page.adjusted(mm(18), mm(16), -mm(18), -mm(16))) {}

    void summaryPage();
    void outcomePage(const QList<RecordedOutcome>& outcomes, qsizetype first);

private:
    // Measures against the writer's resolution, so the widths are in the same dots the painter
    // draws in.
    QFontMetricsF metrics(const QFont& font) const { return QFontMetricsF(font, &m_writer); }
    // Draws one line of text at the top of `area` and returns its height.
    int line(const QRect& area, const QString& text, const QFont& font, const QColor& colour,
             int flags = Qt::AlignLeft);
    // Draws the text wrapped within the width of `area`, at most `maxLines` lines (the last one
    // cut short with an ellipsis); returns the height used.
    int wrapped(const QRect& area, const QString& text, const QFont& font, const QColor& colour,
                int maxLines);
    int details(int top);
    int totalsTable(int top);
    int chart(int top);
    void outcomeCell(const QRect& cell, const RecordedOutcome& outcome);
    // "Detected n · Good n · Bad n", the good and bad counts in their chart colours.
    void counts(const QRect& area, const RecordedOutcome& outcome, const QFont& font);
    void footer();

    QPdfWriter& m_writer;
    QPainter& m_painter;
    const BatchSummary& m_batch;
    const int m_pageCount;
    int m_pageNumber = 0;
    const QRect m_page;
    const QRect m_content;
};

int ReportPainter::line(const QRect& area, const QString& text, const QFont& font,
                        const QColor& colour, int flags) {
    const QFontMetricsF fm = metrics(font);
    // Only the area's left, top and width are used; the height drawn is the font's line spacing,
    // so callers pass rectangles of height 0.
    const int height = qCeil(fm.lineSpacing());
    m_painter.setFont(font);
    m_painter.setPen(colour);
    // Middle elision keeps both ends of a long path visible.
    const QString shown = fm.elidedText(text, Qt::ElideMiddle, area.width());
    m_painter.drawText(QRect(area.left(), area.top(), area.width(), height),
                       flags | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    return height;
}

int ReportPainter::wrapped(const QRect& area, const QString& text, const QFont& font,
                           const QColor& colour, int maxLines) {
    // The layout needs a font resolved for the PDF device so its line breaks match the widths
    // measured with `metrics`.
    const QFont deviceFont(font, &m_writer);
    const QFontMetricsF fm = metrics(font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QTextLayout layout(text, deviceFont, &m_writer);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine textLine = layout.createLine(); textLine.isValid();
         textLine = layout.createLine()) {
        textLine.setLineWidth(area.width());
        // On the last allowed line, all the remaining text (whitespace collapsed) goes on one
        // line, elided at the right. With `maxLines` of 1, the whole text is elided onto one line;
        // a `maxLines` of 0 or less never matches, so nothing is cut.
        if (lines.size() == maxLines - 1) {
            lines.append(fm.elidedText(text.mid(textLine.textStart()).simplified(), Qt::ElideRight,
                                       area.width()));
            break;
        }
        lines.append(text.mid(textLine.textStart(), textLine.textLength()).trimmed());
    }
    layout.endLayout();
    int used = 0;
    for (const QString& shown : lines)
        used += line(area.adjusted(0, used, 0, 0), shown, font, colour);
    return used;
}

int ReportPainter::details(int top) {
    const QFont labelFont = reportFont(11, true);
    const QFont valueFont = reportFont(11);
    const int labelWidth = mm(28);
    // Values start after a fixed 28 mm label column; only their x and width are used.
    const QRect values(m_content.left() + labelWidth, 0, m_content.width() - labelWidth, 0);
    const QString ended = m_batch.endedAt.isValid() ? readableTime(m_batch.endedAt, true)
                                                    : QStringLiteral("Still open");
    const QList<std::pair<QString, QString>> rows = {
        {QStringLiteral("Folder"), NativePath::readable(QDir::toNativeSeparators(m_batch.folder))},
        {QStringLiteral("Model"), modelText(m_batch.model)},
        {QStringLiteral("Started"), readableTime(m_batch.startedAt, true)},
        {QStringLiteral("Ended"), ended},
    };
    int y = top;
    for (const auto& [label, value] : rows) {
        line(QRect(m_content.left(), y, labelWidth, 0), label, labelFont, mutedColour);
        // Values may wrap to three lines; `y` advances by the value's height, and the label stays
        // on one line beside its first line.
        y += wrapped(QRect(values.left(), y, values.width(), 0), value, valueFont, inkColour, 3);
        y += mm(1.5);
    }
    return y;
}

int ReportPainter::totalsTable(int top) {
    const BatchTotals& totals = m_batch.totals;
    const QList<std::pair<QString, QString>> rows = {
        {QStringLiteral("Photos analysed"), QString::number(totals.photosAnalysed)},
        {QStringLiteral("Not analysed"), QString::number(totals.failures)},
        {QStringLiteral("Items"), QString::number(totals.items)},
        {QStringLiteral("Good"), QString::number(totals.good)},
        {QStringLiteral("Bad"), QString::number(totals.bad)},
        {QStringLiteral("Bad share"), percent(totals.bad, totals.good + totals.bad)},
    };
    const QFont font = reportFont(11);
    const int rowHeight = qCeil(metrics(font).lineSpacing() * 1.8);
    const int padding = mm(3);
    const QRect table(m_content.left(), top, mm(110), rowHeight * int(rows.size()));
    m_painter.setPen(Qt::NoPen);
    for (int i = 0; i < rows.size(); ++i) {
        const QRect row(table.left(), top + i * rowHeight, table.width(), rowHeight);
        // Shades the rows at indices 0, 2 and 4, giving alternate bands.
        if (i % 2 == 0)
            m_painter.fillRect(row, shadeColour);
        const QRect inner = row.adjusted(
            padding, (rowHeight - qCeil(metrics(font).lineSpacing())) / 2, -padding, 0);
        line(inner, rows[i].first, font, inkColour);
        // The label and the value share one rectangle: the label is drawn left-aligned and the
        // value right-aligned and bold.
        line(inner, rows[i].second, reportFont(11, true), inkColour, Qt::AlignRight);
    }
    m_painter.setPen(QPen(ruleColour, mm(0.3)));
    m_painter.setBrush(Qt::NoBrush);
    m_painter.drawRect(table);
    // Returns the table's bottom edge for the caller to continue from.
    return table.bottom();
}

int ReportPainter::chart(int top) {
    const BatchTotals& totals = m_batch.totals;
    const qint64 judged = totals.good + totals.bad;
    const QFont labelFont = reportFont(11);
    // With nothing judged, the largest count below would be 0; this returns first, so no division
    // by zero happens.
    if (judged == 0) {
        return top + line(QRect(m_content.left(), top, m_content.width(), 0),
                          QStringLiteral("No items were judged in this batch."), labelFont,
                          mutedColour);
    }
    const int labelWidth = mm(18);
    const int valueWidth = mm(40);
    const int barHeight = mm(10);
    const int gap = mm(4);
    const int barLeft = m_content.left() + labelWidth;
    const int barSpace = m_content.width() - labelWidth - valueWidth;
    const qint64 largest = std::max(totals.good, totals.bad);
    const QList<std::tuple<QString, qint64, QColor>> bars = {
        {QStringLiteral("Good"), totals.good, goodColour},
        {QStringLiteral("Bad"), totals.bad, badColour},
    };
    const int textHeight = qCeil(metrics(labelFont).lineSpacing());
    int y = top;
    for (const auto& [label, count, colour] : bars) {
        const int textTop = y + (barHeight - textHeight) / 2;
        line(QRect(m_content.left(), textTop, labelWidth, 0), label, reportFont(11, true),
             inkColour);
        // The larger count spans the whole bar space and the other is in proportion. With good 30
        // and bad 10, the bad bar is a third as long, labelled "10 (25.0%)".
        const int length =
            static_cast<int>(static_cast<double>(barSpace) * static_cast<double>(count) /
                             static_cast<double>(largest));
        // A count of 0 still gets a 0.5 mm sliver, so its bar remains visible.
        m_painter.fillRect(QRect(barLeft, y, std::max(length, mm(0.5)), barHeight), colour);
        line(QRect(barLeft + length + mm(3), textTop, valueWidth, 0),
             QStringLiteral("%1 (%2)").arg(QString::number(count), percent(count, judged)),
             labelFont, inkColour);
        y += barHeight + gap;
    }
    // The baseline the bars grow from.
    m_painter.setPen(QPen(inkColour, mm(0.3)));
    // The line reaches half a gap above the first bar and half a gap below the last.
    m_painter.drawLine(barLeft, top - gap / 2, barLeft, y - gap / 2);
    return y;
}

void ReportPainter::summaryPage() {
    ++m_pageNumber;
    int y = m_content.top();
    y += line(QRect(m_content.left(), y, m_content.width(), 0), QStringLiteral("Batch report"),
              reportFont(24, true), inkColour);
    y += line(QRect(m_content.left(), y, m_content.width(), 0),
              QStringLiteral("Batch %1").arg(m_batch.id), reportFont(12), mutedColour);
    y += mm(8);
    y = details(y);
    y += mm(10);
    y += line(QRect(m_content.left(), y, m_content.width(), 0), QStringLiteral("Totals"),
              reportFont(15, true), inkColour);
    y += mm(3);
    y = totalsTable(y);
    y += mm(12);
    y += line(QRect(m_content.left(), y, m_content.width(), 0),
              QStringLiteral("Good and bad items"), reportFont(15, true), inkColour);
    y += mm(4);
    // The chart is the last item on the page, so the `y` it returns is not needed.
    chart(y);
    footer();
}

void ReportPainter::outcomePage(const QList<RecordedOutcome>& outcomes, qsizetype first) {
    ++m_pageNumber;
    // The last page may hold fewer than six. With 13 outcomes, the third page starts at 12 and
    // shows photo 13 only.
    const qsizetype last = std::min(first + outcomesPerPage, outcomes.size());
    int y = m_content.top();
    y += line(QRect(m_content.left(), y, m_content.width(), 0),
              QStringLiteral("Batch %1: photos %2 to %3 of %4")
                  .arg(QString::number(m_batch.id), QString::number(first + 1),
                       QString::number(last), QString::number(outcomes.size())),
              reportFont(10), mutedColour);
    y += mm(4);
    const int gap = mm(6);
    const int footerSpace = mm(10);
    const int cellWidth = (m_content.width() - gap * (gridColumns - 1)) / gridColumns;
    // Cells share the height left under the heading, less the space kept for the footer and the
    // gaps between rows.
    const int cellHeight = (m_content.bottom() - footerSpace - y - gap * (gridRows - 1)) / gridRows;
    for (qsizetype i = first; i < last; ++i) {
        // Fills row by row: the fourth cell on a page (offset 3) goes in column 1 of row 1.
        const int column = int(i - first) % gridColumns;
        const int row = int(i - first) / gridColumns;
        outcomeCell(QRect(m_content.left() + column * (cellWidth + gap),
                          y + row * (cellHeight + gap), cellWidth, cellHeight),
                    outcomes[i]);
    }
    footer();
}

void ReportPainter::outcomeCell(const QRect& cell, const RecordedOutcome& outcome) {
    const QFont pathFont = reportFont(9.5, true);
    const QFont textFont = reportFont(9);
    const int textLines = 5;
    // Keeps room for one bold path line and four text lines under the picture; the picture box
    // gets what is left.
    const int textHeight = qCeil(metrics(pathFont).lineSpacing()) +
                           (textLines - 1) * qCeil(metrics(textFont).lineSpacing());
    const QRect box(cell.left(), cell.top(), cell.width(), cell.height() - textHeight - mm(2));

    const QImage picture =
        outcome.picturePath.isEmpty() ? QImage() : readPicture(outcome.picturePath, box.size());
    if (picture.isNull()) {
        m_painter.fillRect(box, placeholderColour);
        m_painter.setPen(QPen(ruleColour, mm(0.3), Qt::DashLine));
        m_painter.setBrush(Qt::NoBrush);
        m_painter.drawRect(box);
        m_painter.setFont(reportFont(11));
        m_painter.setPen(mutedColour);
        m_painter.drawText(box, Qt::AlignCenter,
                           outcome.picturePath.isEmpty() ? QStringLiteral("No picture")
                                                         : QStringLiteral("Picture unreadable"));
    } else {
        QRect target(QPoint(), picture.size().scaled(box.size(), Qt::KeepAspectRatio));
        // On the caption, so each picture stays close to its words whatever its shape.
        target.moveCenter(box.center());
        // The picture is centred across the box and set on its bottom edge.
        target.moveBottom(box.bottom());
        m_painter.drawImage(target, picture);
        m_painter.setPen(QPen(ruleColour, mm(0.2)));
        m_painter.setBrush(Qt::NoBrush);
        m_painter.drawRect(target);
    }

    QRect text(cell.left(), box.bottom() + mm(2), cell.width(), textHeight);
    auto next = [&text](int used) { text.setTop(text.top() + used); };
    next(line(text, NativePath::readable(outcome.relativePath), pathFont, inkColour));
    next(line(text, readableTime(outcome.recordedAt), textFont, mutedColour));
    // Analysed outcomes use four text lines (path, time, what was seen, counts); others use path,
    // time, the kind, and up to two lines of reason, which makes five.
    if (outcome.countsAsAnalysed()) {
        const bool nothing = outcome.kind == QLatin1String(RecordedKind::nothingDetected);
        QString seen =
            outcome.species.isEmpty() ? QString() : QStringLiteral("Species: ") + outcome.species;
        if (nothing)
            seen = seen.isEmpty() ? QStringLiteral("Nothing detected")
                                  : seen + QStringLiteral(" (nothing detected)");
        next(line(text, seen, textFont, inkColour));
        counts(text, outcome, textFont);
    } else {
        next(
            line(text, QStringLiteral("Not analysed (%1)").arg(outcome.kind), textFont, badColour));
        wrapped(text, outcome.reason, textFont, inkColour, textLines - 3);
    }
}

void ReportPainter::counts(const QRect& area, const RecordedOutcome& outcome, const QFont& font) {
    const QList<std::pair<QString, QColor>> pieces = {
        {QStringLiteral("Detected %1 · ").arg(countText(outcome.detected)), inkColour},
        {QStringLiteral("Good %1").arg(countText(outcome.good)), goodColour},
        {QStringLiteral(" · "), inkColour},
        {QStringLiteral("Bad %1").arg(countText(outcome.bad)), badColour},
    };
    const QFontMetricsF fm = metrics(font);
    int x = area.left();
    for (const auto& [piece, colour] : pieces) {
        line(QRect(x, area.top(), area.right() - x, 0), piece, font, colour);
        // Each coloured piece starts where the one before it ends, measured with the same font.
        x += qCeil(fm.horizontalAdvance(piece));
    }
}

void ReportPainter::footer() {
    const QFont font = reportFont(9);
    const int height = qCeil(metrics(font).lineSpacing());
    // Sits at the bottom of the content area, with a thin rule 2 mm above it; the left text and
    // the right-aligned page number share one line.
    const QRect area(m_content.left(), m_content.bottom() - height, m_content.width(), height);
    m_painter.setPen(QPen(ruleColour, mm(0.2)));
    m_painter.drawLine(area.left(), area.top() - mm(2), area.right(), area.top() - mm(2));
    line(area, QStringLiteral("Zelbrin App · batch %1").arg(m_batch.id), font, mutedColour);
    line(area, QStringLiteral("Page %1 of %2").arg(m_pageNumber).arg(m_pageCount), font,
         mutedColour, Qt::AlignRight);
}

} // namespace

void writeBatchReport(const QString& path, const BatchSummary& batch,
                      const QList<RecordedOutcome>& outcomes) {
    const QString shown = QDir::toNativeSeparators(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw AppError(
            QStringLiteral("The report %1 cannot be written: %2").arg(shown, file.errorString()));

    // A report reads top to bottom; the record hands outcomes newest first.
    const QList<RecordedOutcome> ordered = RecordedOutcome::oldestFirst(outcomes);
    const int pageCount =
        1 + static_cast<int>((ordered.size() + outcomesPerPage - 1) / outcomesPerPage);

    QPdfWriter writer(&file);
    writer.setResolution(dotsPerInch);
    // Margins of zero make the painter's area the whole sheet; `ReportPainter` adds its own
    // margins.
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
    writer.setTitle(QStringLiteral("Batch report: batch %1").arg(batch.id));
    writer.setCreator(QStringLiteral(ZELBRIN_PRODUCT_NAME));
    QPainter painter;
    if (!painter.begin(&writer))
        throw AppError(QStringLiteral("The report %1 cannot be written: the PDF could not be "
                                      "started.")
                           .arg(shown));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    ReportPainter report(writer, painter, batch, pageCount);
    report.summaryPage();
    for (qsizetype first = 0; first < ordered.size(); first += outcomesPerPage) {
        // `begin` already opened the first page for the summary, so a new page is started only
        // before each outcome page.
        writer.newPage();
        report.outcomePage(ordered, first);
    }
    painter.end();
    // Until `commit`, the output exists only in `QSaveFile`'s temporary file; a throw before this
    // point discards it, and the target file is left unchanged.
    if (!file.commit())
        throw AppError(
            QStringLiteral("The report %1 cannot be written: %2").arg(shown, file.errorString()));
}
