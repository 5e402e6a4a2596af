#include "widgets/user_icon.h"

#include "utils/icon_fonts.h"

#include <QHBoxLayout>
#include <QLabel>

UserIcon::UserIcon(const QString& email, QWidget* parent)
    : QWidget(parent)
    , m_email(email)
    , m_glyph(new QLabel(IconFonts::glyph(userGlyph), this))
    , m_text(new QLabel(email, this)) {
    setObjectName(QStringLiteral("userIcon"));
    m_glyph->setObjectName(QStringLiteral("userGlyph"));
    m_glyph->setFont(IconFonts::font(IconFonts::Style::Regular, glyphPixelSize));
    m_glyph->setAlignment(Qt::AlignCenter);
    m_text->setObjectName(QStringLiteral("userEmail"));
    m_text->setTextFormat(Qt::PlainText);
    // A long address is cut at the badge's edge rather than pushing the logout control away;
    // the whole of it stays readable in the tooltip.
    m_text->setMinimumWidth(1);
    m_text->setToolTip(email);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(gap);
    layout->addWidget(m_glyph);
    layout->addWidget(m_text, 1);
}
