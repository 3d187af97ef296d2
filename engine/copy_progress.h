#pragma once

#include <QList>

// The total bar of a job whose join copies. Copying a file takes next to nothing beside encoding
// one, so halves of the bar for the conversions and the join would stand still for most of the
// job and then leap. Each step is weighed by the work it takes instead: a converted row by its
// running time, the join and its proof by the bytes they read and write. The bar then moves about
// as evenly as the work, never back, and the remaining time measured from it holds.
class CopyProgress {
public:
    // Rough costs in seconds of work; only their ratios matter, since the remaining time is
    // measured from the time already taken. Encoding runs at about real time; a copy reads and
    // writes every byte, often on one disk; the proof reads the joined file once.
    static constexpr double ConversionSecondsPerSecond = 1.0;
    static constexpr double CopyBytesPerSecond = 50e6;
    static constexpr double ProofBytesPerSecond = 100e6;

    struct Row {
        double seconds = 0;  // what the join keeps of it; 0 or less when unknown
        double bytes = 0;    // its file's size; a converted row's intermediate is about as big
        bool converted = false;
    };

    // The steps of a job over `rows`; `proves` adds the proof's read. Called again (a fallback
    // that converts more), the new steps share what is left of the bar.
    void plan(const QList<Row>& rows, bool proves);

    // Each gives the bar's new position, 0 to 100; never less than the last one.
    int converting(int row, double position);  // a conversion run of `row` at `position` s
    int converted(int row);                    // `row`'s intermediate is made
    int joining(double position);              // the join at `position` s of its output
    int proving(double share);                 // the proof has read `share` (0..1) of the file
    int value() const { return value_; }

private:
    double conversionWork(int row) const;
    double joinWork() const;
    int update(double work);

    QList<Row> rows_;
    QList<bool> done_;
    bool proves_ = false;
    double total_ = 0;
    double base_ = 0;  // where the bar stood when the steps were planned
    int value_ = 0;
};
