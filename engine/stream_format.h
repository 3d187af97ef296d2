#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/result.h"
#include "media/av_handles.h"
#include "media/stream_compat.h"
#include "media/track_plan.h"
#include "tasks/media_probe.h"

// The formats of a file's streams as far as copying them into one stream depends on them: the
// media library's facts (the streams its chooseStreams picks) in the engine's words.

struct VideoFormat {
    QString codec;      // FFmpeg's codec name: "h264", "mpeg4"
    int profile = -99;  // FFmpeg's profile number; -99 when unknown
    int level = -99;
    int width = 0;  // the coded picture, before rotation
    int height = 0;
    QString pixelFormat;  // "yuv420p"
    int sarNum = 1;
    int sarDen = 1;
    int fpsNum = 0;
    int fpsDen = 1;
    int rotation = 0;    // clockwise degrees: 0, 90, 180, 270
    QString fieldOrder;  // "progressive", "tt", "bb", "tb", "bt"
    // H.264/HEVC: the parameter set NAL units of the stream header, sorted; and the NAL length
    // field size (0: start codes).
    std::vector<std::string> parameterSets;
    int nalLengthSize = 0;

    double fps() const { return fpsDen > 0 ? static_cast<double>(fpsNum) / fpsDen : 0; }
    // The picture as shown: width and height swapped by a quarter turn.
    int shownWidth() const { return rotation % 180 ? height : width; }
    int shownHeight() const { return rotation % 180 ? width : height; }
};

struct AudioFormat {
    QString codec;
    int profile = -99;
    int sampleRate = 0;
    int channels = 0;
    QString layout;  // "stereo", "5.1(side)"
    long long bitRate = 0;
    std::string setup;     // the codec's setup data (Vorbis headers, AudioSpecificConfig, OpusHead)
    QString sampleFormat;  // "s16", "s32p": PCM and lossless codecs decode in this format
    int bitsPerSample = 0;
};

struct StreamFormat {
    std::optional<VideoFormat> video;
    std::optional<AudioFormat> audio;
    double seconds = 0;
    // The file's other tracks (further sound, subtitles, telemetry, ...), shared: the media
    // library's facts hold codec parameters, which are not copied.
    std::shared_ptr<const std::vector<TrackFacts>> tracks;
    std::string timecode;       // where the file's timecode starts; empty when none
    std::string soundLanguage;  // the language of the chosen sound; empty when not named
    // A file whose timestamps may jump (MPEG transport and program streams) is read through:
    // its length on the joined-up timeline, and where its timestamps jump, in seconds.
    std::optional<double> joinedSeconds;
    std::vector<double> timestampJumps;
    // Pictures the file's edit list hides before its first shown one (a file cut with a stream
    // copy), and how long they play.
    int hiddenFrames = 0;
    double hiddenLeadSeconds = 0;
};

// The formats, or why the file cannot be read ("cannot be opened", "has no video or audio
// stream").
Result<StreamFormat> probeStreamFormat(const QString& path);

// The media probe's facts of a row (tasks/), with the length of a file whose timestamps jump
// taken from its packets: the probe reads a transport stream's length from its first and last
// timestamps, which counts a leap to a later recording as running time and finds none after a
// restart. Throws AppError as the probe does when neither gives a length.
MediaProbeResult probeRowMedia(const QString& path);

// The media library's facts of a format, for its copy rules.
InputFacts factsOf(const StreamFormat& format);

// Opens a file for the engine's readers, or says why it cannot ("cannot be opened", "cannot be
// read").
Result<InputContextPtr> openForReading(const QString& path);

// Where each stream of a file really starts and ends, from reading every packet (not from the
// container's header, which a broken or cut file still fills in).
struct StreamSpan {
    bool present = false;
    double start = 0;
    double end = 0;
    double frameSeconds = 0;  // duration of one packet, as read
    double length() const { return present ? end - start : 0; }
};

struct StreamSpans {
    StreamSpan video;
    StreamSpan audio;
};

// The spans, or why the file cannot be read to its end.
Result<StreamSpans> scanStreamSpans(const QString& path);

// Fails, saying where, when the file ends before the data its header or index points to (a
// download or copy cut off); the header alone is read.
Result<void> checkNotCutOff(const QString& path);

// Which shown-size text reads best: "1080p" for the usual 16:9 sizes, otherwise "1280x544".
QString sizeText(int width, int height);
