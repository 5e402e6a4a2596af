#include "screens/photo_watcher_body.h"

#include "utils/constants.h"
#include "widgets/loading.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int selectBoxRadius = 8;
constexpr int sidePadding = 16;

void setTextStyle(QLabel* label, int pixelSize, bool bold, const QColor& colour = QColor()) {
    if (pixelSize > 0 || bold) {
        QFont font = label->font();
        if (pixelSize > 0)
            font.setPixelSize(pixelSize);
        font.setBold(bold);
        label->setFont(font);
    }
    if (colour.isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
    }
}

// A rounded box in the brand colour behind the select-folder button.
class RoundedBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Constants::primaryColor);
        painter.drawRoundedRect(rect(), selectBoxRadius, selectBoxRadius);
    }
};

// Centred text that breaks between words where it can and anywhere where it must: a folder
// path is one long word.
class WrappingLabel : public QLabel {
public:
    using QLabel::QLabel;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        QTextLayout layout(text(), font());
        layout.setTextOption(option());
        layout.beginLayout();
        qreal height = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, height));
            height += line.height();
        }
        layout.endLayout();
        return static_cast<int>(std::ceil(height));
    }
    QSize sizeHint() const override {
        const QSize line = fontMetrics().size(0, text());
        return {line.width() + 1, line.height()};
    }
    QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        const int textHeight = heightForWidth(width());
        painter.drawText(QRectF(0, (height() - textHeight) / 2.0, width(), textHeight), text(),
                         option());
    }

private:
    static QTextOption option() {
        QTextOption option(Qt::AlignHCenter);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        return option;
    }
};

} // namespace

PhotoWatcherBody::PhotoWatcherBody(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("photoWatcherBody"));

    m_selectBox = new RoundedBox(this);
    m_selectBox->setObjectName(QStringLiteral("selectFolderBox"));
    m_selectButton = new QPushButton(QStringLiteral("Select Folder to Watch"), m_selectBox);
    m_selectButton->setObjectName(QStringLiteral("selectFolderButton"));
    m_selectButton->setFlat(true);
    m_selectButton->setCursor(Qt::PointingHandCursor);
    QPalette buttonPalette = m_selectButton->palette();
    buttonPalette.setColor(QPalette::ButtonText, Qt::white);
    // A pressed flat button shows a panel: a lighter shade of the box, not the theme's grey.
    buttonPalette.setColor(QPalette::Button, Constants::primaryColor.lighter(130));
    m_selectButton->setPalette(buttonPalette);
    auto* selectLayout = new QHBoxLayout(m_selectBox);
    selectLayout->setContentsMargins(4, 6, 4, 6);
    selectLayout->addWidget(m_selectButton);
    connect(m_selectButton, &QPushButton::clicked, this, &PhotoWatcherBody::selectFolderRequested);

    m_watching = new WrappingLabel(this);
    m_watching->setObjectName(QStringLiteral("watchingText"));

    m_loadingBox = new QWidget(this);
    m_loadingBox->setObjectName(QStringLiteral("loadingBox"));
    auto* loadingLayout = new QVBoxLayout(m_loadingBox);
    loadingLayout->setContentsMargins(0, 0, 0, 0);
    loadingLayout->addWidget(new Loading(QStringLiteral("Loading..."), m_loadingBox));

    m_results = new QScrollArea(this);
    m_results->setObjectName(QStringLiteral("resultsView"));
    m_results->setFrameShape(QFrame::NoFrame);
    m_results->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_results->setWidgetResizable(true);
    m_results->viewport()->setAutoFillBackground(false);
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("resultsColumn"));
    column->setAutoFillBackground(false);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);

    m_imageBox = new QWidget(column);
    m_imageBox->setObjectName(QStringLiteral("imageBox"));
    auto* imageLayout = new QVBoxLayout(m_imageBox);
    imageLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->addWidget(m_imageBox, 0, Qt::AlignHCenter);
    columnLayout->addSpacing(pictureGap);

    auto line = [&](const QString& name, int pixelSize, const QColor& colour = QColor()) {
        auto* label = new QLabel(column);
        label->setObjectName(name);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        setTextStyle(label, pixelSize, true, colour);
        return label;
    };
    m_species = line(QStringLiteral("speciesLine"), speciesPixelSize);
    m_count = line(QStringLiteral("countLine"), countPixelSize);
    m_good = line(QStringLiteral("goodLine"), countPixelSize, Constants::successGreen);
    m_bad = line(QStringLiteral("badLine"), countPixelSize, Constants::failureRed);
    columnLayout->addWidget(m_species);
    columnLayout->addSpacing(lineGap);
    columnLayout->addWidget(m_count);
    columnLayout->addSpacing(lineGap);
    // Spread evenly: equal room before, between and after the two texts.
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->addStretch(1);
    row->addWidget(m_good);
    row->addStretch(1);
    row->addWidget(m_bad);
    row->addStretch(1);
    columnLayout->addLayout(row);
    // Room to scroll the last line clear of the band that lies over the bottom edge.
    columnLayout->addSpacing(bandHeight);
    columnLayout->addStretch(1);
    m_results->setWidget(column);

    m_band = new QLabel(QStringLiteral("*Results are Only Indicative To Aid Consumers"), this);
    m_band->setObjectName(QStringLiteral("disclaimerBand"));
    m_band->setAlignment(Qt::AlignCenter);
    m_band->setWordWrap(true);
    m_band->setAutoFillBackground(true);
    setTextStyle(m_band, bandPixelSize, true, Qt::white);
    QPalette bandPalette = m_band->palette();
    bandPalette.setColor(QPalette::Window, Constants::primaryColor);
    m_band->setPalette(bandPalette);

    showView(View::Idle);
}

void PhotoWatcherBody::setWatchedFolder(const std::optional<QString>& folder) {
    m_hasFolder = folder.has_value();
    m_watching->setText(folder ? QStringLiteral("Watching ") + *folder +
                                     QStringLiteral(" for new photos...")
                               : QString());
    relayout();
}

void PhotoWatcherBody::setResultLines(const QString& species, const QString& count,
                                      const QString& good, const QString& bad) {
    m_species->setText(species);
    m_count->setText(count);
    m_good->setText(good);
    m_bad->setText(bad);
}

void PhotoWatcherBody::setPicture(QWidget* picture) {
    delete m_picture;
    m_picture = picture;
    m_imageBox->layout()->addWidget(picture);
}

void PhotoWatcherBody::showView(View view) {
    m_view = view;
    relayout();
}

QSize PhotoWatcherBody::windowSize() const {
    return window()->size();
}

void PhotoWatcherBody::resizeEvent(QResizeEvent* event) {
    relayout();
    QWidget::resizeEvent(event);
}

void PhotoWatcherBody::relayout() {
    const QSize window = windowSize();
    const int w = window.width();
    const int h = window.height();
    const bool idle = m_view == View::Idle;
    const bool loading = m_view == View::Loading || m_view == View::LoadingOverResult;
    const bool results = m_view == View::Results;
    const bool band = m_view == View::LoadingOverResult || results;

    m_selectBox->setVisible(idle && !m_hasFolder);
    m_watching->setVisible(idle && m_hasFolder);
    m_loadingBox->setVisible(loading);
    m_results->setVisible(results);
    m_band->setVisible(band);

    if (idle && !m_hasFolder) {
        const QSize box = m_selectBox->sizeHint();
        m_selectBox->setGeometry((width() - box.width()) / 2, (height() - box.height()) / 2,
                                 box.width(), box.height());
    } else if (idle) {
        const int textWidth =
            std::min(std::max(0, width() - 2 * sidePadding), m_watching->sizeHint().width());
        const int textHeight = m_watching->heightForWidth(textWidth);
        m_watching->setGeometry((width() - textWidth) / 2, (height() - textHeight) / 2, textWidth,
                                textHeight);
    }

    if (loading) {
        const int boxHeight = static_cast<int>(std::lround(h / 2.5));
        const int margin = static_cast<int>(std::lround(h / 4.0));
        // Alone, the box stands centred together with its top margin; over a result, at the
        // top of the body.
        const int top = m_view == View::Loading ? (height() - margin - boxHeight) / 2 : 0;
        m_loadingBox->setGeometry(0, top + margin, w, boxHeight);
    }

    m_imageBox->setFixedSize(w, static_cast<int>(std::lround(h / 2.0)));
    if (results)
        m_results->setGeometry(rect());
    if (band) {
        m_band->setGeometry(0, height() - bandHeight, width(), bandHeight);
        m_band->raise();
    }
}
