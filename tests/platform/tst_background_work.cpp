#include <QSignalSpy>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <stdexcept>

#include "platform/background_work.h"

// Blocks a piece of work until the test lets it go.
struct Gate {
    std::atomic<bool> open = false;
    void wait(const BackgroundWork::Stop& stop) const {
        while (!open && !stop) QThread::msleep(1);
    }
};

class TestBackgroundWork : public QObject {
    Q_OBJECT
private slots:
    void resultsComeBackOnTheOwnersThreadInOrder() {
        BackgroundWork work;
        QList<int> got;
        QList<bool> onOwner;
        for (int i = 0; i < 5; ++i) {
            work.post(
                [i](const BackgroundWork::Stop&) {
                    QThread::msleep(5 - i);  // later pieces are quicker: order must still hold
                    return i;
                },
                [&](int r) {
                    got << r;
                    onOwner << (QThread::currentThread() == thread());
                });
        }
        QTRY_COMPARE(got.size(), 5);
        QCOMPARE(got, QList<int>({0, 1, 2, 3, 4}));
        QVERIFY(!onOwner.contains(false));
        QVERIFY(!work.busy());
    }

    // Cancelling: the running piece is told to stop and reports nothing; the queued one never
    // runs; what is posted afterwards still runs.
    void cancelledWorkIsStoppedAndSilent() {
        QFETCH(bool, all);
        BackgroundWork work;
        Gate gate;
        std::atomic<bool> started = false, sawStop = false, queuedRan = false;
        int done = 0;
        const auto first = work.post(
            [&](const BackgroundWork::Stop& stop) {
                started = true;
                gate.wait(stop);
                sawStop = bool(stop);
                return 0;
            },
            [&](int) { ++done; });
        const auto second = work.post(
            [&](const BackgroundWork::Stop&) {
                queuedRan = true;
                return 0;
            },
            [&](int) { ++done; });
        while (!started) QThread::msleep(1);
        if (all) {
            work.cancelAll();
        } else {
            work.cancel(first);
            work.cancel(second);
        }
        QTRY_VERIFY(sawStop);
        bool later = false;
        work.post([](const BackgroundWork::Stop&) { return 1; }, [&](int) { later = true; });
        QTRY_VERIFY(later);
        QVERIFY(!queuedRan);
        QCOMPARE(done, 0);
    }
    void cancelledWorkIsStoppedAndSilent_data() {
        QTest::addColumn<bool>("all");
        QTest::newRow("one by one") << false;
        QTest::newRow("all") << true;
    }

    // A result already on its way is dropped when the piece is cancelled before it arrives.
    void cancelAfterTheResultWasPostedDropsIt() {
        BackgroundWork work;
        std::atomic<bool> finished = false;
        bool done = false;
        const auto t = work.post(
            [&](const BackgroundWork::Stop&) {
                finished = true;
                return 0;
            },
            [&](int) { done = true; });
        while (!finished) QThread::msleep(1);
        QThread::msleep(20);  // the result is posted, not yet delivered: no events ran
        work.cancel(t);
        QCoreApplication::processEvents();
        QVERIFY(!done);
    }

    // The owner going away while its work runs: the work is stopped, nothing is called on it.
    void ownerGoneWhileWorkRuns() {
        auto* work = new BackgroundWork;
        Gate gate;
        std::atomic<bool> started = false, ended = false;
        bool done = false;
        work->post(
            [&](const BackgroundWork::Stop& stop) {
                started = true;
                gate.wait(stop);
                ended = true;
                return 0;
            },
            [&](int) { done = true; });
        while (!started) QThread::msleep(1);
        delete work;
        QTRY_VERIFY(ended);
        QCoreApplication::processEvents();
        QVERIFY(!done);
    }

    void runAllRunsEveryPieceAndThrowsTheFirstFailure() {
        std::vector<std::atomic<int>> ran(6);
        std::vector<std::function<void()>> pieces;
        for (size_t i = 0; i < ran.size(); ++i) {
            pieces.push_back([&ran, i] {
                ++ran[i];
                if (i == 2 || i == 4) throw std::runtime_error("piece " + std::to_string(i));
            });
        }
        try {
            BackgroundWork::runAll(pieces);
            QFAIL("nothing thrown");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("piece 2"));
        }
        for (const auto& r : ran) QCOMPARE(r.load(), 1);
    }
};

QTEST_GUILESS_MAIN(TestBackgroundWork)
#include "tst_background_work.moc"
