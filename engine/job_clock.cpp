#include "engine/job_clock.h"

#include <algorithm>

#include "engine/encoder_output_parser.h"

void JobClock::tick(int totalPercent, bool holdsNearEnd) {
    elapsed_ += 1;
    if (totalPercent == 0) return;
    const int estimate =
        static_cast<int>(nearestEven(elapsed_ / (totalPercent / 100.0) - elapsed_));
    remaining_ = held_ ? std::min(remaining_, estimate) : estimate;
    held_ = holdsNearEnd && totalPercent >= HoldFromPercent;
}
