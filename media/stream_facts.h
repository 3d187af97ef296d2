#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/stream_compat.h"
#include "media/track_plan.h"

// The facts of a file's streams as far as copying them into one stream depends on them: the
// streams chooseStreams picks, as the copy rules weigh them, and the same in plain numbers and
// names for whoever shows them.

// A picture stream in numbers and names, for texts and for formats made rather than read.
struct VideoTraits {
    std::string codec;  // FFmpeg's codec name: "h264", "mpeg4"
    int profile = -99;  // FFmpeg's profile number; -99 when unknown
    int level = -99;
    int width = 0;  // the coded picture, before rotation
    int height = 0;
    std::string pixelFormat;  // "yuv420p"
    int sarNum = 1;
    int sarDen = 1;
    int fpsNum = 0;
    int fpsDen = 1;
    int rotation = 0;        // clockwise degrees: 0, 90, 180, 270
    std::string fieldOrder;  // "progressive", "tt", "bb", "tb", "bt"
    // H.264/HEVC: the parameter set NAL units of the stream header, sorted; and the NAL length
    // field size (0: start codes).
    std::vector<std::string> parameterSets;
    int nalLengthSize = 0;

    double fps() const { return fpsDen > 0 ? static_cast<double>(fpsNum) / fpsDen : 0; }
    // The picture as shown: width and height swapped by a quarter turn.
    int shownWidth() const { return rotation % 180 ? height : width; }
    int shownHeight() const { return rotation % 180 ? width : height; }
};

struct AudioTraits {
    std::string codec;
    int profile = -99;
    int sampleRate = 0;
    int channels = 0;
    std::string layout;  // "stereo", "5.1(side)", "2 channels (FL+LFE)"
    long long bitRate = 0;
    std::string setup;  // the codec's setup data (Vorbis headers, AudioSpecificConfig, OpusHead)
    std::string sampleFormat;  // "s16", "s32p": PCM and lossless codecs decode in this format
    int bitsPerSample = 0;
};

VideoTraits traitsOf(const VideoFacts& facts);
AudioTraits traitsOf(const AudioFacts& facts);

struct FileFacts {
    // What the copy rules weigh, as read (shared: codec parameters are not copied).
    std::shared_ptr<const InputFacts> streams;
    // The same in numbers and names.
    std::optional<VideoTraits> video;
    std::optional<AudioTraits> audio;
    double seconds = 0;
    // The file's other tracks (further sound, subtitles, telemetry, ...), shared likewise.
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

    const VideoFacts* videoFacts() const {
        return streams && streams->video ? &*streams->video : nullptr;
    }
    const AudioFacts* audioFacts() const {
        return streams && streams->audio ? &*streams->audio : nullptr;
    }
};

// Why a file's facts or its packets cannot be read.
enum class ReadProblem { None, CannotOpen, CannotRead, NoStreams, CannotReadToEnd, OutOfMemory };

struct FileFactsRead {
    ReadProblem problem = ReadProblem::None;
    FileFacts facts;  // when there is no problem
};
FileFactsRead readFileFacts(const std::string& path);

// The facts of a format no file has yet (what a conversion makes, or a test's), from its traits.
// Only what the traits say is known; a read file's facts come from readFileFacts.
FileFacts madeFacts(const std::optional<VideoTraits>& video,
                    const std::optional<AudioTraits>& audio, double seconds = 0);

// Opens a file for reading its packets; null with `problem` set (CannotOpen, CannotRead).
InputContextPtr openForReading(const std::string& path, ReadProblem* problem);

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
    ReadProblem problem = ReadProblem::None;
    StreamSpan video;
    StreamSpan audio;
};
StreamSpans scanStreamSpans(const std::string& path);

// A file that ends before the data its header or index points to (a download or copy cut off),
// from the header alone: how many bytes it holds and needs, and whether the figure comes from a
// header (Matroska, AVI) or an index (MP4/MOV). None when it is whole or cannot tell.
struct CutOff {
    int64_t holds = 0;
    int64_t needs = 0;
    bool header = false;
};
std::optional<CutOff> findCutOff(const std::string& path);
