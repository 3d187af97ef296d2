#pragma once

#include <QString>

#include "engine/result.h"
#include "tasks/media_probe.h"

// What a job checks of the files it reads and writes: whether an intermediate holds its input,
// whether the joined file is whole, how much shorter a file may be; and writing a file through
// to the disk. The file checks run on the job's worker, off the window's thread.
namespace JobChecks {

// A file shorter than what it should hold by more than this has lost content.
constexpr double MaxShortfallSeconds = 1.0;
constexpr double MaxShortfallShare = 0.02;
// How much shorter than `expected` seconds a joined stream may be.
double shortfallTolerance(double expected);
bool tooShort(double got, double expected);

// What a job keeps of a file: the length of its video stream when it has one (the join trims
// each input's sound to its picture), otherwise its whole length; -1 when unknown.
double keptSeconds(const MediaProbeResult& probe);
// A failure when an intermediate that holds `read` seconds is too short for an input that
// reports `reported` seconds: what to tell about the input.
Result<void> intermediateShortfall(const QString& input, double read, double reported);
// A failure unless every stream of the joined file covers `expected` seconds: why not,
// naming the file as `name`.
Result<void> joinedShortfall(const MediaProbeResult& joined, double expected, const QString& name);

// Whether the intermediate holds what its input reports; otherwise why not.
Result<void> checkIntermediate(const QString& input, const QString& intermediate, double reported);
// Whether the joined file is whole; otherwise why not, naming it `name`.
Result<void> checkJoinedOutput(const QString& joinFile, double expected, const QString& name);
// Writes `file` through to the disk; 0 when done, otherwise the error.
int syncToDisk(const QString& file);

}  // namespace JobChecks
