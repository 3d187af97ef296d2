#pragma once

#include <QString>
#include <QStringList>

// The job folders ("job-*") inside a temp folder, and who owns them. Each job records its owner
// in a small file inside its folder, so that the folder of a process that died without cleaning
// up (killed outright, power cut) can be told from one whose job is still running.
namespace JobFolders {

constexpr char OwnerFileName[] = "owner";
constexpr char NamePrefix[] = "job-";
// The record of every packet a copy join writes for its proof.
constexpr char PacketLogName[] = "packets.log";
// What the join is told of each part: its chapter title and the file the user listed.
constexpr char PartListName[] = "parts.txt";

// Writes this process's owner record (platform/process_owner.h) into `jobFolder`; false when it
// cannot.
bool writeOwner(const QString& jobFolder);
// Removes what a job makes in its folder (the intermediates, also half-written ones, and the owner
// file) and then the folder, if nothing else is left in it.
void removeJobFiles(const QString& jobFolder);
// Removes the job folders in `tempFolder` whose owner is gone; gives the ones removed.
QStringList removeAbandoned(const QString& tempFolder);

// The start of the hidden name of a join's file beside its output: ".joining-<owner>-". It names
// its owner, so that one left by a killed job can be told from one still being written.
QString joiningPrefix(const QString& owner);
// Removes, in an output folder, the hidden join files and the encoder's unfinished files whose
// process is gone; gives the ones removed.
QStringList removeAbandonedJoinFiles(const QString& outputFolder);

}  // namespace JobFolders
