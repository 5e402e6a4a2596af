/*
 * Item delegate for record lists. lowerLines gathers the path, detail and alert lines from the
 * index's roles, and sizeHint and paint both use it, so a row's height and what is drawn in it
 * agree line for line. paint fills the background by state, draws the bottom separator, the title
 * with its optional trailing text, the lower lines, and a focus frame, with the painter's state
 * saved before and restored after.
 */
#include "widgets/record_row_delegate.h"

#include "utils/constants.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QPainter>

namespace {

constexpr int focusFrameWidth = 2;

// One line to draw: its text, its colour and where it is cut when too long.
struct Line {
    QString text;
    bool title = false;
    QColor colour;
    Qt::TextElideMode elide = Qt::ElideRight;
};

// The lines of a row below its title, in the order they are drawn.
QList<Line> lowerLines(const QModelIndex& index, const QColor& text) {
    QList<Line> lines;
    const QString path = index.data(RecordRowDelegate::PathRole).toString();
    // An empty path or alert adds no line, while each entry of the details list adds one, even an
    // empty one.
    if (!path.isEmpty())
        lines.append({path, false, RecordRowDelegate::mutedText(), Qt::ElideMiddle});
    for (const QString& detail : index.data(RecordRowDelegate::DetailsRole).toStringList())
        lines.append({detail, false, text, Qt::ElideRight});
    const QString alert = index.data(RecordRowDelegate::AlertRole).toString();
    if (!alert.isEmpty())
        lines.append({alert, false, Constants::failureRed, Qt::ElideRight});
    return lines;
}

} // namespace

RecordRowDelegate::RecordRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent) {}

QFont RecordRowDelegate::titleFont(const QFont& base) {
    QFont font = base;
    font.setPixelSize(titlePixelSize);
    font.setBold(true);
    return font;
}

QFont RecordRowDelegate::textFont(const QFont& base) {
    QFont font = base;
    font.setPixelSize(textPixelSize);
    font.setBold(false);
    return font;
}

QSize RecordRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    const int titleHeight = QFontMetrics(titleFont(option.font)).height();
    const int textHeight = QFontMetrics(textFont(option.font)).height();
    // Only the number of lines matters here, so no real colour is passed.
    const auto lower = static_cast<int>(lowerLines(index, QColor()).size());
    // With a title 18 high, text 16 high, a path and two details: 2 × 10 + 18 + 3 × (3 + 16) = 95.
    const int height = 2 * verticalPadding + titleHeight + lower * (lineGap + textHeight);
    // The width is the list's: every line is cut to fit it.
    return {option.rect.width() > 0 ? option.rect.width() : 2 * horizontalPadding, height};
}

void RecordRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    painter->save();
    const QRect row = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    if (selected)
        painter->fillRect(row, Constants::secondaryColor);
    else if (option.state & QStyle::State_MouseOver)
        painter->fillRect(row, QColor::fromRgba(0x0A000000));
    // The separator is the row's last pixel line, drawn over any fill.
    painter->fillRect(QRect(row.left(), row.bottom(), row.width(), 1), separatorLine());

    const QColor text = option.palette.color(QPalette::Text);
    const int width = row.width() - 2 * horizontalPadding;
    int top = row.top() + verticalPadding;

    const QFont title = titleFont(option.font);
    const QFontMetrics titleMetrics(title);
    const QString trailing = index.data(TrailingRole).toString();
    int titleWidth = width;
    if (!trailing.isEmpty()) {
        QFont trailingFont = textFont(option.font);
        trailingFont.setBold(true);
        const QVariant colour = index.data(Qt::ForegroundRole);
        painter->setFont(trailingFont);
        painter->setPen(colour.isValid() ? colour.value<QColor>() : mutedText());
        const QRect trailingBox(row.left() + horizontalPadding, top, width, titleMetrics.height());
        // The trailing text is right-aligned in the full width and drawn first; the title's width
        // is then cut down so the two don't overlap.
        painter->drawText(trailingBox, Qt::AlignRight | Qt::AlignVCenter, trailing);
        // Width 300 with trailing text 40 wide leaves 300 − 40 − 12 = 248 for the title; the
        // result never goes below 0.
        titleWidth = std::max(0, width - QFontMetrics(trailingFont).horizontalAdvance(trailing) -
                                     trailingGap);
    }
    painter->setFont(title);
    painter->setPen(Constants::primaryColor);
    painter->drawText(QRect(row.left() + horizontalPadding, top, titleWidth, titleMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(),
                                              Qt::ElideMiddle, titleWidth));
    top += titleMetrics.height();

    const QFont lineFont = textFont(option.font);
    const QFontMetrics lineMetrics(lineFont);
    painter->setFont(lineFont);
    for (const Line& line : lowerLines(index, text)) {
        // One gap before each lower line, as sizeHint counts it.
        top += lineGap;
        painter->setPen(line.colour);
        painter->drawText(QRect(row.left() + horizontalPadding, top, width, lineMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          lineMetrics.elidedText(line.text, line.elide, width));
        top += lineMetrics.height();
    }

    // The keyboard's place in the list, shown only while the list has the keyboard.
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // State_HasFocus alone marks the current item; the frame also needs the view itself to have
    // the keyboard.
    if ((option.state & QStyle::State_HasFocus) && view && view->hasFocus()) {
        painter->setPen(QPen(Constants::primaryColor, focusFrameWidth));
        painter->setBrush(Qt::NoBrush);
        // Inset so the 2-pixel pen stays within the row.
        painter->drawRect(QRectF(row).adjusted(1, 1, -1, -2));
    }
    painter->restore();
}
