/*
 * Runs the folder-watch screen. PhotoWatcher lays out a title bar, a totals strip hidden until a
 * watch exists, and the body; its child _PhotoWatcherState holds the FolderWatch, the results list
 * model, a one-second countdown and the open dialogs. The watch starts from a folder the operator
 * picks or from a resumed batch. Each change of the watch, of the countdown or of the chosen
 * earlier result calls m_builder->rebuild(), which runs build() to redraw the screen from the
 * camera controller and the watch. When the screen's route closes, endWatch() detaches the screen
 * and leaves the watch to finish its photos alone.
 */
#include "screens/fish_image_screen.h"

#include "controllers/auth_controller.h"
#include "controllers/batch_session.h"
#include "controllers/camera_controller.h"
#include "controllers/folder_watch.h"
#include "controllers/record_keeper.h"
#include "core/async.h"
#include "core/debug_output.h"
#include "core/native_path.h"
#include "core/service_registry.h"
#include "gui/banner_presenter.h"
#include "gui/controller_builder.h"
#include "gui/navigator.h"
#include "platform/facilities.h"
#include "platform/folder_picker.h"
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
    buildLayout();
    // Last: the state asks for the folder as soon as it exists.
    m_state = new _PhotoWatcherState(*this);
}

PhotoWatcher::PhotoWatcher(const BatchSummary& resumed, QWidget* parent)
    : QWidget(parent)
    , m_titleBar(new PhotoWatcherTitleBar(this))
    , m_totals(new BatchTotalsStrip(this))
    , m_body(new PhotoWatcherBody(this)) {
    buildLayout();
    // A resumed batch skips the folder picker, and the state carries on in the batch's own folder.
    m_state = new _PhotoWatcherState(*this, resumed);
}

void PhotoWatcher::buildLayout() {
    setObjectName(QStringLiteral("photoWatcher"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_titleBar);
    layout->addWidget(m_totals);
    layout->addWidget(m_body, 1);
    // The strip stays hidden until showTotals() finds a watch.
    m_totals->hide();
    connect(m_totals, &BatchTotalsStrip::resultsListToggled, this, [this] {
        // The strip's button flips the body's list, and the strip is then told the list's new
        // state, so the two never disagree.
        m_body->setResultsListOpen(!m_body->isResultsListOpen());
        m_totals->setListOpen(m_body->isResultsListOpen());
    });
}

PhotoWatcher::~PhotoWatcher() = default;

namespace {

// Plain digits with no locale grouping, unlike the counts in BatchTexts.
template <typename Count>
QString countText(const std::optional<Count>& count) {
    // A reply that failed part-way can leave a species without its counts.
    return count ? QString::number(*count) : QStringLiteral("-");
}

template <typename Count>
void setResultLines(PhotoWatcherBody& body, const QString& category, const QString& species,
                    const std::optional<Count>& detected, const std::optional<Count>& good,
                    const std::optional<Count>& bad) {
    // For a category C with counts 5, 3 and 2, this sets "C Species : …", "C Detected : 5", "Good
    // C : 3" and "Bad C : 2".
    body.setResultLines(category + QStringLiteral(" Species : ") + species,
                        category + QStringLiteral(" Detected : ") + countText(detected),
                        QStringLiteral("Good ") + category + QStringLiteral(" : ") +
                            countText(good),
                        QStringLiteral("Bad ") + category + QStringLiteral(" : ") + countText(bad));
}

QString photos(int count) {
    // Only 1 takes the singular, so 0 gives "0 photos".
    return count == 1 ? QStringLiteral("1 photo") : QStringLiteral("%1 photos").arg(count);
}

} // namespace

// Parented to the screen, the state is destroyed along with it; the folder picker is spawned at
// once.
_PhotoWatcherState::_PhotoWatcherState(PhotoWatcher& screen)
    : QObject(&screen)
    , m_screen(screen) {
    connectScreen();
    spawn(_selectWatchedFolder());
}

_PhotoWatcherState::_PhotoWatcherState(PhotoWatcher& screen, const BatchSummary& resumed)
    : QObject(&screen)
    , m_screen(screen) {
    connectScreen();
    watchedFolder = resumed.folder;
    m_screen.body().setWatchedFolder(watchedFolder);
    // The watch is built from the resumed summary, rather than from a folder path as
    // _initWatcher() builds it.
    startWatch(std::make_unique<FolderWatch>(ServiceRegistry::find<MyCameraController>(),
                                             ServiceRegistry::find<RecordKeeper>(), resumed,
                                             FolderWatch::defaultOptions()));
}

_PhotoWatcherState::~_PhotoWatcherState() {
    // The watch ends with the screen; the screen no longer shows what it does meanwhile.
    if (watcher)
        watcher->disconnect(this);
}

void _PhotoWatcherState::connectScreen() {
    setObjectName(QStringLiteral("photoWatcherState"));
    PhotoWatcher& screen = m_screen;
    // build() runs on each rebuild() call, with the camera controller the builder supplies.
    m_builder = new ControllerBuilder<MyCameraController>(
        &screen, [this](MyCameraController& controller) { build(controller); });
    connect(&screen.titleBar(), &PhotoWatcherTitleBar::backRequested, this,
            &_PhotoWatcherState::goBack);
    connect(&screen.body(), &PhotoWatcherBody::selectFolderRequested, this,
            [this] { spawn(_selectWatchedFolder()); });
    connect(&screen.body(), &PhotoWatcherBody::signInRequested, this,
            &_PhotoWatcherState::openSignInDialog);
    // The results model starts with no session, and startWatch() gives it one.
    m_resultsModel = new BatchResultsModel(this);
    screen.body().setResultsModel(m_resultsModel);
    connect(&screen.body(), &PhotoWatcherBody::resultChosen, this,
            &_PhotoWatcherState::showEarlierResult);
    connect(&screen.totalsStrip(), &BatchTotalsStrip::showNewestRequested, this,
            &_PhotoWatcherState::showNewestResult);
    m_countdown = new QTimer(this);
    // Each tick rebuilds the screen so that the "Trying again in N s" count goes down.
    m_countdown->setInterval(1000);
    connect(m_countdown, &QTimer::timeout, this, [this] { m_builder->rebuild(); });
    // This comes last, so the route is checked while the navigator is still making this screen.
    watchRoute();
}

// While the navigator makes this screen, the route on top is the one that will show it; when it
// closes, the watch ends with it.
void _PhotoWatcherState::watchRoute() {
    Navigator* navigator = Navigator::instance();
    if (!navigator)
        return;
    Route* top = navigator->topRoute();
    // A dialog, a route whose widget already exists, or another screen's route is not this
    // screen's route; in that case m_route stays unset and no route closing ends the watch.
    if (top && !top->isDialog() && !top->widget() &&
        top->name() == Navigator::screenRouteName<PhotoWatcher>()) {
        m_route = top;
        connect(top, &Route::closed, this, &_PhotoWatcherState::endWatch);
    }
}

QCoro::Task<> _PhotoWatcherState::_selectWatchedFolder() {
    // One picker at a time; a second press while one is up does nothing.
    if (m_picking || watchedFolder || m_closed)
        co_return;
    m_picking = true;
    // The state can be destroyed while the picker is up, and self tells whether it is still there
    // afterwards.
    QPointer<_PhotoWatcherState> self(this);
    std::optional<QString> folder;
    try {
        auto picking = Facilities::folderPicker().pickFolder();
        folder = co_await std::move(picking);
    } catch (...) {
        // When the picker fails, the flag is cleared if the state survives, so a later press can
        // open another picker, and the error goes on to the caller.
        if (self)
            self->m_picking = false;
        throw;
    }
    if (!self)
        co_return;
    // Cleared before the checks below, so a cancelled picker leaves the button working.
    m_picking = false;
    // Closed while the dialog was up: nothing more to watch for.
    if (!folder || m_closed || (m_route && m_route->isClosed()))
        co_return;
    watchedFolder = folder;
    m_screen.body().setWatchedFolder(watchedFolder);
    // This rebuild shows the chosen folder at once, before the watch starts; startWatch() rebuilds
    // again afterwards.
    m_builder->rebuild();
    _initWatcher();
}

void _PhotoWatcherState::_initWatcher() {
    // Only called once a folder has been chosen.
    Q_ASSERT(watchedFolder);
    startWatch(std::make_unique<FolderWatch>(ServiceRegistry::find<MyCameraController>(),
                                             ServiceRegistry::find<RecordKeeper>(), *watchedFolder,
                                             FolderWatch::defaultOptions()));
}

void _PhotoWatcherState::startWatch(std::unique_ptr<FolderWatch> watch) {
    watcher = std::move(watch);
    // The model follows the new watch's batch session, replacing any earlier one.
    m_resultsModel->setSession(&watcher->batch());
    connect(&watcher->batch(), &BatchSession::outcomeAdded, this, [this] {
        // A new result always shows: looking at an earlier one never hides its arrival.
        m_earlierShown.reset();
    });
    connect(watcher.get(), &FolderWatch::changed, this, [this] { m_builder->rebuild(); });
    // Only the first sign-out opens the dialog; a successful sign-in clears m_signInOffered, so a
    // later sign-out offers it again.
    connect(watcher.get(), &FolderWatch::signedOut, this, [this] {
        if (!m_signInOffered) {
            m_signInOffered = true;
            openSignInDialog();
        }
    });
    // This rebuild shows the totals strip now that a watch exists.
    m_builder->rebuild();
}

void _PhotoWatcherState::_processNewFile(const QString& path) {
    // Files are ignored until a watch exists.
    if (watcher)
        watcher->add(path);
}

int _PhotoWatcherState::waitingCount() const {
    return watcher ? watcher->waitingCount() : 0;
}

void _PhotoWatcherState::endWatch() {
    // m_closed keeps the folder picker and the sign-in dialog from opening after this.
    m_closed = true;
    m_countdown->stop();
    if (!watcher)
        return;
    // Disconnected first, so nothing the watch does while it finishes rebuilds this screen any
    // more.
    watcher->disconnect(this);
    m_resultsModel->setSession(nullptr);
    // It finishes the photos under way on its own, then goes.
    FolderWatch* leaving = watcher.release();
    leaving->leave();
    // A watch still finishing its photos is given no parent, so this screen's destruction does not
    // take it; one that is not leaving is deleted through the event loop.
    if (leaving->isLeaving())
        leaving->setParent(nullptr);
    else
        leaving->deleteLater();
}

void _PhotoWatcherState::goBack() {
    Navigator* navigator = Navigator::instance();
    // Photos under way get a moment to finish on their own: only the ones that wait count.
    const int waiting = waitingCount();
    // A banner on screen is closed first, as everywhere; the question comes after.
    if (waiting == 0 || !navigator || navigator->banners().hasBanners()) {
        leave();
        return;
    }
    // A second back press while the question is up does nothing.
    if (m_leaveDialog)
        return;
    // With 3 photos waiting, this asks "3 photos have not been analysed yet. Leave anyway?".
    const QString question =
        (waiting == 1 ? QStringLiteral("1 photo has not been analysed yet.")
                      : QStringLiteral("%1 photos have not been analysed yet.").arg(waiting)) +
        QStringLiteral(" Leave anyway?");
    auto* dialog = new ConfirmDialog(QStringLiteral("Leave?"), question, QStringLiteral("Yes"),
                                     QStringLiteral("No"));
    connect(dialog, &ConfirmDialog::confirmed, this, [this] {
        // The dialog is popped only while it is still on top, and then the screen leaves.
        if (Navigator* nav = Navigator::instance(); nav && nav->topRoute() == m_leaveDialog)
            nav->pop();
        leave();
    });
    connect(dialog, &ConfirmDialog::cancelled, this, [this] {
        if (Navigator* nav = Navigator::instance(); nav && nav->topRoute() == m_leaveDialog)
            nav->pop();
    });
    // A press outside the dialog can also dismiss it.
    m_leaveDialog = navigator->openDialog(dialog, /*barrierDismissible=*/true);
}

void _PhotoWatcherState::leave() {
    ServiceRegistry::find<MyCameraController>().resetResult();
    // The screen shows the latest photo's outcome: cleared too, so a screen that stays (a
    // banner was closed instead) is back in its idle view.
    if (watcher)
        watcher->clearLatest();
    if (Navigator* navigator = Navigator::instance())
        navigator->goBack();
}

void _PhotoWatcherState::openSignInDialog() {
    Navigator* navigator = Navigator::instance();
    // Only one dialog at a time, and none once the screen's watch has ended.
    if (!navigator || m_signInDialog || m_closed)
        return;
    // The dialog opens with the address already in the sign-in form.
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
    // Held weakly, because the dialog can close while the sign-in runs.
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
    // A failed sign-in leaves the dialog open with the failure and leaves m_signInOffered set, so
    // further sign-outs open no new dialog.
    if (!outcome.ok) {
        if (dialog)
            dialog->showFailure(outcome.failure);
        co_return;
    }
    // Popped only while the dialog is still on top, so no other route is ever closed in its place.
    if (Navigator* nav = Navigator::instance();
        nav && m_signInDialog && nav->topRoute() == m_signInDialog)
        nav->pop();
    m_signInOffered = false;
    if (watcher)
        watcher->resumeAfterSignIn();
}

void _PhotoWatcherState::build(MyCameraController& controller) {
    m_screen.titleBar().setTitle(controller.fishName.toUpper() + QStringLiteral(" MODEL"));

    PhotoWatcherBody& body = m_screen.body();
    body.setWatchedFolder(watchedFolder);
    showTotals();
    const QString status = statusText();
    // The second argument tells the body whether the queue is held for a sign-out.
    body.setStatus(status, watcher && watcher->queue().holding() == PhotoQueue::Holding::SignedOut);
    const bool counting = watcher && watcher->queue().nextTry().has_value();
    // The timer runs only while the queue has a next try, so the seconds in the status are counted
    // down only then.
    if (counting != m_countdown->isActive())
        counting ? m_countdown->start() : m_countdown->stop();

    // An earlier result the operator asked for shows until the next one arrives.
    if (m_earlierShown && watcher) {
        if (const std::optional<RecordedOutcome> earlier =
                watcher->batch().outcomeAt(*m_earlierShown)) {
            // An earlier result wins over loading and over a lost folder; one that cannot be read
            // falls through to the usual view.
            showRecorded(*earlier, controller);
            return;
        }
    }
    // What the screen shows when it is not loading: the latest photo's outcome; without one
    // (fields written by other means), the controller's last result.
    const std::optional<PhotoOutcome>* latest = watcher ? &watcher->latest() : nullptr;
    const bool hasLatest = latest && latest->has_value();
    // An analysed outcome with no species counts as showing nothing; without a latest outcome, an
    // empty controller result does too.
    const bool showsSomething = hasLatest
                                    ? ((*latest)->outcome.kind != AnalysisOutcome::Kind::Analysed ||
                                       !(*latest)->outcome.species.isEmpty())
                                    : !controller.result.isEmpty();
    if (controller.loading) {
        // When something is already shown, the loading view is the one laid over that result.
        body.showView(showsSomething ? PhotoWatcherBody::View::LoadingOverResult
                                     : PhotoWatcherBody::View::Loading);
        return;
    }
    if (watcher && watcher->state() == FolderWatch::State::FolderLost) {
        showFolderLost();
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
    // The controller's result has no photo of the watch behind it, so the photo line is blank.
    body.setPhotoLine({});
    setResultLines(body, controller.category, controller.result, controller.numberOfFishes,
                   controller.goodFishes, controller.badFishes);
    showResult(controller.image, controller);
}

void _PhotoWatcherState::showFolderLost() {
    PhotoWatcherBody& body = m_screen.body();
    body.setPhotoLine({});
    // The third argument is true, as for the other failure messages and unlike "nothing detected".
    body.setOutcome(QStringLiteral("Watched folder lost"),
                    QStringLiteral("%1\n%2 Photos are not being analysed; the watch starts again "
                                   "by itself when the folder is back.")
                        .arg(QDir::toNativeSeparators(NativePath::readable(watcher->folder())),
                             watcher->lostReason()),
                    true);
    body.showView(PhotoWatcherBody::View::Outcome);
}

void _PhotoWatcherState::showOutcome(const PhotoOutcome& latest,
                                     const MyCameraController& controller) {
    PhotoWatcherBody& body = m_screen.body();
    const AnalysisOutcome& outcome = latest.outcome;
    const QString& category = controller.category;
    // The photo line is set first, so every kind of outcome below carries it.
    body.setPhotoLine(photoLine(latest.path, latest.at));
    using Kind = AnalysisOutcome::Kind;
    if (outcome.kind == Kind::Analysed) {
        setResultLines(body, category, outcome.species, outcome.detected, outcome.good,
                       outcome.bad);
        showResult(outcome.image, controller);
        return;
    }
    if (outcome.kind == Kind::NothingDetected) {
        body.setOutcome(QStringLiteral("No ") + category + QStringLiteral(" detected"),
                        QStringLiteral("Nothing was found in this photo."), false);
    } else if (latest.willRetry) {
        // A photo that will be retried says when: after a new sign-in if it was a sign-out,
        // otherwise on its own.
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

void _PhotoWatcherState::showRecorded(const RecordedOutcome& outcome,
                                      const MyCameraController& controller) {
    PhotoWatcherBody& body = m_screen.body();
    // The outcome's relativePath is joined to the watch's folder, giving the full path that
    // photoLine() expects.
    const QString path = QDir(watcher->folder()).filePath(outcome.relativePath);
    const QString line =
        QStringLiteral("Earlier result: ") + photoLine(path, outcome.recordedAt.toLocalTime());
    if (outcome.kind == QLatin1String(RecordedKind::analysed)) {
        setResultLines(body, controller.category, outcome.species, outcome.detected, outcome.good,
                       outcome.bad);
        // The picture comes from the record (or the writes that wait for it).
        const QImage picture = BatchSession::picture(outcome);
        // A picture the record lacks is shown through display(nullptr).
        body.setPicture(ResultPicture::display(picture.isNull() ? nullptr : &picture));
        // The cached picture is no longer on screen, so the next showResult() builds its picture
        // again instead of matching m_pictureOf.
        m_hasPicture = false;
        body.showView(PhotoWatcherBody::View::Results);
    } else if (outcome.kind == QLatin1String(RecordedKind::nothingDetected)) {
        body.setOutcome(QStringLiteral("No ") + controller.category + QStringLiteral(" detected"),
                        QStringLiteral("Nothing was found in this photo."), false);
        body.showView(PhotoWatcherBody::View::Outcome);
    } else {
        const bool skipped = outcome.kind == QLatin1String(RecordedKind::duplicate) ||
                             outcome.kind == QLatin1String(RecordedKind::replaced);
        // A duplicate or replaced photo reads "Not sent", with its reason and without the failure
        // flag; any other kind counts as a failure.
        body.setOutcome(skipped ? QStringLiteral("Not sent") : QStringLiteral("Not analysed"),
                        outcome.reason, !skipped);
        body.showView(PhotoWatcherBody::View::Outcome);
    }
    body.setPhotoLine(line);
}

void _PhotoWatcherState::showEarlierResult(int row) {
    if (!watcher || row < 0 || row >= watcher->batch().finalCount())
        return;
    // The row becomes a final order the same way the results model maps it: with 120 outcomes, row
    // 0 is order 120.
    m_earlierShown = watcher->batch().finalCount() - row;
    m_screen.body().setResultsListOpen(false);
    m_screen.totalsStrip().setListOpen(false);
    m_builder->rebuild();
    // The list that had the focus is gone; the way back to the newest is the next step.
    m_screen.totalsStrip().showNewestButton().setFocus(Qt::OtherFocusReason);
}

void _PhotoWatcherState::showNewestResult() {
    m_earlierShown.reset();
    m_builder->rebuild();
    m_screen.totalsStrip().resultsButton().setFocus(Qt::OtherFocusReason);
}

void _PhotoWatcherState::showTotals() {
    BatchTotalsStrip& strip = m_screen.totalsStrip();
    strip.setVisible(watcher != nullptr);
    if (!watcher)
        return;
    const BatchSession& batch = watcher->batch();
    const BatchTotals& totals = batch.totals();
    // Empty parts are dropped, so a batch with nothing judged and no failures shows only the
    // counts.
    QStringList parts{BatchTexts::counts(totals), BatchTexts::badShare(totals),
                      BatchTexts::failures(totals)};
    parts.removeAll(QString());
    strip.setTotals(parts.join(QStringLiteral(" · ")),
                    BatchTexts::recordGap(ServiceRegistry::find<RecordKeeper>()),
                    static_cast<int>(batch.finalCount()));
    strip.setShowingEarlier(m_earlierShown.has_value());
}

void _PhotoWatcherState::showResult(const QString& image, const MyCameraController& controller) {
    PhotoWatcherBody& body = m_screen.body();
    // Sharing is checked first: comparing a large picture's text is not free.
    const bool samePicture =
        m_hasPicture && (m_pictureOf.isSharedWith(image) || m_pictureOf == image);
    // Skipping an unchanged picture matters because build() runs on every rebuild, including each
    // countdown tick.
    if (!samePicture) {
        body.setPicture(controller.buildImageWidget(image));
        m_pictureOf = image;
        m_hasPicture = true;
    }
    body.showView(PhotoWatcherBody::View::Results);
}

QString _PhotoWatcherState::photoLine(const QString& path, const QDateTime& at) const {
    // With a watched folder /w, the path /w/a/b.jpg becomes "a/b.jpg"; with no folder, the full
    // path is kept.
    const QString name = watchedFolder ? QDir(*watchedFolder).relativeFilePath(path) : path;
    // The time is printed as given: showRecorded() converts it to local time first, while
    // showOutcome() passes the photo's time unchanged.
    return QStringLiteral("Photo %1 at %2")
        .arg(NativePath::readable(name), at.toString(QStringLiteral("HH:mm:ss")));
}

QString _PhotoWatcherState::statusText() const {
    if (!watcher)
        return {};
    const PhotoQueue& queue = watcher->queue();
    const int pending = queue.pendingCount();
    // With no pending photos there is no status line, whatever the queue's hold.
    if (pending == 0)
        return {};
    switch (queue.holding()) {
    case PhotoQueue::Holding::FolderLost:
        return QStringLiteral("%1 waiting until the folder is back.").arg(photos(pending));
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
    // With 5 pending, 2 in flight and 1 incomplete, this shows "2 photos waiting to be sent. 1
    // photo waiting for the file to complete."; with all of them in flight, it is empty.
    const int waiting = pending - queue.inFlightCount() - incomplete;
    QStringList parts;
    if (waiting > 0)
        parts << QStringLiteral("%1 waiting to be sent.").arg(photos(waiting));
    if (incomplete > 0)
        parts << QStringLiteral("%1 waiting for the file to complete.").arg(photos(incomplete));
    return parts.join(QLatin1Char(' '));
}
