#pragma once

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <functional>

// Runs the event loop until `ready` holds, lets `settleMs` pass for the last frame to reach the
// display, then writes what the window shows to `path` as PNG and prints the path. Gives up
// after 15 s with `neverReady` on standard error. Returns the process exit status.
inline int captureWindowWhenReady(QWidget& window, const QString& path,
                                  const std::function<bool()>& ready, int settleMs,
                                  const char* neverReady) {
    int status = 1;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!ready())
            return;
        poll.stop();
        QTimer::singleShot(settleMs, [&] {
            const QPixmap picture = window.screen()->grabWindow(window.winId());
            QDir().mkpath(QFileInfo(path).absolutePath());
            if (picture.save(path, "PNG")) {
                std::printf("%s\n", qPrintable(QFileInfo(path).absoluteFilePath()));
                status = 0;
            } else {
                std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            }
            QApplication::quit();
        });
    });
    poll.start();
    QTimer::singleShot(15000, [neverReady] {
        std::fprintf(stderr, "%s\n", neverReady);
        QApplication::quit();
    });
    QApplication::exec();
    return status;
}
