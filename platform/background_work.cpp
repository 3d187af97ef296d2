/*
 * Runs posted work on detached threads and brings each result back to the owning object's thread.
 * Each post gets a ticket and a Stop flag, both recorded in the shared state. The piece is queued,
 * and a runner thread is started while fewer than `threads` are active. A runner drains the queue
 * and posts each result to the owner as a queued call. `delivered` then removes the ticket, so a
 * cancel that comes after the result was posted still drops it. A global count of live threads
 * lets the application's end wait for all of them.
 */
#include "platform/background_work.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

namespace {

// Threads still running their (possibly cancelled) work: the application's end waits for them.
std::mutex runningMutex;
// Signalled each time a thread ends, so waitForRunningWork can see the count reach zero.
std::condition_variable runningChanged;
// Threads started by startThread and not yet finished, guarded by runningMutex.
int running = 0;

void waitForRunningWork() {
    std::unique_lock lock(runningMutex);
    runningChanged.wait(lock, [] { return running == 0; });
}

// The post routine is registered once, and only if an application object exists by then. The count
// is raised before the thread exists, so the waiter cannot see zero while a thread is about to
// start.
void startThread(std::function<void()> body) {
    static std::once_flag postRoutine;
    std::call_once(postRoutine, [] {
        if (QCoreApplication::instance()) qAddPostRoutine(waitForRunningWork);
    });
    {
        const std::lock_guard lock(runningMutex);
        ++running;
    }
    std::thread([body = std::move(body)] {
        body();
        const std::lock_guard lock(runningMutex);
        --running;
        runningChanged.notify_all();
    }).detach();
}

}  // namespace

// Runner threads hold this state through a shared_ptr, so it outlives the BackgroundWork that
// created it while their work finishes.
struct BackgroundWork::Shared {
    struct Item {
        Ticket ticket;
        std::function<void(const Stop&)> work;
        std::function<void()> done;
        std::shared_ptr<Stop> stop;
    };

    std::mutex mutex;
    BackgroundWork* owner;  // null once the owner is gone
    int threads;
    // Runners started and not yet ended. It is lowered under the same lock that found the queue
    // empty, so postRaw either sees a runner that will still take its item or starts a new one.
    int active = 0;
    Ticket last = 0;
    std::deque<Item> queue;
    // Posted and neither delivered nor cancelled, with the flag that stops it.
    std::map<Ticket, std::shared_ptr<Stop>> pending;

    // One runner thread: takes pieces until none is left.
    static void run(const std::shared_ptr<Shared>& self) {
        std::unique_lock lock(self->mutex);
        while (!self->queue.empty()) {
            Item item = std::move(self->queue.front());
            self->queue.pop_front();
            // The lock is released while the piece runs, so post, cancel and busy never wait on
            // work.
            lock.unlock();
            item.work(*item.stop);
            lock.lock();
            // Under the lock, the owner cannot finish going away while the call is posted to it.
            if (self->owner && !*item.stop) {
                QMetaObject::invokeMethod(
                    self->owner,
                    [owner = self->owner, ticket = item.ticket, done = std::move(item.done)] {
                        if (owner->delivered(ticket) && done) done();
                    },
                    Qt::QueuedConnection);
            }
        }
        --self->active;
    }
};

BackgroundWork::BackgroundWork(QObject* parent, int threads)
    : QObject(parent), shared_(std::make_shared<Shared>()) {
    shared_->owner = this;
    // At least one runner, so a threads value of 0 or less still runs the work.
    shared_->threads = std::max(1, threads);
}

// Running pieces keep going until they look at their Stop flag. A null owner keeps them from
// posting any result.
BackgroundWork::~BackgroundWork() {
    const std::lock_guard lock(shared_->mutex);
    shared_->owner = nullptr;
    for (auto& [ticket, stop] : shared_->pending) *stop = true;
    shared_->pending.clear();
    shared_->queue.clear();
}

BackgroundWork::Ticket BackgroundWork::postRaw(std::function<void(const Stop&)> work,
                                               std::function<void()> done) {
    const std::lock_guard lock(shared_->mutex);
    // Tickets start at 1 and only grow, so a ticket is never reused.
    const Ticket ticket = ++shared_->last;
    auto stop = std::make_shared<Stop>(false);
    shared_->pending.emplace(ticket, stop);
    shared_->queue.push_back({ticket, std::move(work), std::move(done), stop});
    // With threads = 2 and three quick posts, the first two start runners and the third waits in
    // the queue until one of them loops back.
    if (shared_->active < shared_->threads) {
        ++shared_->active;
        startThread([self = shared_] { Shared::run(self); });
    }
    return ticket;
}

void BackgroundWork::cancel(Ticket ticket) {
    const std::lock_guard lock(shared_->mutex);
    const auto it = shared_->pending.find(ticket);
    if (it == shared_->pending.end()) return;
    *it->second = true;
    shared_->pending.erase(it);
    // A piece that has not started is removed from the queue. A running one only sees its Stop
    // flag.
    std::erase_if(shared_->queue, [ticket](const Shared::Item& i) { return i.ticket == ticket; });
}

void BackgroundWork::cancelAll() {
    const std::lock_guard lock(shared_->mutex);
    for (auto& [ticket, stop] : shared_->pending) *stop = true;
    shared_->pending.clear();
    shared_->queue.clear();
}

bool BackgroundWork::busy() const {
    const std::lock_guard lock(shared_->mutex);
    return !shared_->pending.empty();
}

// Called on the owner's thread just before `done`: a piece cancelled after its result was posted
// is dropped here.
bool BackgroundWork::delivered(Ticket ticket) {
    const std::lock_guard lock(shared_->mutex);
    // True only for a ticket still pending. A ticket already erased by cancel or cancelAll returns
    // false, and its `done` is skipped.
    return shared_->pending.erase(ticket) > 0;
}

void BackgroundWork::runAll(const std::vector<std::function<void()>>& pieces) {
    std::vector<std::exception_ptr> thrown(pieces.size());
    std::vector<std::thread> threads;
    std::atomic<size_t> next = 0;
    // One thread per piece up to the processor count. For example, 3 pieces on 8 processors use 3
    // threads, and no pieces start no thread.
    const size_t count = std::min<size_t>(pieces.size(), std::max(1, QThread::idealThreadCount()));
    for (size_t t = 0; t < count; ++t) {
        threads.emplace_back([&] {
            // The atomic counter hands each index to exactly one thread. A thread ends once the
            // index it draws is past the last piece.
            for (size_t i = next++; i < pieces.size(); i = next++) {
                try {
                    pieces[i]();
                } catch (...) {
                    thrown[i] = std::current_exception();
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    // Exceptions are only rethrown after every thread has joined. The lowest-indexed piece's
    // exception wins, whatever finished first.
    for (const std::exception_ptr& e : thrown)
        if (e) std::rethrow_exception(e);
}
