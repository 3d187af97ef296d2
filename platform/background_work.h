#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The one way work leaves the thread that owns it (a window's, a job's): reading files, probing,
// checks, the proof. A piece of work runs on a thread of this object's; its result comes back on
// the owner's thread through a queued call, so the owner never waits on a disk. Pieces run one at a
// time in the order posted, or up to `threads` at once. A piece that is cancelled (or whose owner
// goes away) is told to stop through its Stop flag and its result is dropped; nobody waits for it,
// except the application's end, which waits for every piece still running so that no work outlives
// the program's data.
class BackgroundWork : public QObject {
    Q_OBJECT
public:
    using Stop = std::atomic<bool>;
    using Ticket = quint64;

    explicit BackgroundWork(QObject* parent = nullptr, int threads = 1);
    // Cancels what is queued or running; does not wait.
    ~BackgroundWork() override;
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    // Runs `work(stop)` off this thread, then `done(result)` on this object's thread unless the
    // piece was cancelled first. `work` must not throw and should look at `stop` now and then.
    template <typename Work, typename Done>
    Ticket post(Work work, Done done) {
        using Outcome = std::invoke_result_t<Work, const Stop&>;
        // Empty until the work has given it: an outcome need not have a default.
        auto result = std::make_shared<std::optional<Outcome>>();
        return postRaw([work = std::move(work), result](const Stop& stop) { *result = work(stop); },
                       [done = std::move(done), result] { done(std::move(**result)); });
    }

    // Work that has not started never runs; work that runs is told to stop; no `done` is called.
    void cancel(Ticket ticket);
    void cancelAll();
    // Something posted has not reported yet.
    bool busy() const;

    // Runs every piece at once, up to one per processor, and returns when all have ended. For
    // commands without a window; the first exception a piece threw (in the pieces' order) is
    // thrown here.
    static void runAll(const std::vector<std::function<void()>>& pieces);

private:
    struct Shared;
    Ticket postRaw(std::function<void(const Stop&)> work, std::function<void()> done);
    bool delivered(Ticket ticket);

    std::shared_ptr<Shared> shared_;
};
