#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "media/av_handles.h"

// What decides whether the streams of several files can be copied, packet for packet, into one
// stream of one output file; and the few facts about containers that the copy depends on. The
// encoder's copy join and the engine's plan of a Copy job both ask these rules.

// The video and audio stream a join uses from one opened file (null when missing).
struct StreamChoice {
    AVStream* video = nullptr;
    AVStream* audio = nullptr;
};
StreamChoice chooseStreams(AVFormatContext* fmt);

// Clockwise degrees (0, 90, 180, 270) asked for by the stream's display matrix.
int displayRotation(const AVStream* stream);

// The codec, profile, size, pixel format and field order are those of `par`.
struct VideoFacts {
    CodecParametersPtr par;
    AVRational timeBase{1, 90000};
    AVRational sampleAspect{1, 1};
    AVRational frameRate{0, 1};
    int rotation = 0;           // clockwise degrees from the display matrix
    std::string displayMatrix;  // the matrix itself, to carry over; empty when none
    // H.264/HEVC: the parameter set NAL units of the extradata, sorted; empty when the stream
    // carries them only in-band.
    std::vector<std::string> parameterSets;
    int nalLengthSize = 0;  // 0: Annex B (start codes), else the avcC/hvcC length field size
    // Pictures an edit list hides before the first one shown (a file cut with a stream copy
    // starts at the key frame before its cut): how many, and how long they play, in timeBase.
    int hiddenFrames = 0;
    int64_t hiddenLead = 0;
};

// The codec, profile, sample rate, channel layout and setup data (extradata) are those of `par`.
struct AudioFacts {
    CodecParametersPtr par;
};

struct InputFacts {
    std::string path;
    std::optional<VideoFacts> video;
    std::optional<AudioFacts> audio;
    double seconds = 0;
};

InputFacts describeStreams(const std::string& path, AVFormatContext* fmt, StreamChoice streams);

// Where the chosen streams start (the earliest of their starts) and how long they last together,
// as the container's header says; the file's duration where the streams give none.
struct HeaderSpan {
    double start = 0;
    double seconds = 0;
};
HeaderSpan headerSpan(const AVFormatContext* fmt, StreamChoice streams);

// The first rule of a copy join a part breaks, in the order the rules are checked.
enum class CopyObstacle {
    None,
    NoVideo,
    VideoCodec,
    Rotation,
    VideoSize,
    FrameRate,
    PixelFormat,
    SampleAspect,
    VideoProfile,   // only with CopyRules::sameVideoProfile
    FieldOrder,     // only with CopyRules::sameFieldOrder
    ParameterSets,  // other H.264/HEVC parameter sets where the container holds only one
    AudioCodec,
    SampleRate,
    ChannelLayout,
    AudioProfile,
    AudioSetup,      // other Vorbis/ALAC setup data: packets decode only with their own
    SampleFormat,    // PCM/FLAC sample format or size, taken from the stream header
    ChannelMapping,  // Opus channel mapping, taken from the stream header
};

struct CopyVerdict {
    CopyVerdict() = default;
    CopyVerdict(CopyObstacle o, std::string w) : obstacle(o), why(std::move(w)) {}
    CopyObstacle obstacle = CopyObstacle::None;
    std::string why;  // in the encoder's words: "video size 176x144 differs from 160x120"
    // From copyVerdicts: every rule the part breaks, `obstacle` first, so all can be named.
    std::vector<CopyObstacle> all;
    bool copies() const { return obstacle == CopyObstacle::None; }
};

// Rules a job adds to what the join needs. The join switches profiles with the parameter sets
// and takes the first part's field order for the whole stream; a job still converts a row of
// another profile or field order, because a player that sets up its decoder once, for the first
// part, may not take another in mid-file. Stricter rules only ever convert more, so the join
// never refuses what they let through.
struct CopyRules {
    bool sameVideoProfile = false;  // H.264/HEVC
    bool sameFieldOrder = false;
};

// Whether each part's streams can be copied into one stream of `format` next to the reference's
// video and audio (null: none). A part without audio is no obstacle (the join fills silence).
std::vector<CopyVerdict> copyVerdicts(const std::vector<const InputFacts*>& parts,
                                      const VideoFacts* videoRef, const AudioFacts* audioRef,
                                      const AVOutputFormat* format, CopyRules rules = {});

// The same for one part's video or audio alone; parameter sets are left to copyVerdicts.
CopyVerdict videoVerdict(const VideoFacts& ref, const VideoFacts& in, CopyRules rules = {});
CopyVerdict audioVerdict(const AudioFacts& ref, const AudioFacts& in);
// Every rule one part's video or audio breaks, in the order they are checked; after another
// codec only what every codec has (size, rate, channels, ...) is compared.
std::vector<CopyVerdict> videoDifferences(const VideoFacts& ref, const VideoFacts& in,
                                          CopyRules rules = {});
std::vector<CopyVerdict> audioDifferences(const AudioFacts& ref, const AudioFacts& in);
// Why `in`'s video cannot go into one stream with `ref`'s ("video size 320x240 differs from
// 160x120; frame rate 25 differs from 30"), every difference, or nothing when it can. Parameter
// sets are compared separately.
std::optional<std::string> videoMismatch(const VideoFacts& ref, const VideoFacts& in);
std::optional<std::string> audioMismatch(const AudioFacts& ref, const AudioFacts& in);

// True when a copy join into `format` needs every part to carry the reference's very setup
// data, which no conversion reproduces: H.264/HEVC where the container holds one parameter set,
// and Vorbis/ALAC anywhere. A part converted next to copied ones then breaks the join.
bool copyNeedsIdenticalVideoSetup(const VideoFacts& ref, const AVOutputFormat* format);
bool copyNeedsIdenticalAudioSetup(const AudioFacts& ref);

// The muxer FFmpeg picks for a file name or extension ("x.flv", ".flv"); null when none.
const AVOutputFormat* outputFormatFor(const std::string& fileName);
// The muxer a copy join writes for an output file name or extension: FFmpeg's for the name, else
// AVI.
const AVOutputFormat* copyJoinFormat(const std::string& fileName);

// A copy join copies picture and sound both: a stream encoded while the other is copied cannot go
// into the same join. Copy also when one is copied and the other is not asked for at all.
enum class CopyMode { Encode, Copy, HalfCopy };
CopyMode copyMode(bool videoCopied, bool videoEncoded, bool audioCopied, bool audioEncoded);
// Whether the container can hold the codec at all.
bool containerHolds(const AVOutputFormat* format, AVCodecID codec);
// "FLV", "Matroska": the container's short title for texts.
std::string containerTitle(const AVOutputFormat* format);

bool usesParameterSets(AVCodecID codec);  // H.264, HEVC
// "H.264", "HEVC", or FFmpeg's codec name.
std::string codecTitle(AVCodecID codec);

// Parameter set NAL units (SPS, PPS, HEVC's VPS) from extradata in avcC/hvcC or Annex B form.
std::vector<std::string> parameterSetsOf(AVCodecID codec, const uint8_t* data, int size,
                                         int* nalLengthSize);
// The units with four-byte start codes, in the order given.
std::string annexB(const std::vector<std::string>& units);

// Containers that store H.264/HEVC as length-prefixed NAL units with the parameter sets in the
// stream header; the others (MPEG-TS, AVI, MPEG-PS, raw) take Annex B with start codes.
bool storesLengthPrefixed(const AVOutputFormat* format);

// How a container can hold H.264/HEVC whose parameter sets change between parts.
enum class ParameterSetSwitch {
    InBand,             // Annex B streams, and Matroska: sets repeated at every key frame
    InBandSampleEntry,  // MP4/MOV: in-band sets declared by an avc3/hev1 sample entry
    Impossible,         // one set in the stream header only (FLV and the like)
};
ParameterSetSwitch parameterSetSwitch(const AVOutputFormat* format);

// Whether the pictures an edit list hides at the start of a part stay hidden in a join into
// `format`: only the first part's, through the joined file's own edit list (MP4, MOV). A
// player honours one edit per track everywhere; several entries, one per part, many players
// ignore, and the picture would then drift behind the sound at every part. Elsewhere the part
// starts at its key frame, its hidden pictures and their sound shown.
bool hidesLead(const AVOutputFormat* format, size_t part);
// The same for the copy join's muxer of an output file name or extension.
bool hidesLead(const std::string& outputName, size_t part);

// The AudioSpecificConfig of an ADTS stream (AAC-LC and relatives), from its parameters.
std::string aacConfigFor(const AVCodecParameters* par);
