#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/result.h"
#include "media/stream_facts.h"
#include "tasks/media_probe.h"

// The formats of a file's streams as far as copying them into one stream depends on them: the
// media library's facts, kept as they are read; the engine makes text of them where it shows
// them.
using VideoFormat = VideoTraits;
using AudioFormat = AudioTraits;
using StreamFormat = FileFacts;

// The formats, or why the file cannot be read ("cannot be opened", "has no video or audio
// stream").
Result<StreamFormat> probeStreamFormat(const QString& path);

// The media probe's facts of a row (tasks/), with the length of a file whose timestamps jump
// taken from its packets: the probe reads a transport stream's length from its first and last
// timestamps, which counts a leap to a later recording as running time and finds none after a
// restart. Throws AppError as the probe does when neither gives a length.
MediaProbeResult probeRowMedia(const QString& path);

// The spans, or why the file cannot be read to its end.
Result<StreamSpans> scanStreamSpans(const QString& path);

// Fails, saying where, when the file ends before the data its header or index points to (a
// download or copy cut off); the header alone is read.
Result<void> checkNotCutOff(const QString& path);

// Which shown-size text reads best: "1080p" for the usual 16:9 sizes, otherwise "1280x544".
QString sizeText(int width, int height);
