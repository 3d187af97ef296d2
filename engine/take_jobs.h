#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

#include "media/take_finder.h"

// Camera takes as joins of their own: found among files, and each given the file it is joined
// into. The command line's --takes and the window's one file per take both work from these.
namespace TakeJobs {

// Reads each file's facts, beside each other on Qt's thread pool, and finds the takes among
// them (the files in name order).
TakePlan findIn(const QStringList& files);

struct Job {
    QString name;       // the first part's name without its extension ("GX010042")
    QStringList parts;  // in recording order
    bool byteStream = false;
    QStringList inputs;  // what the join reads: the parts, or the one name of a stream cut anywhere
    QString output;      // in the folder, named after the first part with the profile's extension
    QString refusal;     // why the take is not joined; empty when it is
};

// One job per take, in the takes' order. A take refused by the finder keeps its reason; a
// stream cut anywhere whose path cannot be read as one stream is refused too. A second take of
// one name (the same number in two card folders) gets its card folder's name added.
QList<Job> forTakes(const std::vector<Take>& takes, const QString& folder, const QString& ext);

}  // namespace TakeJobs
