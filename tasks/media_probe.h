#pragma once

#include <QDateTime>
#include <QString>

struct MediaProbeResult {
    QString durationText;   // a time text
    QString frameSizeText;  // "640x480"; "x" without a video stream
};

// Reads a file's duration and first video stream's frame size with the MediaInfo library.
// Throws AppError "'<text>' is not a valid floating point value" when the duration is not a number.
MediaProbeResult ProbeMedia(const QString& path);

// When the media was recorded or encoded, as its container says; invalid when it says nothing.
QDateTime MediaCreationTime(const QString& path);
