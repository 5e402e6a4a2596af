#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class BatchResultsModel;
class BatchTotalsStrip;
struct BatchSummary;
class ControllerBuilderBase;
class FolderWatch;
class MyCameraController;
struct PhotoOutcome;
struct RecordedOutcome;
class QTimer;
class PhotoWatcherBody;
class PhotoWatcherTitleBar;
class Route;
class _PhotoWatcherState;

// The folder-watch analysis screen: asks for a folder as it opens, watches it, and hands every
// file that arrives below it to the analysis controller, whose progress and last result it
// shows. Each opening makes a new screen with a new state.
class PhotoWatcher : public QWidget {
    Q_OBJECT
public:
    explicit PhotoWatcher(QWidget* parent = nullptr);
    // Goes on with a batch that ended unexpectedly, in its folder, without asking for one.
    explicit PhotoWatcher(const BatchSummary& resumed, QWidget* parent = nullptr);
    ~PhotoWatcher() override;

    _PhotoWatcherState& state() const { return *m_state; }
    PhotoWatcherTitleBar& titleBar() const { return *m_titleBar; }
    PhotoWatcherBody& body() const { return *m_body; }
    // Between the title bar and the body, once a folder is watched.
    BatchTotalsStrip& totalsStrip() const { return *m_totals; }

private:
    void buildLayout();

    PhotoWatcherTitleBar* m_titleBar;
    BatchTotalsStrip* m_totals;
    PhotoWatcherBody* m_body;
    _PhotoWatcherState* m_state;
};

// The state of one PhotoWatcher: the folder chosen for it and the watch on that folder. The
// watch belongs to this state: it ends when the screen is closed, so a closed screen never
// sends another photo and reopening never adds a second watch.
class _PhotoWatcherState : public QObject {
    Q_OBJECT
public:
    // Asks for the folder at once, before the screen is first drawn.
    explicit _PhotoWatcherState(PhotoWatcher& screen);
    // Watches the resumed batch's folder at once.
    _PhotoWatcherState(PhotoWatcher& screen, const BatchSummary& resumed);
    ~_PhotoWatcherState() override;

    // Runs the folder picker; a chosen folder is stored and watched. A cancelled picker
    // changes nothing; any other failure reaches the caller.
    QCoro::Task<> _selectWatchedFolder();
    // Starts the watch on watchedFolder, which must be set.
    void _initWatcher();
    // Puts a new file on its way to the analysis without waiting for it.
    void _processNewFile(const QString& path);

    // Opens the dialog that signs in again in place (when it is not open already).
    void openSignInDialog();

    // None until a folder is chosen; then it never changes.
    std::optional<QString> watchedFolder;
    // The watch on watchedFolder; none before a folder is chosen and after the screen closed.
    std::unique_ptr<FolderWatch> watcher;

    // Photos that have no outcome and are not under way.
    int waitingCount() const;
    // Ends the watch: what waits is kept as not sent, what is under way gets a moment to
    // finish. Done when the screen closes and when the program ends.
    void endWatch();

    // Shows an earlier result of the batch (a row of its list, newest first) until the next
    // result arrives or the operator returns to the newest.
    void showEarlierResult(int row);
    void showNewestResult();
    // The place of the earlier result shown among the batch's outcomes; none while the newest
    // shows.
    std::optional<qint64> earlierShown() const { return m_earlierShown; }

private:
    void connectScreen();
    void watchRoute();
    void startWatch(std::unique_ptr<FolderWatch> watch);
    void build(MyCameraController& controller);
    void showOutcome(const PhotoOutcome& latest, const MyCameraController& controller);
    void showResult(const QString& image, const MyCameraController& controller);
    void showRecorded(const RecordedOutcome& outcome, const MyCameraController& controller);
    void showFolderLost();
    void showTotals();
    QString statusText() const;
    QString photoLine(const QString& path, const QDateTime& at) const;
    void goBack();
    void leave();
    QCoro::Task<> signInAgain(QString email, QString password);

    PhotoWatcher& m_screen;
    ControllerBuilderBase* m_builder;
    // The route that shows this screen, while it is being opened by the navigator.
    QPointer<Route> m_route;
    bool m_closed = false;
    bool m_picking = false;
    // The sign-in dialog opens by itself once each time the service signs the operator out.
    bool m_signInOffered = false;
    QPointer<Route> m_signInDialog;
    QPointer<Route> m_leaveDialog;
    // Counts down the pause before held photos go again.
    QTimer* m_countdown;
    // The picture text that the image box shows, so a rebuild decodes a new picture only.
    QString m_pictureOf;
    bool m_hasPicture = false;
    BatchResultsModel* m_resultsModel;
    std::optional<qint64> m_earlierShown;
};
