#include "engine/job_worker.h"

#include <QCoreApplication>
#include <condition_variable>
#include <mutex>

namespace {

// Threads still running their (possibly abandoned) work: the application's end waits for them,
// so no work outlives the data of the program around it.
std::mutex runningMutex;
std::condition_variable runningChanged;
int running = 0;

void waitForRunningWork() {
    std::unique_lock lock(runningMutex);
    runningChanged.wait(lock, [] { return running == 0; });
}

}  // namespace

void JobWorker::abandon() {
    if (!cancel_) return;
    *cancel_ = true;
    cancel_.reset();
    ++serial_;
}

void JobWorker::start(std::function<void(const Cancel&)> work, std::function<void()> done) {
    abandon();
    static std::once_flag postRoutine;
    std::call_once(postRoutine, [] { qAddPostRoutine(waitForRunningWork); });
    {
        const std::lock_guard lock(runningMutex);
        ++running;
    }
    cancel_ = std::make_shared<Cancel>(false);
    const quint64 serial = ++serial_;
    QThread* thread = QThread::create([work = std::move(work), cancel = cancel_] {
        work(*cancel);
        const std::lock_guard lock(runningMutex);
        --running;
        runningChanged.notify_all();
    });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &QThread::finished, this, [this, serial, done = std::move(done)] {
        if (serial != serial_) return;  // abandoned meanwhile
        cancel_.reset();
        done();
    });
    thread->start();
}
