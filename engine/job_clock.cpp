/*
 * Counts one second per tick and estimates the remaining time from the total bar's position.
 */
#include "engine/job_clock.h"

#include <algorithm>

#include "engine/encoder_output_parser.h"

void JobClock::tick(int totalPercent, bool weighedBar) {
    elapsed_ += 1;
    if (totalPercent <= 0) {
        if (!remaining_) movingSince_ = elapsed_;
        return;
    }
    if (totalPercent >= 100) {
        remaining_ = 0;
        return;
    }
    const int since = weighedBar ? movingSince_ : 0;
    const double moving = elapsed_ - since;
    if (totalPercent < MinPercent || moving < MinSeconds) return;
    // The estimate is elapsed time divided by the share done, minus the time spent. For example,
    // 30 s at 20% gives 120 s.
    const int estimate = static_cast<int>(nearestEven(moving / (totalPercent / 100.0) - moving));
    // While held, the estimate can only fall.
    remaining_ = held_ && remaining_ ? std::min(*remaining_, estimate) : estimate;
    held_ = weighedBar && totalPercent >= HoldFromPercent;
}
