#pragma once

#include <QColor>
#include <QStyledItemDelegate>

// Draws one row of a list of the batch record (a batch, or one photo's outcome) as a few lines
// of text from the model's roles, each left out when the model gives none:
//   the title (Qt::DisplayRole, bold, cut in the middle) with a short text at the trailing edge
//   (TrailingRole, muted unless Qt::ForegroundRole gives its colour), a path (PathRole, muted, cut
//   in the middle), lines of detail (DetailsRole, a QStringList, cut at the end) and a warning
//   (AlertRole, red, cut at the end).
// Rows are separated by a thin line; the selected row has the brand's light tint, and the
// current row a frame while the list has the keyboard.
class RecordRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum Role {
        TrailingRole = Qt::UserRole + 1,
        PathRole,
        DetailsRole,
        AlertRole,
        // The first role a model may use for its own data.
        FirstFreeRole,
    };

    static constexpr int horizontalPadding = 16;
    static constexpr int verticalPadding = 10;
    static constexpr int lineGap = 3;
    static constexpr int trailingGap = 12;
    static constexpr int titlePixelSize = 15;
    static constexpr int textPixelSize = 13;
    static QColor mutedText() { return QColor::fromRgba(0x99000000); }
    static QColor separatorLine() { return QColor::fromRgba(0x1F000000); }

    explicit RecordRowDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The fonts of the title and of the other lines, from the list's font.
    static QFont titleFont(const QFont& base);
    static QFont textFont(const QFont& base);
};
