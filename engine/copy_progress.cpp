/*
 * Keeps a monotonic 0–100 total bar for a job that converts some rows and then joins them by
 * copying. `plan` sets the total expected work, counted in seconds: the running time of each
 * converted row, plus the bytes copied, plus the bytes proved if a proof runs. Each progress
 * method then sums the work done up to that step and passes it to `update`, which maps it onto the
 * part of the bar left when `plan` ran. Call `plan` before the step methods, because they index
 * `rows_` and `done_` by row.
 */
#include "engine/copy_progress.h"

#include <algorithm>
#include <cmath>

namespace {

double bytesOf(const CopyProgress::Row& row) { return std::max(row.bytes, 0.0); }

}  // namespace

// Calling plan again keeps the bar where it stands: `base_` takes the current value, and the new
// total is spread over the rest. Two rows, one converted at 100 s and 500 MB plus a 1 GB copy,
// give 100 + 1.5e9/50e6 = 130, or 145 with a proof.
void CopyProgress::plan(const QList<Row>& rows, bool proves) {
    rows_ = rows;
    done_.fill(false, rows.size());
    proves_ = proves;
    base_ = value_;
    double bytes = 0;
    total_ = 0;
    for (int i = 0; i < rows_.size(); ++i) {
        total_ += conversionWork(i);
        bytes += bytesOf(rows_.at(i));
    }
    // Every row's bytes are copied by the join, whether or not the row was converted.
    total_ += bytes / CopyBytesPerSecond;
    if (proves_) total_ += bytes / ProofBytesPerSecond;
}

double CopyProgress::conversionWork(int row) const {
    const Row& r = rows_.at(row);
    return r.converted ? std::max(r.seconds, 0.0) * ConversionSecondsPerSecond : 0;
}

double CopyProgress::joinWork() const {
    double bytes = 0;
    for (const Row& r : rows_) bytes += bytesOf(r);
    return bytes / CopyBytesPerSecond;
}

int CopyProgress::update(double work) {
    if (total_ > 0) {
        const double share = std::clamp(work / total_, 0.0, 1.0);
        // The max keeps the bar from going back. For example, with base 0, total 145 and work 100,
        // the bar is floor(68.97) = 68.
        value_ = std::max(value_, static_cast<int>(std::floor(base_ + (100 - base_) * share)));
    }
    return value_;
}

int CopyProgress::converting(int row, double position) {
    double work = 0;
    for (int i = 0; i < rows_.size(); ++i)
        if (done_.at(i)) work += conversionWork(i);
    const double seconds = rows_.at(row).seconds;
    // Only rows marked done count in full. The running row adds its fraction, and a row of unknown
    // length adds nothing until it is done.
    if (seconds > 0) work += std::clamp(position / seconds, 0.0, 1.0) * conversionWork(row);
    return update(work);
}

int CopyProgress::converted(int row) {
    done_[row] = true;
    // Once the row is marked done, its whole work is counted in the done loop, and position 0 adds
    // nothing more.
    return converting(row, 0);
}

int CopyProgress::joining(double position) {
    double work = 0;
    for (int i = 0; i < rows_.size(); ++i) work += conversionWork(i);
    // The output's position says which part the join copies; the bytes before it are copied.
    double bytes = 0;
    double start = 0;
    for (const Row& r : rows_) {
        const double seconds = std::max(r.seconds, 0.0);
        if (position >= start + seconds) {
            bytes += bytesOf(r);
        } else {
            // Rows of 60 s/600 MB and 40 s/400 MB at position 90 give 600 + 300 MB. A row of
            // unknown length counts whole once the position reaches its start.
            if (seconds > 0) bytes += bytesOf(r) * (position - start) / seconds;
            break;
        }
        start += seconds;
    }
    return update(work + std::max(bytes, 0.0) / CopyBytesPerSecond);
}

int CopyProgress::proving(double share) {
    double work = joinWork();
    for (int i = 0; i < rows_.size(); ++i) work += conversionWork(i);
    if (proves_)
        work += std::clamp(share, 0.0, 1.0) * joinWork() * CopyBytesPerSecond / ProofBytesPerSecond;
    return update(work);
}
