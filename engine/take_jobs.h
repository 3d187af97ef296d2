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
    // A drone's subtitle file beside each part (empty where a part has none), and the one file
    // they become beside the output; both empty when no part has one.
    QStringList subtitleParts;
    QString subtitleOutput;
};

// One job per take, in the takes' order. A take refused by the finder keeps its reason; a
// stream cut anywhere whose path cannot be read as one stream is refused too. A second take of
// one name (the same number in two card folders) gets its card folder's name added.
QList<Job> forTakes(const std::vector<Take>& takes, const QString& folder, const QString& ext);

// After a take is joined: its parts' subtitle files as one, each part's cues moved to where the
// part starts in the joined file (its chapters, else the parts' lengths). Gives what to tell the
// user: the file written, or why not (a file of that name is never replaced); empty when the take
// has no subtitle files.
QString writeSubtitles(const Job& job);

}  // namespace TakeJobs
