// An empty window with the interface-thread probe and nothing else: the lateness that the
// machine alone gives a 10 ms timer, measured by bench/stall.sh beside the application.
//
//   ZELBRIN_STALL_PROBE=FILE stall-floor SECONDS
#include "app/stall_probe.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    startStallProbe();
    const int seconds = QApplication::arguments().value(1, QStringLiteral("60")).toInt();
    QWidget window;
    window.setWindowTitle(QStringLiteral("stall floor"));
    window.resize(200, 100);
    window.show();
    QTimer::singleShot(seconds * 1000, &application, &QApplication::quit);
    return QApplication::exec();
}
