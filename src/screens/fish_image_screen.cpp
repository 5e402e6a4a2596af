#include "screens/fish_image_screen.h"

#include "controllers/camera_controller.h"
#include "core/async.h"
#include "core/controller_builder.h"
#include "core/debug_output.h"
#include "core/navigator.h"
#include "core/service_registry.h"
#include "platform/directory_watcher.h"
#include "platform/facilities.h"
#include "platform/folder_picker.h"
#include "screens/photo_watcher_body.h"
#include "screens/photo_watcher_title_bar.h"

#include <QVBoxLayout>

PhotoWatcher::PhotoWatcher(QWidget* parent)
    : QWidget(parent)
    , m_titleBar(new PhotoWatcherTitleBar(this))
    , m_body(new PhotoWatcherBody(this)) {
    setObjectName(QStringLiteral("photoWatcher"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_titleBar);
    layout->addWidget(m_body, 1);
    // Last: the state asks for the folder as soon as it exists.
    m_state = new _PhotoWatcherState(*this);
}

PhotoWatcher::~PhotoWatcher() = default;

namespace {

QString countText(const std::optional<std::int64_t>& count) {
    // A reply that failed part-way can leave a species without its counts.
    return count ? QString::number(*count) : QStringLiteral("-");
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
    watcher = std::make_unique<DirectoryWatcher>(*watchedFolder);
    connect(watcher.get(), &DirectoryWatcher::fileAdded, this,
            &_PhotoWatcherState::_processNewFile);
}

void _PhotoWatcherState::_processNewFile(const QString& path) {
    debugPrint(QStringLiteral("New file added: ") + path);
    spawn(ServiceRegistry::find<MyCameraController>().getAutoResult(path));
}

void _PhotoWatcherState::endWatch() {
    m_closed = true;
    if (!watcher)
        return;
    // Possibly inside one of the watcher's own reports: let it finish before it goes.
    watcher->disconnect(this);
    watcher.release()->deleteLater();
}

void _PhotoWatcherState::goBack() {
    ServiceRegistry::find<MyCameraController>().resetResult();
    if (Navigator* navigator = Navigator::instance())
        navigator->goBack();
}

void _PhotoWatcherState::build(MyCameraController& controller) {
    m_screen.titleBar().setTitle(controller.fishName.toUpper() + QStringLiteral(" MODEL"));

    PhotoWatcherBody& body = m_screen.body();
    body.setWatchedFolder(watchedFolder);
    const bool hasResult = !controller.result.isEmpty();
    if (controller.loading) {
        body.showView(hasResult ? PhotoWatcherBody::View::LoadingOverResult
                                : PhotoWatcherBody::View::Loading);
        return;
    }
    if (!hasResult) {
        body.showView(PhotoWatcherBody::View::Idle);
        return;
    }

    const QString& category = controller.category;
    body.setResultLines(category + QStringLiteral(" Species : ") + controller.result,
                        category + QStringLiteral(" Detected : ") +
                            countText(controller.numberOfFishes),
                        QStringLiteral("Good ") + category + QStringLiteral(" : ") +
                            countText(controller.goodFishes),
                        QStringLiteral("Bad ") + category + QStringLiteral(" : ") +
                            countText(controller.badFishes));
    // Sharing is checked first: comparing a large picture's text is not free.
    const bool samePicture = m_hasPicture && (m_pictureOf.isSharedWith(controller.image) ||
                                              m_pictureOf == controller.image);
    if (!samePicture) {
        body.setPicture(controller.buildImageWidget());
        m_pictureOf = controller.image;
        m_hasPicture = true;
    }
    body.showView(PhotoWatcherBody::View::Results);
}
