/*
 * Lays out the body of the folder-watch screen by hand, positioning its children in relayout
 * rather than through a layout. Depending on the View, it shows a centred select-folder button,
 * the "Watching …" text, a loading box, a scrolling result, or an outcome message. It can add a
 * disclaimer band along the bottom, an amber status strip along the top, and a list of the batch's
 * results. The setters store text or state and call relayout. relayout sizes several parts from
 * the top-level window's size, not from the body's own. The button, the sign-in button and the
 * list report back through selectFolderRequested, signInRequested and resultChosen.
 */
#include "screens/photo_watcher_body.h"

#include "utils/constants.h"
#include "widgets/filled_button.h"
#include "widgets/loading.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int selectBoxRadius = 8;
constexpr int sidePadding = 16;

// A pixel size of 0 with bold false leaves the font alone, and an invalid colour leaves the
// palette alone. Callers use this to change only the colour of a label.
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

// A rounded box in the brand colour behind the select-folder button; it rings the button in
// white while the keyboard has brought the focus to it.
class RoundedBox : public QWidget {
public:
    using QWidget::QWidget;

    // The box repaints and handles keys for this one control; the filter stays on it for the box's
    // life.
    void setFocusShownFor(QWidget* control) {
        m_control = control;
        control->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A change of focus repaints the box, so the white ring appears or vanishes.
        if (watched == m_control &&
            (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
            update();
        // Return and Enter press it, as they do every other button of the application.
        if (watched == m_control && event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                if (auto* button = qobject_cast<QAbstractButton*>(m_control))
                    button->click();
                // The key press is consumed so that it is not handled a second time after the
                // click.
                return true;
            }
        }
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Constants::primaryColor);
        painter.drawRoundedRect(rect(), selectBoxRadius, selectBoxRadius);
        if (m_control && m_control->hasFocus()) {
            painter.setPen(QPen(Qt::white, 2));
            painter.setBrush(Qt::NoBrush);
            // The ring is drawn 2 px inside the edge, with a radius 2 px smaller, so it follows
            // the box's rounded corners.
            painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), selectBoxRadius - 2,
                                    selectBoxRadius - 2);
        }
    }

private:
    QWidget* m_control = nullptr;
};

// Centred text that breaks between words where it can and anywhere where it must: a folder
// path is one long word.
class WrappingLabel : public QLabel {
public:
    using QLabel::QLabel;

    bool hasHeightForWidth() const override { return true; }
    // The text is broken into lines of the given width, and their heights are added up and rounded
    // up. A path too long for one line wraps anywhere and gains lines.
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
    // The preferred size is the whole text on one line, with 1 px extra width so that it does not
    // wrap at exactly that width.
    QSize sizeHint() const override {
        const QSize line = fontMetrics().size(0, text());
        return {line.width() + 1, line.height()};
    }
    // A width of 0 lets the label shrink to any width; heightForWidth then supplies the height.
    QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        // The wrapped text is centred vertically: 40 px of text in a 100 px label starts at y =
        // 30.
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
    // Focus by Tab only, shown by the box around it.
    m_selectButton->setFocusPolicy(Qt::TabFocus);
    m_selectButton->setCursor(Qt::PointingHandCursor);
    QPalette buttonPalette = m_selectButton->palette();
    buttonPalette.setColor(QPalette::ButtonText, Qt::white);
    // A pressed flat button shows a panel: a lighter shade of the box, not the theme's grey.
    buttonPalette.setColor(QPalette::Button, Constants::primaryColor.lighter(130));
    m_selectButton->setPalette(buttonPalette);
    auto* selectLayout = new QHBoxLayout(m_selectBox);
    selectLayout->setContentsMargins(4, 6, 4, 6);
    selectLayout->addWidget(m_selectButton);
    // The signal is passed on as it is; the folder dialog is left to whoever listens.
    connect(m_selectButton, &QPushButton::clicked, this, &PhotoWatcherBody::selectFolderRequested);
    // The box is created as a RoundedBox just above, so this cast holds.
    static_cast<RoundedBox*>(m_selectBox)->setFocusShownFor(m_selectButton);

    m_watching = new WrappingLabel(this);
    m_watching->setObjectName(QStringLiteral("watchingText"));

    m_loadingBox = new QWidget(this);
    m_loadingBox->setObjectName(QStringLiteral("loadingBox"));
    auto* loadingLayout = new QVBoxLayout(m_loadingBox);
    loadingLayout->setContentsMargins(0, 0, 0, 0);
    loadingLayout->addWidget(new Loading(QStringLiteral("Loading..."), m_loadingBox));

    // The results view scrolls the picture, the species line, the count line, the good and bad
    // counts, and the room left for the band.
    m_results = new QScrollArea(this);
    m_results->setObjectName(QStringLiteral("resultsView"));
    m_results->setFrameShape(QFrame::NoFrame);
    // Nothing in it to operate; a focus there would show nowhere.
    m_results->setFocusPolicy(Qt::NoFocus);
    m_results->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_results->setWidgetResizable(true);
    m_results->viewport()->setAutoFillBackground(false);
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("resultsColumn"));
    column->setAutoFillBackground(false);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);

    m_photoLine = new QLabel(column);
    m_photoLine->setObjectName(QStringLiteral("photoLine"));
    m_photoLine->setAlignment(Qt::AlignCenter);
    m_photoLine->setTextFormat(Qt::PlainText);
    m_photoLine->setWordWrap(true);
    setTextStyle(m_photoLine, photoLinePixelSize, false, Constants::primaryColor);
    m_photoLine->setContentsMargins(sidePadding, 6, sidePadding, 6);
    columnLayout->addWidget(m_photoLine);

    m_imageBox = new QWidget(column);
    m_imageBox->setObjectName(QStringLiteral("imageBox"));
    auto* imageLayout = new QVBoxLayout(m_imageBox);
    imageLayout->setContentsMargins(0, 0, 0, 0);
    // Horizontally centred; its size is set in relayout from the window.
    columnLayout->addWidget(m_imageBox, 0, Qt::AlignHCenter);
    columnLayout->addSpacing(pictureGap);

    // Every line made here is bold, wraps, is centred and defaults to the palette's text colour.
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

    m_outcome = new QWidget(this);
    m_outcome->setObjectName(QStringLiteral("outcomeView"));
    auto* outcomeLayout = new QVBoxLayout(m_outcome);
    outcomeLayout->setContentsMargins(sidePadding, 0, sidePadding, 0);
    outcomeLayout->setSpacing(lineGap);
    auto outcomeLine = [&](const QString& name, int pixelSize, bool bold) {
        auto* label = new QLabel(m_outcome);
        label->setObjectName(name);
        label->setAlignment(Qt::AlignCenter);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        setTextStyle(label, pixelSize, bold);
        outcomeLayout->addWidget(label);
        return label;
    };
    // Stretches above and below keep the title, reason and photo line centred vertically in the
    // outcome view.
    outcomeLayout->addStretch(1);
    m_outcomeTitle = outcomeLine(QStringLiteral("outcomeTitle"), outcomeTitlePixelSize, true);
    m_outcomeReason = outcomeLine(QStringLiteral("outcomeReason"), outcomeTextPixelSize, false);
    m_outcomePhoto = outcomeLine(QStringLiteral("outcomePhotoLine"), photoLinePixelSize, false);
    // Only the colour changes; the font was set by outcomeLine.
    setTextStyle(m_outcomePhoto, 0, false, Constants::primaryColor);
    outcomeLayout->addStretch(1);

    // Amber, so it reads as "needs attention" beside the green and red of the counts.
    m_status = new QWidget(this);
    m_status->setObjectName(QStringLiteral("statusStrip"));
    m_status->setAutoFillBackground(true);
    QPalette statusPalette = m_status->palette();
    statusPalette.setColor(QPalette::Window, QColor(0xFF, 0xE0, 0x82));
    m_status->setPalette(statusPalette);
    auto* statusLayout = new QHBoxLayout(m_status);
    statusLayout->setContentsMargins(sidePadding, 6, sidePadding, 6);
    m_statusText = new QLabel(m_status);
    m_statusText->setObjectName(QStringLiteral("statusText"));
    m_statusText->setTextFormat(Qt::PlainText);
    m_statusText->setWordWrap(true);
    setTextStyle(m_statusText, statusPixelSize, true, QColor(0x3E, 0x2C, 0x00));
    statusLayout->addWidget(m_statusText, 1);
    m_signIn =
        new FilledButton(QStringLiteral("Sign in again"), Constants::primaryColor, 4.0, m_status);
    m_signIn->setObjectName(QStringLiteral("signInAgainButton"));
    m_signIn->setCursor(Qt::PointingHandCursor);
    statusLayout->addWidget(m_signIn, 0, Qt::AlignVCenter);
    connect(m_signIn, &QPushButton::clicked, this, &PhotoWatcherBody::signInRequested);
    // The strip stays hidden until setStatus gives it text; relayout shows it.
    m_status->hide();

    m_resultsList = new QListView(this);
    m_resultsList->setObjectName(QStringLiteral("batchResultsList"));
    m_resultsList->setWordWrap(true);
    // Uniform item sizes let the view take every row's height from one row.
    m_resultsList->setUniformItemSizes(true);
    m_resultsList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_resultsList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_resultsList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette listPalette = m_resultsList->palette();
    listPalette.setColor(QPalette::Base, Qt::white);
    listPalette.setColor(QPalette::AlternateBase, Constants::secondaryColor);
    m_resultsList->setPalette(listPalette);
    m_resultsList->setAlternatingRowColors(true);
    // Room around each row's two lines, and a rule between rows, for a list read at a glance.
    m_resultsList->setStyleSheet(QStringLiteral(
        "QListView#batchResultsList { border: none; border-bottom: 2px solid #16505C; }"
        "QListView#batchResultsList::item { padding: 6px 14px; border-bottom: 1px solid #D5E3DC; }"
        "QListView#batchResultsList::item:selected { background: #16505C; color: white; }"));
    QFont listFont = m_resultsList->font();
    listFont.setPixelSize(statusPixelSize);
    m_resultsList->setFont(listFont);
    m_resultsList->hide();
    // Both a click and activation (e.g. Return on the current row) send the same row number.
    connect(m_resultsList, &QListView::clicked, this,
            [this](const QModelIndex& index) { Q_EMIT resultChosen(index.row()); });
    connect(m_resultsList, &QListView::activated, this,
            [this](const QModelIndex& index) { Q_EMIT resultChosen(index.row()); });

    // Sets the first visibility and geometry of every part: Idle with no folder shows only the
    // select box.
    showView(View::Idle);
}

void PhotoWatcherBody::setResultsModel(QAbstractItemModel* model) {
    m_resultsList->setModel(model);
}

void PhotoWatcherBody::setResultsListOpen(bool open) {
    m_resultsListOpen = open;
    relayout();
    // The list takes the keyboard when it opens, so the results can be gone through with the arrow
    // keys at once.
    if (open)
        m_resultsList->setFocus(Qt::OtherFocusReason);
}

void PhotoWatcherBody::setPhotoLine(const QString& text) {
    m_photoLine->setText(text);
    // An empty text hides the line in the results view. The outcome view's photo line gets the
    // same text and stays visible.
    m_photoLine->setVisible(!text.isEmpty());
    m_outcomePhoto->setText(text);
}

void PhotoWatcherBody::setOutcome(const QString& title, const QString& reason, bool failure) {
    m_outcomeTitle->setText(title);
    // The title keeps its bold font; only its colour switches between red for a failure and the
    // brand colour.
    setTextStyle(m_outcomeTitle, 0, true,
                 failure ? Constants::failureRed : Constants::primaryColor);
    m_outcomeReason->setText(reason);
    m_outcomeReason->setVisible(!reason.isEmpty());
}

void PhotoWatcherBody::setStatus(const QString& text, bool offerSignIn) {
    m_statusText->setText(text);
    // An empty text makes relayout hide the whole strip, whatever offerSignIn says.
    m_signIn->setVisible(offerSignIn);
    relayout();
}

void PhotoWatcherBody::setWatchedFolder(const std::optional<QString>& folder) {
    // Having a folder decides between the select button and the watching text in the Idle view,
    // and whether the results list may open.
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
    // The previous picture is deleted; the new one is parented to the image box when the layout
    // adds it.
    delete m_picture;
    m_picture = picture;
    m_imageBox->layout()->addWidget(picture);
}

void PhotoWatcherBody::showView(View view) {
    m_view = view;
    relayout();
}

QSize PhotoWatcherBody::windowSize() const {
    // Part of the geometry follows the top-level window, so the body's size does not change the
    // image or loading box heights.
    return window()->size();
}

void PhotoWatcherBody::resizeEvent(QResizeEvent* event) {
    relayout();
    QWidget::resizeEvent(event);
}

QRect PhotoWatcherBody::contentRect() const {
    // When the strip shows, the content starts below it, e.g. at y = 40 under a 40 px strip.
    if (!m_status->isVisible())
        return rect();
    return rect().adjusted(0, m_status->height(), 0, 0);
}

void PhotoWatcherBody::relayout() {
    const QSize window = windowSize();
    const int w = window.width();
    const int h = window.height();
    const bool idle = m_view == View::Idle;
    const bool loading = m_view == View::Loading || m_view == View::LoadingOverResult;
    const bool results = m_view == View::Results;
    const bool outcome = m_view == View::Outcome;
    const bool band = m_view == View::LoadingOverResult || results || outcome;

    // The strip is shown exactly when it has text, in every view.
    const bool status = !m_statusText->text().isEmpty();
    m_status->setVisible(status);
    if (status) {
        // The strip's height for the current width is used when its layout provides one; otherwise
        // its preferred height.
        const int statusHeight = m_status->heightForWidth(width()) > 0
                                     ? m_status->heightForWidth(width())
                                     : m_status->sizeHint().height();
        m_status->setGeometry(0, 0, width(), statusHeight);
        // Raised so that it lies over any other part placed at the top.
        m_status->raise();
    }
    const QRect content = contentRect();

    // Idle shows only one of the two: the button before a folder is chosen, the text after.
    m_selectBox->setVisible(idle && !m_hasFolder);
    m_watching->setVisible(idle && m_hasFolder);
    m_loadingBox->setVisible(loading);
    m_results->setVisible(results);
    m_outcome->setVisible(outcome);
    m_band->setVisible(band);

    if (idle && !m_hasFolder) {
        const QSize box = m_selectBox->sizeHint();
        m_selectBox->setGeometry((width() - box.width()) / 2,
                                 content.top() + (content.height() - box.height()) / 2, box.width(),
                                 box.height());
    } else if (idle) {
        // The text is kept 16 px from each side, and no wider than one line of it: in a 300 px
        // body it is at most 268 px wide.
        const int textWidth =
            std::min(std::max(0, width() - 2 * sidePadding), m_watching->sizeHint().width());
        const int textHeight = m_watching->heightForWidth(textWidth);
        m_watching->setGeometry((width() - textWidth) / 2,
                                content.top() + (content.height() - textHeight) / 2, textWidth,
                                textHeight);
    }

    if (loading) {
        // With a window 800 px high the box is 320 px high with a 200 px margin above it.
        const int boxHeight = static_cast<int>(std::lround(h / 2.5));
        const int margin = static_cast<int>(std::lround(h / 4.0));
        // Alone, the box stands centred together with its top margin; over a result, at the
        // top of the body.
        const int top = m_view == View::Loading ? (content.height() - margin - boxHeight) / 2 : 0;
        m_loadingBox->setGeometry(0, content.top() + top + margin, w, boxHeight);
    }

    // The picture area is the window's width by half its height, e.g. 400×400 for a 400×800
    // window, whatever the view.
    m_imageBox->setFixedSize(w, static_cast<int>(std::lround(h / 2.0)));
    if (results)
        m_results->setGeometry(content);
    if (outcome)
        m_outcome->setGeometry(content.adjusted(0, 0, 0, -bandHeight));
    if (band) {
        // The band always sits on the body's bottom edge and is raised over the results, which
        // scroll beneath it.
        m_band->setGeometry(0, height() - bandHeight, width(), bandHeight);
        m_band->raise();
    }

    // The list is shown only while it is open and a folder is being watched.
    const bool list = m_resultsListOpen && m_hasFolder;
    m_resultsList->setVisible(list);
    if (list) {
        // At most about six rows, and never over the band: the newest result stays in sight.
        const int rowHeight =
            std::max(m_resultsList->sizeHintForRow(0), 2 * fontMetrics().height());
        // For example, 10 results give 6 rows; an empty model or no model still gives one row.
        const int rows =
            m_resultsList->model() ? std::clamp(m_resultsList->model()->rowCount(), 1, 6) : 1;
        // With 40 px rows and no frame, 6 rows ask for 240 px.
        const int wanted = rows * rowHeight + 2 * m_resultsList->frameWidth();
        // The list never reaches into the band, but always has room for at least one row.
        const int room = std::max(rowHeight, content.height() - bandHeight);
        m_resultsList->setGeometry(0, content.top(), width(), std::min(wanted, room));
        m_resultsList->raise();
    }
}
