#pragma once

#include <QDateTime>
#include <QString>

struct MediaProbeResult {
    QString frameSizeText;  // "640x480"; "x" without a video stream
    // Lengths in seconds as the library gives them: the whole file (its longest stream), its
    // first video and its first audio stream. -1 where the file has no such stream, or the
    // library finds no length for it.
    double durationSec = -1;
    double videoSec = -1;
    double audioSec = -1;
    bool hasVideo = false;
    bool hasAudio = false;
    // What mediaCreationTime gives, read from the same opening of the file.
    QDateTime recorded;
};

// Reads a file's duration, stream lengths and first video stream's frame size with the MediaInfo
// library. Throws AppError "<name> cannot be read as a video: <reason>." (unreadableMessage) when
// the library cannot open the file or finds no length in it.
MediaProbeResult ProbeMedia(const QString& path);

// ProbeMedia, without reading again a file read before and unchanged since (the same file, size,
// modification and change times): a job's start re-reads the rows the list has just read, and the
// library takes a good part of a second on a large file. Failures are not kept.
MediaProbeResult probeMediaOnce(const QString& path);

// The message of a file the probe cannot read; `reason` says what the library found.
QString unreadableMessage(const QString& path, const QString& reason);

// When the media was recorded or encoded, as its container says; invalid when it says nothing.
QDateTime mediaCreationTime(const QString& path);
