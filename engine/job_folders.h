#pragma once

#include <QByteArray>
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

// "<pid> <start time> <boot id>" of a running process: its id, when it started (in clock ticks
// since boot) and which boot that was, so a recycled pid or a reboot never passes for the owner.
// Empty when the process does not exist.
QByteArray ownerRecord(qint64 pid);
// True when the process a record names is still running. A record that cannot be read counts as
// alive: only a folder whose owner is known to be gone is ever touched.
bool ownerAlive(const QByteArray& record);

// Writes this process's record into `jobFolder`; false when it cannot.
bool writeOwner(const QString& jobFolder);
// Removes what a job makes in its folder (the intermediates, also half-written ones, and the owner
// file) and then the folder, if nothing else is left in it.
void removeJobFiles(const QString& jobFolder);
// Removes the job folders in `tempFolder` whose owner is gone; gives the ones removed.
QStringList removeAbandoned(const QString& tempFolder);

// The owner in a form that fits a file name: "<pid>.<start time>.<first 8 of the boot id>";
// empty when the process does not exist. The hidden file a join writes beside its output carries
// it, so that one left by a killed job can be told from one still being written.
QString ownerTag(qint64 pid);
// True unless the process a tag names is known to be gone.
bool ownerTagAlive(const QString& tag);
// The start of the hidden name of a join's file beside its output: ".joining-<tag>-".
QString joiningPrefix(const QString& tag);
// Removes, in an output folder, the hidden join files (and the encoder's unfinished files made
// from their names) whose job's process is gone; gives the ones removed.
QStringList removeAbandonedJoinFiles(const QString& outputFolder);

}  // namespace JobFolders
