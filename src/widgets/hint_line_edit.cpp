#include "widgets/hint_line_edit.h"

#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionFrame>

namespace {

// The application's style, except for the character that stands for each hidden one.
class BulletPasswordStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter)
            return HintLineEdit::passwordCharacter;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// QLineEdit keeps this much room between its contents rectangle and the text.
constexpr int lineEditHorizontalMargin = 2;
constexpr int lineEditVerticalMargin = 1;

} // namespace

HintLineEdit::HintLineEdit(QWidget* parent)
    : QLineEdit(parent) {
    auto* style = new BulletPasswordStyle;
    style->setParent(this);
    setStyle(style);
}

void HintLineEdit::setHint(const QString& hint, const QFont& font, const QColor& color) {
    m_hint = hint;
    m_hintFont = font;
    m_hintColor = color;
    // Also the accessible description, since the hint is drawn rather than set as the
    // placeholder text.
    setAccessibleName(hint);
    update();
}

void HintLineEdit::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    if (m_hint.isEmpty() || !text().isEmpty())
        return;
    QStyleOptionFrame option;
    initStyleOption(&option);
    QRect area = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    area = area.marginsRemoved(textMargins());
    area.adjust(lineEditHorizontalMargin, lineEditVerticalMargin, -lineEditHorizontalMargin,
                -lineEditVerticalMargin);
    QPainter painter(this);
    painter.setFont(m_hintFont);
    painter.setPen(m_hintColor);
    const QString shown = QFontMetrics(m_hintFont).elidedText(m_hint, Qt::ElideRight, area.width());
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, shown);
}
