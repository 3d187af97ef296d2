#include "tasks/work_queue.h"

#include <QMutexLocker>
#include <QThread>

WorkQueue::WorkQueue(QObject* parent) : QObject(parent) {}

WorkQueue::~WorkQueue() {
    {
        const QMutexLocker lock(&mutex_);
        stopping_ = true;
        items_.clear();
        wake_.wakeAll();
    }
    // The running piece only touches what it captured; its result is never delivered.
    if (thread_) thread_->wait();
}

quint64 WorkQueue::postRaw(std::function<void()> run) {
    const QMutexLocker lock(&mutex_);
    if (!thread_) {
        // Started on first use: a list nobody adds to costs no thread.
        thread_.reset(QThread::create([this] { loop(); }));
        thread_->setObjectName(QStringLiteral("WorkQueue"));
        thread_->start();
    }
    items_.push_back({++lastId_, std::move(run)});
    wake_.wakeOne();
    return lastId_;
}

void WorkQueue::drop(const QSet<quint64>& ids) {
    if (ids.isEmpty()) return;
    const QMutexLocker lock(&mutex_);
    std::erase_if(items_, [&ids](const Item& i) { return ids.contains(i.id); });
}

void WorkQueue::loop() {
    for (;;) {
        std::function<void()> run;
        {
            QMutexLocker lock(&mutex_);
            while (items_.empty() && !stopping_) wake_.wait(&mutex_);
            if (stopping_) return;
            run = std::move(items_.front().run);
            items_.pop_front();
        }
        run();
    }
}
