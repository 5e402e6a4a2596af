/*
 * Shows the batch's totals, an optional red note that part of the record was not kept, and two
 * buttons: Results, which asks to toggle the results list, and Show newest. The strip only reports
 * clicks as signals. Its owner decides and calls setListOpen and setShowingEarlier back. setTotals
 * keeps the Results caption in step with the count.
 */
#include "widgets/batch_totals_strip.h"

#include "utils/constants.h"
#include "widgets/filled_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Plain text, so the given text is never read as rich text. Wrapped, so long totals make the strip
// taller instead of wider.
QLabel* stripLabel(const QString& name, const QColor& colour, bool bold, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(BatchTotalsStrip::textPixelSize);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

FilledButton* stripButton(const QString& text, const QString& name, QWidget* parent) {
    auto* button = new FilledButton(text, Constants::primaryColor, 4.0, parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    QFont font = button->font();
    font.setPixelSize(BatchTotalsStrip::textPixelSize);
    button->setFont(font);
    return button;
}

} // namespace

BatchTotalsStrip::BatchTotalsStrip(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("batchTotalsStrip"));
    // Auto-fill paints the Window colour set below behind the whole strip.
    setAutoFillBackground(true);
    QPalette strip = palette();
    strip.setColor(QPalette::Window, Constants::secondaryColor);
    setPalette(strip);

    m_totals = stripLabel(QStringLiteral("batchTotalsText"), Constants::primaryColor, true, this);
    m_notKept = stripLabel(QStringLiteral("recordNotKeptText"), Constants::failureRed, true, this);
    m_notKept->hide();
    m_results = stripButton(QStringLiteral("Results"), QStringLiteral("batchResultsButton"), this);
    m_newest = stripButton(QStringLiteral("Show newest"), QStringLiteral("showNewestButton"), this);
    m_newest->hide();
    m_results->hide();
    connect(m_results, &QPushButton::clicked, this, &BatchTotalsStrip::resultsListToggled);
    connect(m_newest, &QPushButton::clicked, this, &BatchTotalsStrip::showNewestRequested);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(m_totals);
    texts->addWidget(m_notKept);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 5, 12, 5);
    layout->setSpacing(8);
    // Stretch 1 gives the texts all spare width. The buttons keep their natural size, centred
    // vertically.
    layout->addLayout(texts, 1);
    layout->addWidget(m_newest, 0, Qt::AlignVCenter);
    layout->addWidget(m_results, 0, Qt::AlignVCenter);
}

void BatchTotalsStrip::setTotals(const QString& text, const RecordGap& recordGap, int resultCount) {
    m_totals->setText(text);
    m_notKept->setText(recordGap.text);
    m_notKept->setVisible(!recordGap.text.isEmpty());
    m_notKept->setToolTip(recordGap.reason);
    m_count = resultCount;
    // Re-applies the current open state so the closed caption picks up the new count, e.g.
    // "Results (3)".
    setListOpen(m_listOpen);
    // Nothing to list before the first result.
    m_results->setVisible(resultCount > 0);
}

void BatchTotalsStrip::setShowingEarlier(bool earlier) {
    m_newest->setVisible(earlier);
}

// Only the caption changes and nothing is emitted, so calling this from a resultsListToggled
// handler does not loop.
void BatchTotalsStrip::setListOpen(bool open) {
    m_listOpen = open;
    m_results->setText(open ? QStringLiteral("Hide results")
                            : QStringLiteral("Results (%1)").arg(m_count));
}
