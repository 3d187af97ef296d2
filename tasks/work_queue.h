#pragma once

#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QWaitCondition>
#include <deque>
#include <functional>
#include <memory>

class QThread;

// One thread of its own that runs the work posted to it, a piece at a time in the order posted,
// and hands each result back to the thread that made this object. Reading files (probes) runs
// here, so the window's thread stays free to paint and answer.
class WorkQueue : public QObject {
    Q_OBJECT
public:
    explicit WorkQueue(QObject* parent = nullptr);
    // Drops the work not started yet and waits for the piece that runs.
    ~WorkQueue() override;
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    // Runs `work()` on the queue's thread, then `done(result)` on this object's thread. `work`
    // must not throw. Gives an id for drop().
    template <typename Work, typename Done>
    quint64 post(Work work, Done done) {
        return postRaw([this, work = std::move(work), done = std::move(done)] {
            auto result = work();
            QMetaObject::invokeMethod(
                this, [done, result] { done(result); }, Qt::QueuedConnection);
        });
    }

    // Of the given work, what has not started yet never runs, and its `done` is never called.
    void drop(const QSet<quint64>& ids);

private:
    struct Item {
        quint64 id;
        std::function<void()> run;
    };
    quint64 postRaw(std::function<void()> run);
    void loop();

    QMutex mutex_;
    QWaitCondition wake_;
    std::deque<Item> items_;
    bool stopping_ = false;
    quint64 lastId_ = 0;
    std::unique_ptr<QThread> thread_;
};
