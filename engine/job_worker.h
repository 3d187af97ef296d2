#pragma once

#include <QObject>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// Runs one piece of a job's file work (probes, checks, the proof) on a thread of its own, so the
// thread of the window never waits on a disk; the result comes back on the owner's thread through
// a queued signal. Work that is abandoned (Stop, the job going away) is told to stop and its
// result is dropped: the owner never waits for it. The thread ends on its own; the application
// waits for such threads only when it quits.
class JobWorker : public QObject {
    Q_OBJECT
public:
    using Cancel = std::atomic<bool>;

    explicit JobWorker(QObject* parent = nullptr) : QObject(parent) {}
    ~JobWorker() override { abandon(); }

    // `work` runs on the worker thread and should look at its Cancel now and then; `done` gets
    // its result on this object's thread, unless the work was abandoned first. Work still
    // running is abandoned.
    template <typename Outcome>
    void run(std::function<Outcome(const Cancel&)> work, std::function<void(Outcome)> done) {
        // Empty until the work has given it: an outcome need not have a default.
        auto result = std::make_shared<std::optional<Outcome>>();
        start([work = std::move(work), result](const Cancel& cancel) { *result = work(cancel); },
              [done = std::move(done), result] { done(std::move(**result)); });
    }

    void abandon();
    bool busy() const { return static_cast<bool>(cancel_); }

private:
    void start(std::function<void(const Cancel&)> work, std::function<void()> done);

    std::shared_ptr<Cancel> cancel_;
    quint64 serial_ = 0;
};
