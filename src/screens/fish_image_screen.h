#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class ControllerBuilderBase;
class DirectoryWatcher;
class MyCameraController;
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
    ~PhotoWatcher() override;

    _PhotoWatcherState& state() const { return *m_state; }
    PhotoWatcherTitleBar& titleBar() const { return *m_titleBar; }
    PhotoWatcherBody& body() const { return *m_body; }

private:
    PhotoWatcherTitleBar* m_titleBar;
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
    ~_PhotoWatcherState() override;

    // Runs the folder picker; a chosen folder is stored and watched. A cancelled picker
    // changes nothing; any other failure reaches the caller.
    QCoro::Task<> _selectWatchedFolder();
    // Starts the watch on watchedFolder, which must be set.
    void _initWatcher();
    // Starts the analysis of a new file without waiting for it.
    void _processNewFile(const QString& path);

    // None until a folder is chosen; then it never changes.
    std::optional<QString> watchedFolder;
    // The watch on watchedFolder; none before a folder is chosen and after the screen closed.
    std::unique_ptr<DirectoryWatcher> watcher;

private:
    void build(MyCameraController& controller);
    void goBack();
    void endWatch();

    PhotoWatcher& m_screen;
    ControllerBuilderBase* m_builder;
    // The route that shows this screen, while it is being opened by the navigator.
    QPointer<Route> m_route;
    bool m_closed = false;
    bool m_picking = false;
    // The picture text that the image box shows, so a rebuild decodes a new picture only.
    QString m_pictureOf;
    bool m_hasPicture = false;
};
