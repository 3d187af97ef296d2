#pragma once

#include <chrono>
#include <cstdint>
#include <string>

class MediaOutput;

// MEncoder's progress line ("Pos:  12.3s    370f ( 45%) ..."), written to standard output with
// a carriage return, at most every 50 ms. Always C-locale formatting: "." as decimal point.
class StatusLine {
public:
    explicit StatusLine(double totalSeconds);
    // Writes a line when 50 ms have passed since the last one (or `force`).
    void update(const MediaOutput& out, bool force = false);
    // The line for the given values; separate so its form can be checked.
    static std::string format(double pos, int64_t frames, int percent, double speed,
                              int remainingMin, int64_t megabytes, double avDiff, int vkbps,
                              int akbps);

private:
    double total_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_;
    bool any_ = false;
};
