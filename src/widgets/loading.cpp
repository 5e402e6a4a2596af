/*
 * Builds the loading panel. Loading holds a _LodingIndState child and, on every resize, centres it
 * in a box of at most boxSize per side. _LodingIndState keeps a DialogSurface inside fixed inset
 * margins and stacks the animation label, a gap and the caption on it, centred vertically by the
 * stretches above and below them. The animated picture plays only between the panel's show and
 * hide events.
 */
#include "widgets/loading.h"

#include "utils/constants.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {

// A dialog's surface: a filled rounded rectangle with a slight shadow (elevation 2).
class DialogSurface : public QWidget {
public:
    explicit DialogSurface(QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("loadingSurface"));
        // It takes the room it is given, also less than its content needs (a low box).
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        // The shadow is set as the surface's graphics effect, so it is drawn along with the
        // surface and follows its geometry.
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(6);
        shadow->setOffset(0, 2);
        shadow->setColor(QColor(0, 0, 0, 90));
        setGraphicsEffect(shadow);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Constants::primaryColor);
        // The radius comes from _LodingIndState, so the surface and the panel that sizes it share
        // one constant.
        painter.drawRoundedRect(rect(), _LodingIndState::cornerRadius,
                                _LodingIndState::cornerRadius);
    }
};

} // namespace

Loading::Loading(QString text, QWidget* parent)
    : QWidget(parent)
    , m_text(std::move(text))
    , m_state(new _LodingIndState(m_text, this)) {
    setObjectName(QStringLiteral("loading"));
}

void Loading::resizeEvent(QResizeEvent* event) {
    // Each side is clamped on its own: in a 300 by 120 room the box is 200 by 120, placed at (50,
    // 0).
    const QSize box(std::min(boxSize, width()), std::min(boxSize, height()));
    m_state->setGeometry(
        QRect(QPoint((width() - box.width()) / 2, (height() - box.height()) / 2), box));
    QWidget::resizeEvent(event);
}

_LodingIndState::_LodingIndState(const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_surface(new DialogSurface(this))
    , m_animation(new QLabel(m_surface))
    , m_caption(new QLabel(QLatin1Char(' ') + text, m_surface))
    , m_movie(new QMovie(QStringLiteral(":/assets/images/FisLoading.gif"), QByteArray(), this)) {
    setObjectName(QStringLiteral("loadingPanel"));

    m_animation->setObjectName(QStringLiteral("loadingAnimation"));
    m_animation->setMovie(m_movie);
    // Jumping to the first frame loads it, so currentImage() has the picture's size before the
    // movie has started.
    m_movie->jumpToFrame(0);
    // At the picture's own size.
    m_animation->setFixedSize(m_movie->currentImage().size());

    m_caption->setObjectName(QStringLiteral("loadingText"));
    QPalette captionPalette = m_caption->palette();
    captionPalette.setColor(QPalette::WindowText, Qt::white);
    m_caption->setPalette(captionPalette);

    auto* column = new QVBoxLayout(m_surface);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch();
    column->addWidget(m_animation, 0, Qt::AlignHCenter);
    column->addSpacing(gap);
    column->addWidget(m_caption, 0, Qt::AlignHCenter);
    column->addStretch();

    auto* margins = new QVBoxLayout(this);
    // At the full 200 by 200 box these margins leave the surface 120 wide and 152 high.
    margins->setContentsMargins(horizontalInset, verticalInset, horizontalInset, verticalInset);
    margins->addWidget(m_surface);
}

void _LodingIndState::showEvent(QShowEvent* event) {
    m_movie->start();
    QWidget::showEvent(event);
}

void _LodingIndState::hideEvent(QHideEvent* event) {
    m_movie->stop();
    QWidget::hideEvent(event);
}
