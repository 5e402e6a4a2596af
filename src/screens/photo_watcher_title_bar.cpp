#include "screens/photo_watcher_title_bar.h"

#include "utils/constants.h"
#include "utils/icon_fonts.h"

#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace {
constexpr char32_t arrowLeft = 0xF060; // Font Awesome solid "arrow-left"
constexpr int arrowPixelSize = 22;
constexpr int titleSpacing = 16;

// A one-line text that ends in an ellipsis where the bar is too narrow for it; text() keeps
// the whole title.
class ElidingLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, width());
        painter.drawText(rect(), Qt::AlignCenter, shown);
    }
};

void paintWhite(QWidget* widget) {
    QPalette palette = widget->palette();
    for (const auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        palette.setColor(role, Qt::white);
    widget->setPalette(palette);
}
} // namespace

PhotoWatcherTitleBar::PhotoWatcherTitleBar(QWidget* parent)
    : QWidget(parent)
    , m_back(new QToolButton(this))
    , m_title(new ElidingLabel(this)) {
    setObjectName(QStringLiteral("titleBar"));
    setFixedHeight(barHeight);

    m_back->setObjectName(QStringLiteral("backButton"));
    m_back->setAutoRaise(true);
    m_back->setCursor(Qt::PointingHandCursor);
    m_back->setToolTip(QStringLiteral("Back"));
    m_back->setAccessibleName(QStringLiteral("Back"));
    m_back->setFont(IconFonts::font(IconFonts::Style::Solid, arrowPixelSize));
    m_back->setText(IconFonts::glyph(arrowLeft));
    m_back->setGeometry(4, (barHeight - 48) / 2, 48, 48);
    paintWhite(m_back);
    // The arrow takes the focus by Tab only, and then shows it with a white ring.
    m_back->setFocusPolicy(Qt::TabFocus);
    m_back->setStyleSheet(QStringLiteral(
        "QToolButton { border: 2px solid transparent; border-radius: 8px; color: white; }"
        "QToolButton:focus { border-color: white; }"
        "QToolButton:hover { background: rgba(255, 255, 255, 40); }"));
    connect(m_back, &QToolButton::clicked, this, &PhotoWatcherTitleBar::backRequested);

    m_title->setObjectName(QStringLiteral("screenTitle"));
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(titlePixelSize);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_title->setAlignment(Qt::AlignCenter);
    paintWhite(m_title);
}

void PhotoWatcherTitleBar::setTitle(const QString& title) {
    if (m_title->text() == title)
        return;
    m_title->setText(title);
    placeTitle();
}

void PhotoWatcherTitleBar::resizeEvent(QResizeEvent* event) {
    placeTitle();
    QWidget::resizeEvent(event);
}

void PhotoWatcherTitleBar::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Constants::primaryColor);
}

// Centred in the bar when it fits beside the arrow; otherwise right after the arrow, cut at
// the trailing edge.
void PhotoWatcherTitleBar::placeTitle() {
    const int natural = m_title->sizeHint().width();
    const int room = std::max(0, width() - leadingWidth - titleSpacing);
    const int titleWidth = std::min(natural, room);
    const int left = std::max(leadingWidth, (width() - titleWidth) / 2);
    m_title->setGeometry(left, 0, titleWidth, barHeight);
}
