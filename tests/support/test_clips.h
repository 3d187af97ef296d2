#pragma once

#include <QString>
#include <QStringList>

// Tiny clips made at test time with ffmpeg's lavfi sources; no media files are committed.
namespace TestClips {

// Runs ffmpeg with the given arguments (after "-y -loglevel error"); true on success.
bool ffmpeg(const QStringList& args);

// A clip of `seconds` with a test pattern of the given size and rate, and a sine tone unless
// `withAudio` is false. The container and codecs follow the extension (.avi: mpeg4 + mp3,
// .mp4: mpeg4 + aac, other: ffmpeg's defaults for it).
bool makeClip(const QString& path, double seconds, int width = 160, int height = 120,
              double fps = 25, bool withAudio = true);

// The top-level boxes of an ISO media file (MP4, MOV), in order; "broken" ends a damaged list.
QStringList topBoxes(const QString& file);

// Writes noise over the bytes from `from` to `to` (shares of the file's size): packets damaged
// in place, the file's length and index kept. False when the file cannot be written.
bool writeNoise(const QString& file, double from, double to);
// Cuts a transport stream in two the way a camcorder does: at a packet boundary inside a group
// of pictures, a packet into a picture that is not a key frame.
bool cutInsideGroupOfPictures(const QString& whole, const QString& first, const QString& second);

// Path of an application file in the built application folder (build/bin).
QString builtAppFile(const QString& name);

}  // namespace TestClips
