// The service's log: lines written by many threads at once reach a pipe
// whole, each on a line of its own, also those too long for one pipe write.

#include "logfile.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <latch>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace quorrin;

class LogFileTest final : public QObject {
    Q_OBJECT

private slots:
    void linesFromManyThreadsStayWhole_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("short lines") << 100;
        QTest::newRow("lines longer than a pipe takes at once") << 3 * PIPE_BUF;
    }
    void linesFromManyThreadsStayWhole()
    {
        QFETCH(int, length);
        constexpr int kWriters = 8;
        constexpr int kLines = 200;
        QTemporaryDir dir;
        const std::string fifo = QFile::encodeName(dir.filePath(QStringLiteral("log"))).toStdString();
        QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
        // The reader's end first, so that the log's open does not wait.
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(reader >= 0);
        std::optional<LogFile> log(std::in_place, fifo);
        std::string error;
        QVERIFY2(log->open(&error), error.c_str());
        ::fcntl(reader, F_SETFL, 0);
        std::string taken;
        std::thread draining([&] {
            char chunk[65536];
            for (ssize_t n; (n = ::read(reader, chunk, sizeof chunk)) > 0;)
                taken.append(chunk, static_cast<size_t>(n));
        });
        std::latch go(kWriters);
        std::vector<std::thread> writers;
        for (int w = 0; w < kWriters; ++w)
            writers.emplace_back([&, w] {
                const std::string line(static_cast<size_t>(length), static_cast<char>('a' + w));
                go.arrive_and_wait();
                for (int i = 0; i < kLines; ++i)
                    log->write(line);
            });
        for (std::thread& t : writers)
            t.join();
        QCOMPARE(log->dropped(), std::uint64_t{0});
        // Closing the log's end of the pipe ends the reader's reads.
        log.reset();
        draining.join();
        ::close(reader);
        std::map<char, int> whole;
        size_t from = 0;
        while (from < taken.size()) {
            const size_t end = taken.find('\n', from);
            QVERIFY(end != std::string::npos);
            const std::string line = taken.substr(from, end - from);
            // A time stamp, a blank, then one writer's text whole.
            const size_t text = line.find("Z ");
            QVERIFY(text != std::string::npos);
            const std::string body = line.substr(text + 2);
            QCOMPARE(body.size(), static_cast<size_t>(length));
            QCOMPARE(body.find_first_not_of(body.front()), std::string::npos);
            ++whole[body.front()];
            from = end + 1;
        }
        QCOMPARE(whole.size(), static_cast<size_t>(kWriters));
        for (const auto& [writer, lines] : whole)
            QCOMPARE(lines, kLines);
    }
};

QTEST_APPLESS_MAIN(LogFileTest)
#include "tst_logfile.moc"
