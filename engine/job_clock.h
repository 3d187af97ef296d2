#pragma once

// The elapsed and remaining seconds of a job. It counts the ticks of the window's one-second
// timer, not the clock, and goes on across both phases of a job.
class JobClock {
public:
    void reset() {
        elapsed_ = 0;
        remaining_ = 0;
    }
    // One tick; `totalPercent` is the position of the total progress bar. With 0 the remaining
    // time keeps its last value.
    void tick(int totalPercent);

    int elapsed() const { return elapsed_; }
    int remaining() const { return remaining_; }

private:
    int elapsed_ = 0;
    int remaining_ = 0;
};
