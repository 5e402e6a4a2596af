// Shows the application window on the folder-watch screen and saves a picture of it once the
// screen has fully arrived: the results view with a result picture and counts, the loading
// panel (alone or over an earlier result), or the idle view. Used by
// scripts/screenshot-photo-watcher.sh under a virtual display to review the screen's look.
//
// The analysis controller's fields are set directly, as a finished (or running) analysis
// leaves them; the folder picker answers with a temporary folder without a dialog.

#include "app/facility_registration.h"
#include "app/my_app.h"
#include "controllers/camera_controller.h"
#include "core/service_registry.h"
#include "gui/navigator.h"
#include "platform/facilities.h"
#include "platform/folder_picker.h"
#include "screens/fish_image_screen.h"
#include "window_capture.h"

#include <QApplication>
#include <QBuffer>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

class FixedFolderPicker : public FolderPicker {
public:
    explicit FixedFolderPicker(std::optional<QString> folder)
        : m_folder(std::move(folder)) {}
    QCoro::Task<std::optional<QString>> pickFolder() override { co_return m_folder; }

private:
    std::optional<QString> m_folder;
};

// A result picture as the service returns one: the photo with a box and a verdict drawn
// around each item.
QString resultPictureBase64() {
    QImage photo(QStringLiteral(":/assets/images/sardine.png"));
    QImage picture(640, 480, QImage::Format_RGB32);
    picture.fill(QColor(0x2b, 0x3a, 0x42));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QList<QPair<QRect, bool>> items = {{{30, 40, 180, 180}, true},
                                             {{230, 30, 180, 180}, true},
                                             {{430, 50, 180, 180}, false},
                                             {{120, 260, 180, 180}, true},
                                             {{340, 270, 180, 180}, false}};
    QFont font = painter.font();
    font.setPixelSize(18);
    font.setBold(true);
    painter.setFont(font);
    for (const auto& [box, good] : items) {
        painter.drawImage(box, photo);
        const QColor colour = good ? QColor(0x4C, 0xAF, 0x50) : QColor(0xF4, 0x43, 0x36);
        painter.setPen(QPen(colour, 4));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(box);
        const QRect tag(box.left(), box.top() - 2, 70, 24);
        painter.fillRect(tag, colour);
        painter.setPen(Qt::white);
        painter.drawText(tag, Qt::AlignCenter,
                         good ? QStringLiteral("good") : QStringLiteral("bad"));
    }
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return QString::fromLatin1(png.toBase64());
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Saves a picture of the folder-watch screen in one of its views."));
    parser.addHelpOption();
    const QCommandLineOption output(QStringLiteral("output"), QStringLiteral("PNG file to write."),
                                    QStringLiteral("file"),
                                    QStringLiteral("build/screenshots/photo-watcher.png"));
    const QCommandLineOption view(
        QStringLiteral("view"),
        QStringLiteral("results, loading, loading-over-result, idle or no-folder."),
        QStringLiteral("view"), QStringLiteral("results"));
    const QCommandLineOption model(QStringLiteral("model"),
                                   QStringLiteral("sardine, mackerel or white prawn."),
                                   QStringLiteral("name"), QStringLiteral("sardine"));
    const QCommandLineOption size(QStringLiteral("size"), QStringLiteral("Window size, WxH."),
                                  QStringLiteral("size"));
    parser.addOptions({output, view, model, size});
    parser.process(application);

    const QString viewName = parser.value(view);
    const QStringList views = {QStringLiteral("results"), QStringLiteral("loading"),
                               QStringLiteral("loading-over-result"), QStringLiteral("idle"),
                               QStringLiteral("no-folder")};
    if (!views.contains(viewName)) {
        std::fprintf(stderr, "unknown view: %s\n", qPrintable(viewName));
        return 2;
    }

    QTemporaryDir folder;
    registerFacilities(desktopFacilities());
    // "no-folder" answers as a cancelled dialog.
    Facilities::setFolderPicker(std::make_unique<FixedFolderPicker>(
        viewName == QStringLiteral("no-folder") ? std::nullopt
                                                : std::optional<QString>(folder.path())));
    MyApp::configure();
    auto window = MyApp::build();
    if (parser.isSet(size)) {
        const QStringList parts = parser.value(size).split(QLatin1Char('x'));
        if (parts.size() == 2)
            window->resize(parts[0].toInt(), parts[1].toInt());
    }
    window->show();

    auto& controller = ServiceRegistry::find<MyCameraController>();
    const QString fishName = parser.value(model);
    controller.fishName = fishName;
    controller.category = fishName == QStringLiteral("white prawn") ? QStringLiteral("Prawn")
                                                                    : QStringLiteral("Fish");
    Navigator& navigator = window->navigator();
    navigator.openNamed(QStringLiteral("/"));
    navigator.openScreen<PhotoWatcher>([] { return new PhotoWatcher; });

    if (viewName != QStringLiteral("idle") && viewName != QStringLiteral("no-folder")) {
        if (viewName != QStringLiteral("loading")) {
            controller.result = fishName;
            controller.numberOfFishes = 5;
            controller.goodFishes = 3;
            controller.badFishes = 2;
            controller.image = resultPictureBase64();
        }
        controller.loading = viewName.startsWith(QStringLiteral("loading"));
        controller.notifyChanged();
    }

    const QString path = parser.value(output);
    const int status = captureWindowWhenReady(
        *window, path, [&] { return !navigator.isAnimating(); }, 400, "the screen never settled");

    // An analysis might be left "running" for the picture: clear it before the controller goes.
    controller.loading = false;
    window.reset();
    ServiceRegistry::clear();
    Facilities::clear();
    return status;
}
