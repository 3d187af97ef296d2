#pragma once

#include <optional>

// The elapsed and remaining seconds of a job. It counts the ticks of a one-second timer, not the
// clock, and goes on across both phases of a job.
class JobClock {
public:
    void reset() { *this = JobClock(); }
    // One tick; `totalPercent` is the position of the total progress bar. With 0 the remaining
    // time keeps its last value. `weighedBar`: the bar of a copying job, weighed by the work, which
    // moves about evenly once it moves; its rate is measured from the moment it began to move (the
    // inputs are read before, which a rate over the whole time would count as progress to come),
    // and past half of the bar the remaining time only falls, so a step that reports no progress
    // (a check of a file) does not make it climb just before the end. An encoding job's bar halves
    // are not even; its estimate is the elapsed time scaled by the bar, as measured.
    void tick(int totalPercent, bool weighedBar = false);

    int elapsed() const { return elapsed_; }
    // None until the job has enough to go on; 0 once the bar is full.
    std::optional<int> remaining() const { return remaining_; }

    // An estimate needs this much of the bar and this many seconds of its movement.
    static constexpr int MinPercent = 5;
    static constexpr int MinSeconds = 2;
    // From this position of the total bar on, a weighed bar's remaining time only falls.
    static constexpr int HoldFromPercent = 50;

private:
    int elapsed_ = 0;
    std::optional<int> remaining_;
    bool held_ = false;
    int movingSince_ = 0;  // the last tick at which the bar still stood at 0
};
