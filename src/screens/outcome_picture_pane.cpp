/*
 * Shows one recorded outcome in the batch screen. The result line and the photo line are rewritten
 * on every call. The picture is replaced only when the outcome's id or picture path changes. A
 * picture file is read with QImageReader, scaled at decode time to fit the picture box in device
 * pixels. Reading waits for the first show when the pane is hidden, and is done again on show or
 * resize only when the box asks for more pixels than were read.
 */
#include "screens/outcome_picture_pane.h"

#include "screens/batch_texts.h"
#include "utils/constants.h"
#include "widgets/elided_label.h"
#include "widgets/result_picture.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Only the size and boldness change; the family and the other font settings are kept.
void styleText(QLabel* label, int pixelSize, bool bold) {
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
}

void colourText(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace

OutcomePicturePane::OutcomePicturePane(QWidget* parent)
    : QWidget(parent)
    , m_pictureBox(new QWidget(this))
    , m_noPicture(new QLabel(QString::fromLatin1(noPictureText), m_pictureBox))
    , m_result(new QLabel(this))
    , m_photo(new ElidedLabel(this)) {
    setObjectName(QStringLiteral("outcomePicturePane"));
    m_pictureBox->setObjectName(QStringLiteral("pictureBox"));
    // Ignored size policy: the picture's own size never pushes the pane's layout; the box takes
    // the room its stretch of 1 gives it.
    m_pictureBox->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_pictureLayout = new QVBoxLayout(m_pictureBox);
    m_pictureLayout->setContentsMargins(0, 0, 0, 0);
    m_noPicture->setObjectName(QStringLiteral("noPictureText"));
    m_noPicture->setAlignment(Qt::AlignCenter);
    m_noPicture->setTextFormat(Qt::PlainText);
    // The no-picture notice uses the placeholder colour of the pane's palette.
    colourText(m_noPicture, palette().color(QPalette::PlaceholderText));
    m_pictureLayout->addWidget(m_noPicture);
    // The notice stays hidden until an outcome without a kept file is shown.
    m_noPicture->hide();

    m_result->setObjectName(QStringLiteral("outcomeResult"));
    m_result->setAlignment(Qt::AlignCenter);
    m_result->setTextFormat(Qt::PlainText);
    m_result->setWordWrap(true);
    styleText(m_result, resultPixelSize, true);

    m_photo->setObjectName(QStringLiteral("outcomePhoto"));
    m_photo->setAlignment(Qt::AlignCenter);
    styleText(m_photo, photoPixelSize, false);
    colourText(m_photo, Constants::primaryColor);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(lineGap);
    layout->addWidget(m_pictureBox, 1);
    layout->addWidget(m_result);
    layout->addWidget(m_photo);
}

void OutcomePicturePane::showOutcome(const RecordedOutcome& outcome, const QString& time) {
    // An outcome that does not count as analysed shows the failure text in red; otherwise it shows
    // the result in the brand colour.
    const bool failed = !outcome.countsAsAnalysed();
    m_result->setText(failed ? BatchTexts::outcomeFailure(outcome)
                             : BatchTexts::outcomeResult(outcome));
    colourText(m_result, failed ? Constants::failureRed : Constants::primaryColor);
    // The path is shown with the platform's separators, e.g. "batch\\p1.jpg at 10:05" on Windows.
    m_photo->setText(QDir::toNativeSeparators(outcome.relativePath) + QStringLiteral(" at ") +
                     time);
    // An id of 0 never counts as the same outcome, so such an outcome is always read again.
    if (outcome.id == m_outcomeId && outcome.picturePath == m_picturePath && m_outcomeId != 0)
        return;
    m_outcomeId = outcome.id;
    m_picturePath = outcome.picturePath;
    // The old picture goes before anything else, so an outcome without a file never leaves the
    // previous picture on show.
    delete m_picture;
    m_picture = nullptr;
    m_fullSize = m_loadedSize = QSize();
    // Pruned pictures leave their outcome without a file.
    const bool kept = !m_picturePath.isEmpty() && QFileInfo(m_picturePath).isFile();
    m_noPicture->setVisible(!kept);
    if (!kept) {
        m_loadPending = false;
        return;
    }
    // A hidden pane may not have its final size yet, so reading waits for showEvent or
    // resizeEvent.
    m_loadPending = !isVisible();
    if (!m_loadPending)
        loadPicture();
}

QSize OutcomePicturePane::wantedSize() const {
    // Room is measured in device pixels: a 400×300 box at ratio 2 gives 800×600.
    const QSize room = m_pictureBox->size() * m_pictureBox->devicePixelRatioF();
    if (!m_fullSize.isValid() || room.isEmpty())
        return m_fullSize;
    // A picture that already fits, e.g. 640×480 in 800×600, is read at its own size and never
    // enlarged.
    if (m_fullSize.width() <= room.width() && m_fullSize.height() <= room.height())
        return m_fullSize;
    // Scaling keeps the aspect ratio: 4000×3000 in 800×600 gives 800×600. The 1×1 floor stops a
    // tiny box from asking for an empty size.
    return m_fullSize.scaled(room, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

void OutcomePicturePane::loadPicture() {
    m_loadPending = false;
    QImageReader reader(m_picturePath);
    // size() reads only the header; an unreadable file gives an invalid size, and wantedSize then
    // returns it unchanged.
    m_fullSize = reader.size();
    const QSize wanted = wantedSize();
    // The scaled size makes the reader decode at the smaller size instead of decoding the full
    // image and shrinking it.
    if (wanted.isValid() && wanted != m_fullSize)
        reader.setScaledSize(wanted);
    // A file that cannot be read gives a null image, which the picture shows as unavailable.
    const QImage image = reader.read();
    m_loadedSize = image.size();
    delete m_picture;
    m_picture = new ResultPicture(image, m_pictureBox);
    m_pictureLayout->addWidget(m_picture);
    m_picture->show();
}

void OutcomePicturePane::loadWhenLarger() {
    if (m_loadPending) {
        loadPicture();
        return;
    }
    if (!m_picture || !m_picture->isAvailable())
        return;
    // Smaller is drawn from the picture read; larger is read again for a sharp picture.
    const QSize wanted = wantedSize();
    // For example, a picture read at 800×600 is read again when the box grows to want 1000×750,
    // but not when it shrinks.
    if (wanted.width() > m_loadedSize.width() || wanted.height() > m_loadedSize.height())
        loadPicture();
}

void OutcomePicturePane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    loadWhenLarger();
}

void OutcomePicturePane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    loadWhenLarger();
}
