#pragma once

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <ctime>

// Reports a window's first frame to the start-up benchmark: at the first
// paint of the window, once the frame has been flushed to the screen (the
// next turn of the event loop), prints the monotonic clock; then, after the
// program has idled for `idleMs`, prints its peak resident size and quits.
class FirstFrameProbe final : public QObject {
public:
    FirstFrameProbe(QWidget* window, int idleMs) : window_(window), idleMs_(idleMs)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window_ && event->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            QTimer::singleShot(0, this, [this] { frameShown(); });
        }
        return false;
    }

private:
    void frameShown()
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::printf("frame %lld %d %d\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
                    window_->width(), window_->height());
        std::fflush(stdout);
        QTimer::singleShot(idleMs_, this, [] {
            std::printf("memory %lld\n", peakResidentKiB());
            std::fflush(stdout);
            QApplication::quit();
        });
    }

    static long long peakResidentKiB()
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        return -1;
    }

    QWidget* window_;
    int idleMs_;
    bool painted_ = false;
};

// The floors' arguments: the window's width and height (the client's, learnt
// by the launcher) and the idle time before the memory reading.
struct FloorArguments {
    int width = 619;
    int height = 556;
    int idleMs = 500;
};

inline FloorArguments floorArguments(int argc, char* argv[])
{
    FloorArguments a;
    if (argc > 1)
        a.width = std::atoi(argv[1]);
    if (argc > 2)
        a.height = std::atoi(argv[2]);
    if (argc > 3)
        a.idleMs = std::atoi(argv[3]);
    return a;
}
