#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// What decides whether the streams of several files can be copied, packet for packet, into one
// stream of one output file; and the few facts about containers that the copy depends on.

struct AvCodecParametersDeleter {
    void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};
using CodecParametersPtr = std::unique_ptr<AVCodecParameters, AvCodecParametersDeleter>;

// The video and audio stream a join uses from one opened file (null when missing).
struct StreamChoice {
    AVStream* video = nullptr;
    AVStream* audio = nullptr;
};
StreamChoice chooseStreams(AVFormatContext* fmt);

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
};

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

// Why `in`'s video cannot go into one stream with `ref`'s ("video size 320x240 differs from
// 160x120"), or nothing when it can. Parameter sets are compared separately.
std::optional<std::string> videoMismatch(const VideoFacts& ref, const VideoFacts& in);
std::optional<std::string> audioMismatch(const AudioFacts& ref, const AudioFacts& in);

bool usesParameterSets(AVCodecID codec);  // H.264, HEVC
// "H.264", "HEVC", or FFmpeg's codec name.
std::string codecTitle(AVCodecID codec);

// Parameter set NAL units (SPS, PPS, HEVC's VPS) from extradata in avcC/hvcC or Annex B form.
std::vector<std::string> parameterSetsOf(AVCodecID codec, const uint8_t* data, int size,
                                         int* nalLengthSize);
bool isParameterSetNal(AVCodecID codec, uint8_t firstByte);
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

// The AudioSpecificConfig of an ADTS stream (AAC-LC and relatives), from its parameters.
std::string aacConfigFor(const AVCodecParameters* par);
