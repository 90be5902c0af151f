// The worker lane: every job it accepts runs, from any number of posting
// threads, however its workers are busy or idle; a full queue refuses at
// once; a stopped lane takes no more.

#include "lane.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>
#include <vector>

using namespace quorrin;

class LaneTest final : public QObject {
    Q_OBJECT

private slots:
    // Posters racing workers that go idle and are woken again: a job posted
    // just as a worker finishes its last one must not be left waiting.
    void everyAcceptedJobRuns_data()
    {
        QTest::addColumn<int>("workers");
        QTest::addColumn<int>("posters");
        QTest::newRow("one worker") << 1 << 4;
        QTest::newRow("fewer workers than posters") << 3 << 8;
        QTest::newRow("more workers than posters") << 8 << 2;
    }
    void everyAcceptedJobRuns()
    {
        QFETCH(int, workers);
        QFETCH(int, posters);
        constexpr int perPoster = 5000;
        std::atomic<int> ran{0};
        std::atomic<int> accepted{0};
        {
            Lane lane(workers, 64);
            std::vector<std::thread> threads;
            for (int p = 0; p < posters; ++p)
                threads.emplace_back([&] {
                    for (int i = 0; i < perPoster; ++i)
                        if (lane.post([&ran] { ++ran; }))
                            ++accepted;
                        else
                            std::this_thread::yield();  // full: the workers catch up
                });
            for (std::thread& t : threads)
                t.join();
            // Every accepted job runs without another post to wake a worker.
            QTRY_COMPARE_WITH_TIMEOUT(ran.load(), accepted.load(), 10'000);
        }
        QVERIFY(accepted.load() > 0);
    }

    // Busy workers and a full queue: refused at once, never waited for; the
    // queued jobs run once a worker is free.
    void fullQueueRefusesAtOnce()
    {
        std::latch started(1);
        std::latch release(1);
        std::atomic<int> ran{0};
        Lane lane(1, 2);
        QVERIFY(lane.post([&] {
            started.count_down();
            release.wait();
        }));
        started.wait();  // the only worker is busy
        QVERIFY(lane.post([&ran] { ++ran; }));
        QVERIFY(lane.post([&ran] { ++ran; }));
        QVERIFY(!lane.post([&ran] { ++ran; }));  // the queue holds two
        release.count_down();
        QTRY_COMPARE_WITH_TIMEOUT(ran.load(), 2, 10'000);
        lane.stop();
        QVERIFY(!lane.post([&ran] { ++ran; }));
    }

    // A job run on the caller's thread stands in for an idle worker: it
    // runs only when one is idle and nothing waits, it keeps the lane to
    // its thread count meanwhile, and a job queued meanwhile still runs.
    void runHereStandsInForAnIdleWorker()
    {
        Lane lane(1, 4);
        std::atomic<int> ran{0};
        std::thread::id ranOn;
        // Until its thread has started, the worker is not idle yet.
        QTRY_VERIFY_WITH_TIMEOUT(lane.runHere([&] { ranOn = std::this_thread::get_id(); }), 10'000);
        QCOMPARE(ranOn, std::this_thread::get_id());

        bool nested = true;
        bool queued = false;
        QVERIFY(lane.runHere([&] {
            // The only worker's place is taken: no second job runs here,
            // and a posted one waits for it.
            nested = lane.runHere([&ran] { ++ran; });
            queued = lane.post([&ran] { ++ran; });
            QCOMPARE(ran.load(), 0);
        }));
        QVERIFY(!nested);
        QVERIFY(queued);
        QTRY_COMPARE_WITH_TIMEOUT(ran.load(), 1, 10'000);

        // A busy worker, or a job waiting for one: not run here.
        std::latch started(1);
        std::latch release(1);
        QVERIFY(lane.post([&] {
            started.count_down();
            release.wait();
        }));
        started.wait();
        QVERIFY(!lane.runHere([&ran] { ++ran; }));
        QVERIFY(lane.post([&ran] { ++ran; }));
        release.count_down();
        QTRY_COMPARE_WITH_TIMEOUT(ran.load(), 2, 10'000);
        lane.stop();
        QVERIFY(!lane.runHere([&ran] { ++ran; }));
        QCOMPARE(ran.load(), 2);
    }

    // Callers running jobs here race posters: no more jobs run at once than
    // the lane has threads, and every accepted job runs.
    void runHereKeepsTheThreadCount()
    {
        constexpr int workers = 3;
        std::atomic<int> running{0};
        std::atomic<int> most{0};
        std::atomic<int> ran{0};
        std::atomic<int> accepted{0};
        auto job = [&] {
            const int now = ++running;
            for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            std::this_thread::yield();
            --running;
            ++ran;
        };
        {
            Lane lane(workers, 64);
            std::vector<std::thread> threads;
            for (int p = 0; p < 6; ++p)
                threads.emplace_back([&, p] {
                    for (int i = 0; i < 3000; ++i)
                        if ((p % 2 == 0 && lane.runHere(job)) || lane.post(job))
                            ++accepted;
                        else
                            std::this_thread::yield();
                });
            for (std::thread& t : threads)
                t.join();
            QTRY_COMPARE_WITH_TIMEOUT(ran.load(), accepted.load(), 10'000);
        }
        QVERIFY(most.load() <= workers);
        QVERIFY(accepted.load() > 0);
    }
};

QTEST_GUILESS_MAIN(LaneTest)
#include "tst_lane.moc"
