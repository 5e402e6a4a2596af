/*
 * Lists the record's past batches and opens one on a click or Return. The constructor builds the
 * title bar, list and message label, then asks the RecordKeeper for its store: with no store, or
 * when the BatchListModel reports a failure, the list is hidden and the label shows why in red; an
 * empty model shows the empty text instead. The first showEvent puts keyboard focus on the list,
 * and openBatch hands the chosen row's batch id to the Navigator.
 */
#include "screens/history_screen.h"

#include "controllers/record_keeper.h"
#include "core/service_registry.h"
#include "gui/navigator.h"
#include "screens/batch_list_model.h"
#include "screens/batch_screen.h"
#include "screens/photo_watcher_title_bar.h"
#include "utils/constants.h"
#include "widgets/record_row_delegate.h"

#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QVBoxLayout>

namespace {

// Return and Enter open the current row, as a click does; the list alone would only report
// them as "activated", which a double click reports too.
class OpenOnReturn : public QObject {
public:
    // Parenting the filter to the list means it is deleted along with the list.
    OpenOnReturn(QListView* list, std::function<void(const QModelIndex&)> open)
        : QObject(list)
        , m_list(list)
        , m_open(std::move(open)) {
        list->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_list && event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
            // Only an unmodified Return or Enter with a valid current row is taken; Shift+Return,
            // or Return with no current row, goes on to the list as usual.
            if (enter && key->modifiers() == Qt::NoModifier && m_list->currentIndex().isValid()) {
                // Auto-repeats are swallowed without opening, so holding the key down opens one
                // batch screen, not several.
                if (!key->isAutoRepeat())
                    m_open(m_list->currentIndex());
                // Consuming the press keeps the list from also handling the key.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QListView* m_list;
    std::function<void(const QModelIndex&)> m_open;
};

} // namespace

HistoryScreen::HistoryScreen(BatchTexts::ModelNamer namer, QWidget* parent)
    : QWidget(parent)
    , m_namer(std::move(namer))
    , m_titleBar(new PhotoWatcherTitleBar(this))
    , m_list(new QListView(this))
    , m_message(new QLabel(this)) {
    setObjectName(QStringLiteral("historyScreen"));
    m_titleBar->setTitle(QString::fromLatin1(title));
    connect(m_titleBar, &PhotoWatcherTitleBar::backRequested, this, [] {
        if (Navigator* navigator = Navigator::instance())
            navigator->goBack();
    });

    m_list->setObjectName(QStringLiteral("batchList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setItemDelegate(new RecordRowDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setMouseTracking(true);
    m_list->setAccessibleName(QStringLiteral("Past batches"));
    connect(m_list, &QListView::clicked, this, &HistoryScreen::openBatch);
    new OpenOnReturn(m_list, [this](const QModelIndex& index) { openBatch(index); });

    m_message->setObjectName(QStringLiteral("historyMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    // A frame's contents margins are its frame's; the label's own margin keeps the text off the
    // edges.
    m_message->setMargin(messageMargin);
    QFont messageFont = m_message->font();
    messageFont.setPixelSize(messagePixelSize);
    m_message->setFont(messageFont);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_titleBar);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_message, 1);

    RecordKeeper& keeper = ServiceRegistry::find<RecordKeeper>();
    BatchRecord* record = keeper.store();
    // With no store, m_batches stays nullptr; showEvent and openBatch both check for that.
    if (!record) {
        showNotKept(keeper.failure());
        return;
    }
    m_batches = new BatchListModel(*record, m_namer, this);
    // A failure reported after construction also replaces the list with the red message.
    connect(m_batches, &BatchListModel::failed, this, &HistoryScreen::showNotKept);
    m_list->setModel(m_batches);
    // The model's failure is checked before its row count, so a failed model shows the reason
    // rather than the empty text.
    if (!m_batches->failure().isEmpty())
        showNotKept(m_batches->failure());
    else if (m_batches->rowCount() == 0)
        showMessage(QString::fromLatin1(emptyText), false);
    else
        m_message->hide();
}

void HistoryScreen::showMessage(const QString& text, bool failure) {
    m_message->setText(text);
    QPalette palette = m_message->palette();
    // The colour is set on every call, so a later plain message does not keep the red from an
    // earlier failure in the label's copied palette.
    palette.setColor(QPalette::WindowText,
                     failure ? Constants::failureRed : this->palette().color(QPalette::WindowText));
    m_message->setPalette(palette);
    m_list->hide();
    m_message->show();
}

void HistoryScreen::showNotKept(const QString& reason) {
    // The label reads notKeptText, a blank line, then the reason.
    showMessage(QString::fromLatin1(notKeptText) + QStringLiteral("\n\n") + reason, true);
}

// The list takes the keyboard when the screen first appears, its place on the newest batch
// (not chosen until the keyboard moves or a row is clicked); the navigator keeps that focus for
// the screen's later returns.
void HistoryScreen::showEvent(QShowEvent* event) {
    if (!m_shownBefore) {
        m_shownBefore = true;
        // False when a message has replaced the list; nothing takes focus then.
        if (m_list->isVisibleTo(this)) {
            // NoUpdate sets row 0 as current without selecting it.
            if (!m_list->currentIndex().isValid() && m_batches && m_batches->rowCount() > 0)
                m_list->selectionModel()->setCurrentIndex(m_batches->index(0),
                                                          QItemSelectionModel::NoUpdate);
            m_list->setFocus(Qt::OtherFocusReason);
        }
    }
    QWidget::showEvent(event);
}

void HistoryScreen::openBatch(const QModelIndex& index) {
    Navigator* navigator = Navigator::instance();
    if (!navigator || !m_batches || !index.isValid())
        return;
    // The factory captures the id and a copy of the namer, not this, so it needs nothing from this
    // screen when it runs.
    const qint64 batchId = m_batches->batchAt(index.row()).id;
    const BatchTexts::ModelNamer namer = m_namer;
    navigator->openScreen<BatchScreen>(
        [batchId, namer] { return new BatchScreen(batchId, namer); });
}
