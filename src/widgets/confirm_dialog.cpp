/*
 * The body of a confirmation dialog: the constructor builds a title, a wrapping question and a row
 * of two filled buttons, and forwards each button's click as the confirmed or cancelled signal.
 * sizeHint asks for the width that keeps the question on one line and the height that goes with
 * it, and paintEvent draws the rounded background the rest sits on.
 */
#include "widgets/confirm_dialog.h"

#include "utils/constants.h"
#include "utils/theme.h"
#include "widgets/filled_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int titlePixelSize = 20;
constexpr int questionPixelSize = 16;
constexpr int buttonPixelSize = 14;
constexpr qreal buttonRadius = 4.0;
constexpr int buttonGap = 8;
} // namespace

ConfirmDialog::ConfirmDialog(const QString& title, const QString& question,
                             const QString& confirmText, const QString& cancelText, QWidget* parent)
    : QWidget(parent)
    , m_cancel(new FilledButton(cancelText, Constants::primaryColor, buttonRadius, this))
    , m_confirm(new FilledButton(confirmText, Constants::primaryColor, buttonRadius, this)) {
    setObjectName(QStringLiteral("confirmDialog"));
    setMinimumWidth(minimumDialogWidth);

    auto* titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("dialogTitle"));
    titleLabel->setTextFormat(Qt::PlainText);
    QFont titleFont = titleLabel->font();
    titleFont.setPixelSize(titlePixelSize);
    titleFont.setWeight(QFont::Medium);
    titleLabel->setFont(titleFont);

    m_question = new QLabel(question, this);
    m_question->setObjectName(QStringLiteral("dialogQuestion"));
    m_question->setTextFormat(Qt::PlainText);
    m_question->setWordWrap(true);
    QFont questionFont = m_question->font();
    questionFont.setPixelSize(questionPixelSize);
    m_question->setFont(questionFont);

    for (FilledButton* button : {m_confirm, m_cancel}) {
        QFont buttonFont = button->font();
        buttonFont.setPixelSize(buttonPixelSize);
        buttonFont.setWeight(QFont::Medium);
        button->setFont(buttonFont);
    }
    m_confirm->setObjectName(QStringLiteral("confirmButton"));
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    // The Tab order is the order of making (see the header): setTabOrder cannot change the
    // order of two controls alone, which Qt treats as a ring that is already in either order.
    connect(m_confirm, &QAbstractButton::clicked, this, &ConfirmDialog::confirmed);
    connect(m_cancel, &QAbstractButton::clicked, this, &ConfirmDialog::cancelled);

    // Confirm is placed left of cancel on screen while Tab reaches cancel first; the stretch
    // pushes both buttons to the right edge.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(buttonGap);
    buttons->addStretch(1);
    buttons->addWidget(m_confirm);
    buttons->addWidget(m_cancel);

    auto* layout = new QVBoxLayout(this);
    // Right and bottom margins are a third of the padding, so the buttons sit nearer the corner:
    // with padding 24 the margins are 24, 24, 8 and 8.
    layout->setContentsMargins(padding, padding, padding / 3, padding / 3);
    layout->setSpacing(0);
    layout->addWidget(titleLabel);
    layout->addSpacing(20);
    auto* questionRow = new QHBoxLayout;
    // The question row gives back the remaining 16 on the right, so the question's right edge is
    // 24 in from the side, matching its left.
    questionRow->setContentsMargins(0, 0, padding - padding / 3, 0);
    questionRow->addWidget(m_question);
    layout->addLayout(questionRow);
    layout->addSpacing(padding);
    layout->addLayout(buttons);
}

QSize ConfirmDialog::sizeHint() const {
    // The 2 * padding covers the side insets and the 4 adds a little slack; a question 300 wide
    // asks for 352.
    const int questionWidth =
        m_question->fontMetrics().horizontalAdvance(m_question->text()) + 2 * padding + 4;
    const int width = std::max({minimumDialogWidth, questionWidth, QWidget::sizeHint().width()});
    // The height is the layout's at that width, which is taller when a narrower width makes the
    // question wrap.
    return {width, heightForWidth(width)};
}

void ConfirmDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    // Only the rounded shape is filled; the corners outside it are left unpainted.
    painter.fillPath(shape, myTheme().dialogBackground);
}
