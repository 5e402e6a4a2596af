/*
 * Shows one batch of the record. The constructor builds the title bar, the heading labels, the
 * export buttons, the picture pane and the outcome list, then read() fills them from the
 * RecordKeeper's store. When the store, the batch or its outcomes cannot be read, showFailure()
 * hides all of it behind a red message. An empty batch keeps the heading and shows a plain message
 * in place of the pane and list. Choosing a row sends that outcome to the picture pane, and the
 * export buttons hand the batch to BatchExport as a spawned task.
 */
#include "screens/batch_screen.h"

#include "controllers/record_keeper.h"
#include "core/async.h"
#include "core/errors.h"
#include "core/service_registry.h"
#include "gui/navigator.h"
#include "record/batch_record.h"
#include "screens/batch_outcomes_model.h"
#include "screens/outcome_picture_pane.h"
#include "screens/photo_watcher_title_bar.h"
#include "utils/constants.h"
#include "widgets/elided_label.h"
#include "widgets/filled_button.h"
#include "widgets/record_row_delegate.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The colour is applied only when valid, so callers pass QColor() to keep the palette's text
// colour; the label is returned so that a new one can be made and styled in one expression.
QLabel* headingLabel(QLabel* label, const QString& name, int pixelSize, bool bold,
                     const QColor& colour) {
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    if (colour.isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
    }
    return label;
}

// Lets a narrow heading wrap only between the parts of "12 photos analysed · 56 items · …", so
// that a count never stands on a line without its word.
QString wrappingBetweenParts(const QString& text) {
    const QString separator = QStringLiteral(" · ");
    QStringList parts = text.split(separator);
    for (QString& part : parts)
        part.replace(QLatin1Char(' '), QChar(QChar::Nbsp));
    return parts.join(separator);
}

} // namespace

BatchScreen::BatchScreen(qint64 batchId, BatchTexts::ModelNamer namer, QWidget* parent)
    : QWidget(parent)
    , m_batchId(batchId)
    , m_titleBar(new PhotoWatcherTitleBar(this))
    , m_content(new QWidget(this))
    , m_message(new QLabel(this)) {
    setObjectName(QStringLiteral("batchScreen"));
    connect(m_titleBar, &PhotoWatcherTitleBar::backRequested, this, [] {
        if (Navigator* navigator = Navigator::instance())
            navigator->goBack();
    });

    // The returned pointer is not needed here, because m_folder already has its ElidedLabel type.
    m_folder = new ElidedLabel(m_content);
    headingLabel(m_folder, QStringLiteral("batchFolder"), headingPixelSize, true,
                 Constants::primaryColor);
    m_period = headingLabel(new QLabel(m_content), QStringLiteral("batchPeriod"), headingPixelSize,
                            false, QColor());
    m_counts = headingLabel(new QLabel(m_content), QStringLiteral("batchCounts"), headingPixelSize,
                            false, QColor());
    m_counts->setWordWrap(true);
    m_failures = headingLabel(new QLabel(m_content), QStringLiteral("batchFailures"),
                              headingPixelSize, true, Constants::failureRed);

    m_exportCsv = new FilledButton(QStringLiteral("Export CSV"), Constants::primaryColor,
                                   buttonRadius, m_content);
    m_exportCsv->setObjectName(QStringLiteral("exportCsvButton"));
    m_exportPdf = new FilledButton(QStringLiteral("Export PDF"), Constants::primaryColor,
                                   buttonRadius, m_content);
    m_exportPdf->setObjectName(QStringLiteral("exportPdfButton"));
    for (FilledButton* button : {m_exportCsv, m_exportPdf}) {
        QFont font = button->font();
        font.setPixelSize(buttonPixelSize);
        font.setBold(true);
        button->setFont(font);
        // With the same Expanding policy, the two buttons share the row's width equally.
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    connect(m_exportCsv, &QAbstractButton::clicked, this,
            [this] { exportAs(BatchExport::Format::Csv); });
    connect(m_exportPdf, &QAbstractButton::clicked, this,
            [this] { exportAs(BatchExport::Format::Pdf); });
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(sectionGap);
    buttons->addWidget(m_exportCsv);
    buttons->addWidget(m_exportPdf);

    m_pane = new OutcomePicturePane(m_content);
    m_list = new QListView(m_content);
    m_list->setObjectName(QStringLiteral("outcomeList"));
    m_list->setFrameShape(QFrame::NoFrame);
    // The list owns the delegate, so the delegate goes when the list does.
    m_list->setItemDelegate(new RecordRowDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Mouse tracking gives the view mouse moves even when no button is pressed.
    m_list->setMouseTracking(true);
    m_list->setAccessibleName(QStringLiteral("Photos of the batch"));

    auto* heading = new QVBoxLayout;
    heading->setContentsMargins(sidePadding, sectionGap, sidePadding, 0);
    heading->setSpacing(2);
    heading->addWidget(m_folder);
    heading->addWidget(m_period);
    heading->addWidget(m_counts);
    heading->addWidget(m_failures);
    heading->addSpacing(sectionGap);
    heading->addLayout(buttons);
    heading->addSpacing(sectionGap);
    auto* paneBox = new QVBoxLayout;
    paneBox->setContentsMargins(sidePadding, 0, sidePadding, sectionGap);
    paneBox->addWidget(m_pane);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(heading);
    // With stretches 5 and 6, the pane gets roughly 5/11 of the room under the heading and the
    // list roughly 6/11.
    column->addLayout(paneBox, pictureStretch);
    // A line between the picture and the list that scrolls beneath it.
    auto* rule = new QWidget(m_content);
    rule->setFixedHeight(1);
    // Without background filling, the Window colour set below would not be painted.
    rule->setAutoFillBackground(true);
    QPalette rulePalette = rule->palette();
    rulePalette.setColor(QPalette::Window, RecordRowDelegate::separatorLine());
    rule->setPalette(rulePalette);
    column->addWidget(rule);
    column->addWidget(m_list, listStretch);

    headingLabel(m_message, QStringLiteral("batchMessage"), messagePixelSize, false, QColor());
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    // A frame's contents margins are its frame's; the label's own margin keeps the text off the
    // edges.
    m_message->setMargin(sidePadding);
    m_message->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_titleBar);
    layout->addWidget(m_content, 1);
    // The message shares the outer layout with the content, and read() and showFailure() decide
    // which of them shows; an empty batch shows both, with equal stretch.
    layout->addWidget(m_message, 1);

    // Tab moves from the back arrow to CSV, then PDF, then the list.
    setTabOrder(&m_titleBar->backButton(), m_exportCsv);
    setTabOrder(m_exportCsv, m_exportPdf);
    setTabOrder(m_exportPdf, m_list);
    // Reading comes last, once every widget it fills exists.
    read(namer);
}

void BatchScreen::read(const BatchTexts::ModelNamer& namer) {
    // This plain title stays when any read below fails.
    m_titleBar->setTitle(QStringLiteral("BATCH"));
    RecordKeeper& keeper = ServiceRegistry::find<RecordKeeper>();
    BatchRecord* record = keeper.store();
    if (!record) {
        showFailure(keeper.failure());
        return;
    }
    QList<RecordedOutcome> outcomes;
    try {
        m_batch = record->batch(m_batchId);
        if (m_batch)
            outcomes = record->outcomes(m_batchId);
    } catch (const AppError& error) {
        // Reset so that batch() reports none after a failed read, even when the batch itself was
        // read before the outcomes threw.
        m_batch.reset();
        showFailure(error.description());
        return;
    }
    if (!m_batch) {
        showFailure(QStringLiteral("This batch is no longer in the record."));
        return;
    }
    const BatchSummary& batch = *m_batch;
    m_titleBar->setTitle(BatchTexts::modelName(batch.model, namer).toUpper() +
                         QStringLiteral(" BATCH"));
    m_folder->setText(BatchTexts::folder(batch.folder));
    m_period->setText(BatchTexts::period(batch));
    QString counts = BatchTexts::counts(batch.totals);
    const QString share = BatchTexts::badShare(batch.totals);
    if (!share.isEmpty())
        counts += QStringLiteral(" · ") + share;
    m_counts->setText(wrappingBetweenParts(counts));
    m_failures->setText(BatchTexts::failures(batch.totals));
    m_failures->setVisible(!m_failures->text().isEmpty());

    // The model is made only after the batch was read, so outcomes() stays nullptr on every
    // failure path above.
    m_outcomes = new BatchOutcomesModel(std::move(outcomes), batch.startedAt, this);
    m_list->setModel(m_outcomes);
    // This is connected after setModel, because setting a model gives the view a new selection
    // model.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &BatchScreen::showCurrentOutcome);
    if (m_outcomes->rowCount() == 0) {
        // The message keeps its default text colour here; only showFailure() turns it red.
        m_pane->hide();
        m_list->hide();
        m_message->setText(QString::fromLatin1(noOutcomesText));
        m_message->show();
        return;
    }
    // Making the newest row current fires currentChanged, which fills the pane through
    // showCurrentOutcome().
    m_list->setCurrentIndex(m_outcomes->index(0));
}

void BatchScreen::showFailure(const QString& reason) {
    // The whole content goes, heading and export buttons included, leaving only the title bar and
    // the message.
    m_content->hide();
    m_message->setText(reason);
    QPalette palette = m_message->palette();
    palette.setColor(QPalette::WindowText, Constants::failureRed);
    m_message->setPalette(palette);
    m_message->show();
}

void BatchScreen::showCurrentOutcome() {
    const QModelIndex current = m_list->currentIndex();
    if (!m_outcomes || !current.isValid())
        return;
    // The pane gets the row's outcome together with the text the model gives that row for
    // TrailingRole.
    m_pane->showOutcome(m_outcomes->outcomeAt(current.row()),
                        current.data(RecordRowDelegate::TrailingRole).toString());
}

// The list takes the keyboard when the screen first appears; the navigator keeps that focus for
// the screen's later returns.
void BatchScreen::showEvent(QShowEvent* event) {
    if (!m_shownBefore) {
        m_shownBefore = true;
        // After a failure, or for an empty batch, the list is not visible, and then nothing takes
        // the focus here.
        if (m_list->isVisibleTo(this))
            m_list->setFocus(Qt::OtherFocusReason);
    }
    QWidget::showEvent(event);
}

void BatchScreen::exportAs(BatchExport::Format format) {
    // The store is looked up again at each press; when the keeper has none at that moment, the
    // export is refused with the keeper's failure shown as a banner.
    RecordKeeper& keeper = ServiceRegistry::find<RecordKeeper>();
    BatchRecord* record = keeper.store();
    if (!record) {
        if (Navigator* navigator = Navigator::instance())
            navigator->showBanner(BatchExport::failedTitle, keeper.failure(),
                                  Constants::failureRed);
        return;
    }
    // The export runs as its own task, and this method returns without waiting for it.
    spawn(BatchExport::exportBatch(*record, m_batchId, format));
}
