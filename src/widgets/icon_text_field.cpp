/*
 * A rounded input box: a leading icon label and a frameless, transparent HintLineEdit laid out in
 * a row over a fill the box paints itself, with an optional trailing control added at the right
 * end. bindTo copies a TextInputModel's text in and then keeps the two in step both ways.
 */
#include "widgets/icon_text_field.h"

#include "core/text_input_model.h"
#include "utils/constants.h"
#include "utils/icon_fonts.h"
#include "widgets/hint_line_edit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

IconTextField::IconTextField(const QString& leadingGlyph, const QString& hint, QWidget* parent)
    : QWidget(parent)
    , m_lineEdit(new HintLineEdit(this))
    , m_leadingIcon(new QLabel(leadingGlyph, this)) {
    m_leadingIcon->setObjectName(QStringLiteral("leadingIcon"));
    m_leadingIcon->setFont(IconFonts::font(IconFonts::Style::Solid, iconPixelSize));
    m_leadingIcon->setAlignment(Qt::AlignCenter);
    m_leadingIcon->setFixedSize(iconBoxSide, iconBoxSide);
    QPalette iconColours = m_leadingIcon->palette();
    iconColours.setColor(QPalette::WindowText, Constants::primaryColor);
    m_leadingIcon->setPalette(iconColours);

    QFont textFont = m_lineEdit->font();
    textFont.setPixelSize(textPixelSize);
    m_lineEdit->setFont(textFont);
    QFont hintFont = textFont;
    hintFont.setWeight(QFont::Bold);
    m_lineEdit->setHint(hint, hintFont, Constants::primaryColor);
    m_lineEdit->setFrame(false);
    // With the frame off, these margins alone keep the text away from the box's edges.
    m_lineEdit->setTextMargins(innerSpace, innerSpace, innerSpace, innerSpace);
    // The box behind is the field's fill; the cursor takes the text colour.
    QPalette colours = m_lineEdit->palette();
    // Only the active and inactive groups are set; a disabled field keeps the style's colours.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        colours.setColor(group, QPalette::Base, Qt::transparent);
        colours.setColor(group, QPalette::Text, Constants::primaryColor);
        colours.setColor(group, QPalette::Highlight, Constants::primaryColor);
        colours.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    m_lineEdit->setPalette(colours);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_leadingIcon, 0, Qt::AlignVCenter);
    layout->addWidget(m_lineEdit, 1);
    // A click anywhere on the box goes to the text. Qt hands a widget's focus policy on to its
    // focus proxy, so the box's own (click only) is set before the proxy: the text keeps its
    // place in the Tab chain.
    setFocusPolicy(Qt::ClickFocus);
    setFocusProxy(m_lineEdit);
    m_lineEdit->setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void IconTextField::setTrailing(QWidget* control) {
    // Each call appends after the line edit, so several trailing controls line up left to right in
    // call order; the cast relies on the row layout made in the constructor.
    control->setParent(this);
    static_cast<QHBoxLayout*>(layout())->addWidget(control, 0, Qt::AlignVCenter);
}

void IconTextField::bindTo(TextInputModel& model) {
    m_lineEdit->setText(model.text());
    connect(m_lineEdit, &QLineEdit::textChanged, &model, &TextInputModel::setText);
    // The inequality check ends the round trip: an edit updates the model, whose signal then finds
    // the same text and sets nothing.
    connect(&model, &TextInputModel::textChanged, m_lineEdit, [this](const QString& text) {
        if (m_lineEdit->text() != text)
            m_lineEdit->setText(text);
    });
}

void IconTextField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    // The line edit's base is transparent, so this fill is what shows behind the text.
    painter.fillPath(box, Constants::secondaryColor);
}
