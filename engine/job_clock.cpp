#include "engine/job_clock.h"

#include "engine/encoder_output_parser.h"

void JobClock::tick(int totalPercent) {
    elapsed_ += 1;
    if (totalPercent != 0) {
        remaining_ = static_cast<int>(nearestEven(elapsed_ / (totalPercent / 100.0) - elapsed_));
    }
}
