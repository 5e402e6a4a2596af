/*
 * Measures how late the interface thread's event loop delivers a 10 ms precise timer. StallProbe
 * is parented to the application object. It records each tick's lateness beyond the interval and
 * buffers one text line per tick. It writes the buffer every 100 ticks. On aboutToQuit it stops
 * the timer and appends a summary line with the tick count, the maximum, the 99th percentile and
 * the number of ticks over 50 ms. startStallProbe creates the probe only when the environment
 * variable holds a path.
 */
#include "app/stall_probe.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

constexpr std::chrono::milliseconds interval(10);
constexpr double stallMs = 50.0;

double steadyMs(std::chrono::steady_clock::time_point time) {
    return std::chrono::duration<double, std::milli>(time.time_since_epoch()).count();
}

class StallProbe : public QObject {
public:
    explicit StallProbe(const QString& path)
        : QObject(QCoreApplication::instance())
        , m_file(path)
        , m_last(std::chrono::steady_clock::now()) {
        // If the file cannot be opened, no timer starts and the probe stays idle until the
        // application deletes it.
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &StallProbe::tick);
        m_timer.start(interval);
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &StallProbe::finish);
    }

private:
    void tick() {
        const auto now = std::chrono::steady_clock::now();
        // Lateness is the gap since the last tick minus 10 ms, never below zero; ticks 23 ms apart
        // give 13, and ticks 8 ms apart give 0.
        const double late = std::max(
            0.0, std::chrono::duration<double, std::milli>(now - m_last - interval).count());
        m_last = now;
        // The first tick stands for the start, not for a stall of a running loop.
        if (m_ticks++ > 0)
            m_lateness.push_back(late);
        m_pending += QByteArray::number(steadyMs(now), 'f', 3) + ' ' +
                     QByteArray::number(late, 'f', 3) + '\n';
        // 100 ticks at 10 ms is about one write per second.
        if (m_ticks % 100 == 0)
            flush();
    }

    void flush() {
        m_file.write(m_pending);
        m_file.flush();
        m_pending.clear();
    }

    void finish() {
        m_timer.stop();
        std::vector<double> sorted = m_lateness;
        std::sort(sorted.begin(), sorted.end());
        const double max = sorted.empty() ? 0.0 : sorted.back();
        // The index is rounded down by integer division: 200 values give index 198, and 50 values
        // give index 49, which is the maximum.
        const double p99 = sorted.empty() ? 0.0 : sorted[sorted.size() * 99 / 100];
        const auto over =
            std::count_if(sorted.begin(), sorted.end(), [](double late) { return late > stallMs; });
        m_pending += QByteArrayLiteral("# ticks ") + QByteArray::number(m_ticks) + " max " +
                     QByteArray::number(max, 'f', 1) + " p99 " + QByteArray::number(p99, 'f', 1) +
                     " over50 " + QByteArray::number(over) + '\n';
        flush();
    }

    QFile m_file;
    QTimer m_timer;
    std::chrono::steady_clock::time_point m_last;
    long long m_ticks = 0;
    std::vector<double> m_lateness;
    QByteArray m_pending;
};

} // namespace

void startStallProbe() {
    const QString path = qEnvironmentVariable("ZELBRIN_STALL_PROBE");
    // The application object owns the probe and deletes it; an unset or empty variable means no
    // probe at all.
    if (!path.isEmpty())
        new StallProbe(path);
}
