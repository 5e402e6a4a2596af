#include "screens/fish_image_screen.h"

#include "controllers/auth_controller.h"
#include "controllers/batch_session.h"
#include "controllers/camera_controller.h"
#include "controllers/photo_road.h"
#include "controllers/record_keeper.h"
#include "core/async.h"
#include "core/debug_output.h"
#include "core/native_path.h"
#include "core/service_registry.h"
#include "core/settings.h"
#include "gui/banner_presenter.h"
#include "gui/controller_builder.h"
#include "gui/navigator.h"
#include "platform/facilities.h"
#include "platform/folder_picker.h"
#include "platform/watcher/directory_watcher.h"
#include "screens/batch_results_model.h"
#include "screens/batch_texts.h"
#include "screens/photo_watcher_body.h"
#include "screens/photo_watcher_title_bar.h"
#include "widgets/batch_totals_strip.h"
#include "widgets/confirm_dialog.h"
#include "widgets/filled_button.h"
#include "widgets/result_picture.h"
#include "widgets/sign_in_again_dialog.h"

#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QTimer>
#include <QVBoxLayout>

PhotoWatcher::PhotoWatcher(QWidget* parent)
    : QWidget(parent)
    , m_titleBar(new PhotoWatcherTitleBar(this))
    , m_totals(new BatchTotalsStrip(this))
    , m_body(new PhotoWatcherBody(this)) {
    setObjectName(QStringLiteral("photoWatcher"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_titleBar);
    layout->addWidget(m_totals);
    layout->addWidget(m_body, 1);
    m_totals->hide();
    connect(m_totals, &BatchTotalsStrip::resultsListToggled, this, [this] {
        m_body->setResultsListOpen(!m_body->isResultsListOpen());
        m_totals->setListOpen(m_body->isResultsListOpen());
    });
    // Last: the state asks for the folder as soon as it exists.
    m_state = new _PhotoWatcherState(*this);
}

PhotoWatcher::~PhotoWatcher() = default;

namespace {

QString countText(const std::optional<std::int64_t>& count) {
    // A reply that failed part-way can leave a species without its counts.
    return count ? QString::number(*count) : QStringLiteral("-");
}

void setResultLinesOf(PhotoWatcherBody& body, const AnalysisOutcome& outcome,
                      const QString& category) {
    body.setResultLines(
        category + QStringLiteral(" Species : ") + outcome.species,
        category + QStringLiteral(" Detected : ") + countText(outcome.detected),
        QStringLiteral("Good ") + category + QStringLiteral(" : ") + countText(outcome.good),
        QStringLiteral("Bad ") + category + QStringLiteral(" : ") + countText(outcome.bad));
}

QString photos(int count) {
    return count == 1 ? QStringLiteral("1 photo") : QStringLiteral("%1 photos").arg(count);
}

} // namespace

_PhotoWatcherState::_PhotoWatcherState(PhotoWatcher& screen)
    : QObject(&screen)
    , m_screen(screen) {
    setObjectName(QStringLiteral("photoWatcherState"));
    m_builder = new ControllerBuilder<MyCameraController>(
        &screen, [this](MyCameraController& controller) { build(controller); });
    connect(&screen.titleBar(), &PhotoWatcherTitleBar::backRequested, this,
            &_PhotoWatcherState::goBack);
    connect(&screen.body(), &PhotoWatcherBody::selectFolderRequested, this,
            [this] { spawn(_selectWatchedFolder()); });
    connect(&screen.body(), &PhotoWatcherBody::signInRequested, this,
            &_PhotoWatcherState::openSignInDialog);
    m_resultsModel = new BatchResultsModel(this);
    screen.body().setResultsModel(m_resultsModel);
    connect(&screen.body(), &PhotoWatcherBody::resultChosen, this,
            &_PhotoWatcherState::showEarlierResult);
    connect(&screen.totalsStrip(), &BatchTotalsStrip::showNewestRequested, this,
            &_PhotoWatcherState::showNewestResult);
    m_countdown = new QTimer(this);
    m_countdown->setInterval(1000);
    connect(m_countdown, &QTimer::timeout, this, [this] { m_builder->rebuild(); });

    // While the navigator makes this screen, the route on top is the one that will show it;
    // when it closes, the watch ends with it.
    if (Navigator* navigator = Navigator::instance()) {
        Route* top = navigator->topRoute();
        if (top && !top->isDialog() && !top->widget() &&
            top->name() == Navigator::screenRouteName<PhotoWatcher>()) {
            m_route = top;
            connect(top, &Route::closed, this, &_PhotoWatcherState::endWatch);
        }
    }

    spawn(_selectWatchedFolder());
}

_PhotoWatcherState::~_PhotoWatcherState() = default;

QCoro::Task<> _PhotoWatcherState::_selectWatchedFolder() {
    // One picker at a time; a second press while one is up does nothing.
    if (m_picking || watchedFolder || m_closed)
        co_return;
    m_picking = true;
    QPointer<_PhotoWatcherState> self(this);
    std::optional<QString> folder;
    try {
        auto picking = Facilities::folderPicker().pickFolder();
        folder = co_await std::move(picking);
    } catch (...) {
        if (self)
            self->m_picking = false;
        throw;
    }
    if (!self)
        co_return;
    m_picking = false;
    // Closed while the dialog was up: nothing more to watch for.
    if (!folder || m_closed || (m_route && m_route->isClosed()))
        co_return;
    watchedFolder = folder;
    m_screen.body().setWatchedFolder(watchedFolder);
    m_builder->rebuild();
    _initWatcher();
}

void _PhotoWatcherState::_initWatcher() {
    Q_ASSERT(watchedFolder);
    MyCameraController& controller = ServiceRegistry::find<MyCameraController>();
    batch = std::make_unique<BatchSession>(ServiceRegistry::find<RecordKeeper>(), *watchedFolder,
                                           ModelSelection{controller.category, controller.part,
                                                          controller.mlModel, controller.fishName});
    m_resultsModel->setSession(batch.get());
    connect(batch.get(), &BatchSession::entryAdded, this, [this] {
        // A new result always shows: looking at an earlier one never hides its arrival.
        m_earlierFromFirst.reset();
    });
    connect(batch.get(), &BatchSession::changed, this, [this] { m_builder->rebuild(); });
    road = std::make_unique<PhotoRoad>(controller, PhotoRoad::defaultLimits());
    connect(&road->queue(), &PhotoQueue::photoFinished, batch.get(), &BatchSession::record);
    connect(road.get(), &PhotoRoad::changed, this, [this] { m_builder->rebuild(); });
    connect(road.get(), &PhotoRoad::signedOut, this, [this] {
        if (!m_signInOffered) {
            m_signInOffered = true;
            openSignInDialog();
        }
    });
    watcher = std::make_unique<DirectoryWatcher>(*watchedFolder);
    connect(watcher.get(), &DirectoryWatcher::fileAdded, this,
            &_PhotoWatcherState::_processNewFile);
    connect(watcher.get(), &DirectoryWatcher::fileModified, road.get(),
            [road = road.get()](const QString& path) { road->queue().changed(path); });
}

void _PhotoWatcherState::_processNewFile(const QString& path) {
    debugPrint(QStringLiteral("New file added: ") + NativePath::readable(path));
    if (road)
        road->queue().add(path);
}

void _PhotoWatcherState::endWatch() {
    m_closed = true;
    m_countdown->stop();
    // Nothing is sent or sent again for a closed screen; analyses under way end on their own.
    if (road) {
        road->disconnect(this);
        road.release()->deleteLater();
    }
    // Outcomes of analyses still under way no longer belong to the batch.
    if (batch) {
        batch->end();
        batch->disconnect(this);
    }
    if (!watcher)
        return;
    // Possibly inside one of the watcher's own reports: let it finish before it goes.
    watcher->disconnect(this);
    watcher.release()->deleteLater();
}

void _PhotoWatcherState::goBack() {
    Navigator* navigator = Navigator::instance();
    const int pending = road ? road->queue().pendingCount() : 0;
    // A banner on screen is closed first, as everywhere; the question comes after.
    if (pending == 0 || !navigator || navigator->banners().hasBanners()) {
        leave();
        return;
    }
    if (m_leaveDialog)
        return;
    const QString question =
        (pending == 1 ? QStringLiteral("1 photo has not been analysed yet.")
                      : QStringLiteral("%1 photos have not been analysed yet.").arg(pending)) +
        QStringLiteral(" Leave anyway?");
    auto* dialog = new ConfirmDialog(QStringLiteral("Leave?"), question, QStringLiteral("Yes"),
                                     QStringLiteral("No"));
    connect(dialog, &ConfirmDialog::confirmed, this, [this] {
        if (Navigator* nav = Navigator::instance(); nav && nav->topRoute() == m_leaveDialog)
            nav->pop();
        if (road) {
            const QStringList dropped = road->queue().dropAll();
            if (batch)
                batch->recordDropped(dropped);
        }
        leave();
    });
    connect(dialog, &ConfirmDialog::cancelled, this, [this] {
        if (Navigator* nav = Navigator::instance(); nav && nav->topRoute() == m_leaveDialog)
            nav->pop();
    });
    m_leaveDialog = navigator->openDialog(dialog, /*barrierDismissible=*/true);
}

void _PhotoWatcherState::leave() {
    ServiceRegistry::find<MyCameraController>().resetResult();
    if (Navigator* navigator = Navigator::instance())
        navigator->goBack();
}

void _PhotoWatcherState::openSignInDialog() {
    Navigator* navigator = Navigator::instance();
    if (!navigator || m_signInDialog || m_closed)
        return;
    const QString email = ServiceRegistry::find<AuthController>().emailController.text();
    auto* dialog = new SignInAgainDialog(email);
    connect(dialog, &SignInAgainDialog::signInRequested, this,
            [this](const QString& address, const QString& password) {
                spawn(signInAgain(address, password));
            });
    connect(dialog, &SignInAgainDialog::cancelled, this, [this] {
        if (Navigator* nav = Navigator::instance(); nav && nav->topRoute() == m_signInDialog)
            nav->pop();
    });
    m_signInDialog = navigator->openDialog(dialog, /*barrierDismissible=*/true);
}

QCoro::Task<> _PhotoWatcherState::signInAgain(QString email, QString password) {
    QPointer<_PhotoWatcherState> self(this);
    QPointer<SignInAgainDialog> dialog =
        m_signInDialog ? qobject_cast<SignInAgainDialog*>(m_signInDialog->widget()) : nullptr;
    if (dialog)
        dialog->setBusy(true);
    QCoro::Task<SignInOutcome> signingIn =
        ServiceRegistry::find<AuthController>().signIn(email, password);
    const SignInOutcome outcome = co_await std::move(signingIn);
    if (!self)
        co_return;
    if (dialog)
        dialog->setBusy(false);
    if (!outcome.ok) {
        if (dialog)
            dialog->showFailure(outcome.failure);
        co_return;
    }
    if (Navigator* nav = Navigator::instance();
        nav && m_signInDialog && nav->topRoute() == m_signInDialog)
        nav->pop();
    m_signInOffered = false;
    if (road)
        road->queue().resume();
}

void _PhotoWatcherState::build(MyCameraController& controller) {
    m_screen.titleBar().setTitle(controller.fishName.toUpper() + QStringLiteral(" MODEL"));

    PhotoWatcherBody& body = m_screen.body();
    body.setWatchedFolder(watchedFolder);
    showTotals();
    const QString status = statusText();
    body.setStatus(status, road && road->queue().holding() == PhotoQueue::Holding::SignedOut);
    const bool counting = road && road->queue().nextTry().has_value();
    if (counting != m_countdown->isActive())
        counting ? m_countdown->start() : m_countdown->stop();

    // What the screen shows when it is not loading: the latest photo's outcome; without one
    // (fields written by other means), the controller's last result.
    const std::optional<PhotoOutcome>* latest = road ? &road->latest() : nullptr;
    const bool hasLatest = latest && latest->has_value();
    const bool showsSomething = hasLatest
                                    ? ((*latest)->outcome.kind != AnalysisOutcome::Kind::Analysed ||
                                       !(*latest)->outcome.species.isEmpty())
                                    : !controller.result.isEmpty();
    // An earlier result the operator asked for shows until the next one arrives.
    if (m_earlierFromFirst && batch && *m_earlierFromFirst < batch->entries().size()) {
        const QList<BatchEntry>& entries = batch->entries();
        showEntry(entries.at(entries.size() - 1 - *m_earlierFromFirst), controller);
        return;
    }
    if (controller.loading) {
        body.showView(showsSomething ? PhotoWatcherBody::View::LoadingOverResult
                                     : PhotoWatcherBody::View::Loading);
        return;
    }
    if (!showsSomething) {
        body.showView(PhotoWatcherBody::View::Idle);
        return;
    }
    if (hasLatest) {
        showOutcome(**latest, controller);
        return;
    }
    body.setPhotoLine({});
    body.setResultLines(controller.category + QStringLiteral(" Species : ") + controller.result,
                        controller.category + QStringLiteral(" Detected : ") +
                            countText(controller.numberOfFishes),
                        QStringLiteral("Good ") + controller.category + QStringLiteral(" : ") +
                            countText(controller.goodFishes),
                        QStringLiteral("Bad ") + controller.category + QStringLiteral(" : ") +
                            countText(controller.badFishes));
    showResult(controller.image, controller);
}

void _PhotoWatcherState::showOutcome(const PhotoOutcome& latest,
                                     const MyCameraController& controller) {
    PhotoWatcherBody& body = m_screen.body();
    const AnalysisOutcome& outcome = latest.outcome;
    const QString& category = controller.category;
    body.setPhotoLine(photoLine(latest));
    using Kind = AnalysisOutcome::Kind;
    if (outcome.kind == Kind::Analysed) {
        setResultLinesOf(body, outcome, category);
        showResult(outcome.image, controller);
        return;
    }
    if (outcome.kind == Kind::NothingDetected) {
        body.setOutcome(QStringLiteral("No ") + category + QStringLiteral(" detected"),
                        QStringLiteral("Nothing was found in this photo."), false);
    } else if (latest.willRetry) {
        const QString next = outcome.kind == Kind::SignedOut
                                 ? QStringLiteral(" It will be sent after you sign in again.")
                                 : QStringLiteral(" It will be sent again automatically.");
        body.setOutcome(QStringLiteral("Not analysed yet"),
                        AnalysisOutcome::reasonText(outcome.kind, outcome.statusCode) + next, true);
    } else {
        body.setOutcome(QStringLiteral("Not analysed"),
                        AnalysisOutcome::reasonText(outcome.kind, outcome.statusCode), true);
    }
    body.showView(PhotoWatcherBody::View::Outcome);
}

void _PhotoWatcherState::showEntry(const BatchEntry& entry, const MyCameraController& controller) {
    PhotoWatcherBody& body = m_screen.body();
    const PhotoOutcome shown{entry.path, 0, entry.recorded.recordedAt.toLocalTime(), entry.outcome,
                             false};
    if (entry.outcome.kind == AnalysisOutcome::Kind::Analysed) {
        setResultLinesOf(body, entry.outcome, controller.category);
        // The picture comes from the record (or memory), not from the outcome's text.
        const QImage picture = batch->picture(entry);
        body.setPicture(ResultPicture::display(picture.isNull() ? nullptr : &picture));
        m_hasPicture = false;
        body.showView(PhotoWatcherBody::View::Results);
    } else {
        showOutcome(shown, controller);
    }
    body.setPhotoLine(QStringLiteral("Earlier result: ") + photoLine(shown));
}

void _PhotoWatcherState::showEarlierResult(int row) {
    if (!batch || row < 0 || row >= batch->entries().size())
        return;
    m_earlierFromFirst = batch->entries().size() - 1 - row;
    m_screen.body().setResultsListOpen(false);
    m_screen.totalsStrip().setListOpen(false);
    m_builder->rebuild();
    // The list that had the focus is gone; the way back to the newest is the next step.
    m_screen.totalsStrip().showNewestButton().setFocus(Qt::OtherFocusReason);
}

void _PhotoWatcherState::showNewestResult() {
    m_earlierFromFirst.reset();
    m_builder->rebuild();
    m_screen.totalsStrip().resultsButton().setFocus(Qt::OtherFocusReason);
}

void _PhotoWatcherState::showTotals() {
    BatchTotalsStrip& strip = m_screen.totalsStrip();
    strip.setVisible(batch != nullptr);
    if (!batch)
        return;
    const BatchTotals& totals = batch->totals();
    QStringList parts{BatchTexts::counts(totals), BatchTexts::badShare(totals),
                      BatchTexts::failures(totals)};
    parts.removeAll(QString());
    const QString failure =
        batch->isKept() ? QString() : ServiceRegistry::find<RecordKeeper>().failure();
    strip.setTotals(parts.join(QStringLiteral(" · ")),
                    batch->isKept() ? QString()
                                    : (failure.isEmpty() ? QStringLiteral("not kept") : failure),
                    static_cast<int>(batch->entries().size()));
    strip.setShowingEarlier(m_earlierFromFirst.has_value());
}

void _PhotoWatcherState::showResult(const QString& image, const MyCameraController& controller) {
    PhotoWatcherBody& body = m_screen.body();
    // Sharing is checked first: comparing a large picture's text is not free.
    const bool samePicture =
        m_hasPicture && (m_pictureOf.isSharedWith(image) || m_pictureOf == image);
    if (!samePicture) {
        body.setPicture(controller.buildImageWidget(image));
        m_pictureOf = image;
        m_hasPicture = true;
    }
    body.showView(PhotoWatcherBody::View::Results);
}

QString _PhotoWatcherState::photoLine(const PhotoOutcome& outcome) const {
    const QString name =
        watchedFolder ? QDir(*watchedFolder).relativeFilePath(outcome.path) : outcome.path;
    return QStringLiteral("Photo %1 at %2")
        .arg(NativePath::readable(name), outcome.at.toString(QStringLiteral("HH:mm:ss")));
}

QString _PhotoWatcherState::statusText() const {
    if (!road)
        return {};
    const PhotoQueue& queue = road->queue();
    const int pending = queue.pendingCount();
    if (pending == 0)
        return {};
    switch (queue.holding()) {
    case PhotoQueue::Holding::SignedOut:
        return QStringLiteral("Signed out. %1 waiting until you sign in again.")
            .arg(photos(pending));
    case PhotoQueue::Holding::ServiceTrouble: {
        QString text = QStringLiteral("%1 waiting. %2")
                           .arg(photos(pending), AnalysisOutcome::reasonText(*queue.trouble(), 0));
        if (const std::optional<QDateTime> next = queue.nextTry()) {
            const qint64 seconds =
                std::max<qint64>(1, (QDateTime::currentDateTime().msecsTo(*next) + 999) / 1000);
            text += QStringLiteral(" Trying again in %1 s.").arg(seconds);
        } else {
            text += QStringLiteral(" Trying again now.");
        }
        return text;
    }
    case PhotoQueue::Holding::None:
        break;
    }
    const int incomplete = queue.incompleteCount();
    const int waiting = pending - queue.inFlightCount() - incomplete;
    QStringList parts;
    if (waiting > 0)
        parts << QStringLiteral("%1 waiting to be sent.").arg(photos(waiting));
    if (incomplete > 0)
        parts << QStringLiteral("%1 waiting for the file to complete.").arg(photos(incomplete));
    return parts.join(QLatin1Char(' '));
}
