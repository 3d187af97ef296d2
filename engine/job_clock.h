#pragma once

// The elapsed and remaining seconds of a job. It counts the ticks of the window's one-second
// timer, not the clock, and goes on across both phases of a job.
class JobClock {
public:
    void reset() {
        elapsed_ = 0;
        remaining_ = 0;
        held_ = false;
    }
    // One tick; `totalPercent` is the position of the total progress bar. With 0 the remaining
    // time keeps its last value. `holdsNearEnd`: past half of the bar the remaining time only
    // falls. A bar weighed by the work (a copying job) is steady enough for that, and a step
    // that reports no progress (a check of a file) then does not make the time climb just before
    // the end; an encoding job's bar halves are not, so its estimate goes as measured.
    void tick(int totalPercent, bool holdsNearEnd = false);

    int elapsed() const { return elapsed_; }
    int remaining() const { return remaining_; }

    // From this position of the total bar on, a held remaining time only falls.
    static constexpr int HoldFromPercent = 50;

private:
    int elapsed_ = 0;
    int remaining_ = 0;
    bool held_ = false;
};
