// Measures the screens that read the record, on the file record-bench filled: opening the
// history screen until its first rows are shown, and opening one batch's screen with its
// outcomes (the newest batch, which is the largest). Each screen is made, shown, painted and
// destroyed per repeat. Prints one line per figure: "name median_ms p90_ms".
//
//   history-open-bench FOLDER [REPEATS]

#include "controllers/record_keeper.h"
#include "core/service_registry.h"
#include "record/batch_record.h"
#include "screens/batch_screen.h"
#include "screens/history_screen.h"
#include "screens/home_screen.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

void report(const char* name, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%s %.3f %.3f\n", name, ms[ms.size() / 2], ms[ms.size() * 9 / 10]);
    std::fflush(stdout);
}

// Makes the screen, shows and paints it at the window's size, then destroys it; the time
// until it was painted.
std::vector<double> timedOpen(int repeats, const std::function<QWidget*()>& make) {
    std::vector<double> ms;
    for (int n = 0; n < repeats; ++n) {
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<QWidget> screen(make());
        screen->resize(480, 820);
        screen->show();
        QApplication::processEvents();
        screen->repaint();
        ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: history-open-bench FOLDER [REPEATS]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;

    RecordKeeper& keeper = ServiceRegistry::registerInstance(std::make_unique<RecordKeeper>(),
                                                             /*permanent=*/true);
    keeper.open(folder);
    if (!keeper.isKept()) {
        std::fprintf(stderr, "history-open-bench: %s\n", qPrintable(keeper.failure()));
        return 1;
    }
    const QList<BatchSummary> newest = keeper.store()->batches(1);
    if (newest.isEmpty()) {
        std::fprintf(stderr, "history-open-bench: the record holds no batch\n");
        return 1;
    }
    const qint64 batchId = newest.first().id;

    report("open_history_screen",
           timedOpen(repeats, [] { return new HistoryScreen(&HomeScreen::modelName); }));
    report("open_batch_screen",
           timedOpen(repeats, [&] { return new BatchScreen(batchId, &HomeScreen::modelName); }));

    // What was timed showed rows: an empty list would have been quick for nothing.
    HistoryScreen check(&HomeScreen::modelName);
    check.resize(480, 820);
    check.show();
    QApplication::processEvents();
    if (!check.list().model() || check.list().model()->rowCount() == 0) {
        std::fprintf(stderr, "history-open-bench: the history screen showed no batch\n");
        return 1;
    }
    ServiceRegistry::clear();
    return 0;
}
