/*
 * Turns MediaOutput's counters into MEncoder's progress line and prints it. update limits itself
 * with start_, last_ and any_: the first line waits until 50 ms after construction, each later one
 * until 50 ms after the previous, unless forced.
 */
#include "status_line.h"

#include <algorithm>
#include <cstdio>

#include "media_output.h"

StatusLine::StatusLine(double totalSeconds)
    : total_(totalSeconds), start_(std::chrono::steady_clock::now()), last_(start_) {}

std::string StatusLine::format(double pos, int64_t frames, int percent, double speed,
                               int remainingMin, int64_t megabytes, double avDiff, int vkbps,
                               int akbps) {
    char buf[200];
    // snprintf follows the C locale here: this program never calls setlocale.
    std::snprintf(buf, sizeof buf,
                  "Pos:%6.1fs %6lldf (%2d%%) %5.2ffps Trem:%4dmin %3lldmb  A-V:%0.3f [%d:%d]\r",
                  pos, static_cast<long long>(frames), percent, speed, remainingMin,
                  static_cast<long long>(megabytes), avDiff, vkbps, akbps);
    return buf;
}

void StatusLine::update(const MediaOutput& out, bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (!force && any_ && now - last_ < std::chrono::milliseconds(50)) return;
    if (!force && !any_ && now - start_ < std::chrono::milliseconds(50)) return;
    any_ = true;
    last_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const double pos = out.positionSeconds();
    const int64_t frames = out.hasVideo() ? out.videoFrames() : 0;
    // The part of total_ reached, held to 0..1; with no total the percent and the time left stay
    // 0.
    const double fraction = total_ > 0 ? std::clamp(pos / total_, 0.0, 1.0) : 0.0;
    // Frames per wall-clock second: 370 frames after 10 s gives 37.00fps.
    const double speed = elapsed > 0 ? frames / elapsed : 0;
    const int remaining =
        fraction > 0 ? static_cast<int>(elapsed / fraction * (1 - fraction) / 60) : 0;
    double avDiff = 0;
    if (out.hasVideo() && out.hasAudio()) {
        // The sound's position is the samples encoded minus queued(), in seconds at the encoder's
        // rate; a positive A-V means the sound is ahead of the picture.
        const double audioPos = static_cast<double>(out.audioSamples() - out.queued()) /
                                out.audioEncoder()->sample_rate;
        avDiff = audioPos - pos;
    }
    // For example, 1,500,000 video bytes at 10 s give 1,500,000 × 8 / 10 / 1000 = 1200 kbit/s.
    const int vkbps = pos > 0 ? static_cast<int>(out.videoBytes() * 8 / pos / 1000) : 0;
    const int akbps = pos > 0 ? static_cast<int>(out.audioBytes() * 8 / pos / 1000) : 0;
    const std::string line = format(pos, frames, static_cast<int>(fraction * 100), speed, remaining,
                                    out.bytesWritten() / (1024 * 1024), avDiff, vkbps, akbps);
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}
