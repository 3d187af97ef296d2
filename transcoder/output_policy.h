#pragma once

// What the output is to be: container and codec choice, the values each standard allows, and the
// stream layout a join gets from its inputs. Free functions of their parameters; the encoding
// itself lives in MediaOutput.

#include <optional>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "options.h"

// What the join needs to know of one input to lay out the output.
struct InputLayout {
    bool hasVideo = false;
    int width = 0;  // as displayed, after rotation
    int height = 0;
    AVRational displayAspect{4, 3};
    AVRational frameRate{25, 1};
    bool hasAudio = false;
    int sampleRate = 0;
    int channels = 0;
    double durationSeconds = 0;
};

// What the output stream layout should be before the codecs have their say.
struct OutputPlan {
    bool video = false;
    int width = 0;
    int height = 0;
    AVRational fps{25, 1};
    AVRational displayAspect{0, 1};  // 0: square pixels
    bool audio = false;
    int sampleRate = 44100;
    int channels = 2;
};

// The picture follows the first input with video, the sound the first input (44.1 kHz stereo
// when it has none); the options override either.
OutputPlan planOutput(const Options& options, const std::vector<InputLayout>& inputs);

// A measured rate close to a common one is taken as that one.
AVRational tidyFrameRate(AVRational r);

struct Container {
    const char* muxer;
    const char* defaultVideo;
};
// The muxer is chosen by the output name's extension; AVI for any other.
Container containerFor(const std::string& path);

// An encoder by encoder name ("libmp3lame") or codec name ("mp3"); throws when there is none.
const AVCodec* findEncoder(const std::string& name, AVMediaType type);
// Encoders that take a fixed quantiser and MEncoder's mbd.
bool isMpegVideoFamily(AVCodecID id);

// The comment of an AVI written here, followed by the number of the audio encoder's priming
// samples that start its audio (AVI has no audio timestamps to say so).
inline constexpr const char* kAudioPrimingTag = "asapi audio priming ";

// The quantiser when no bitrate is given.
constexpr int kDefaultQscale = 4;

// Even sizes (4:2:0), at least 2.
std::pair<int, int> encodedFrameSize(int width, int height);
// The rate the codec can take nearest to the wanted one.
AVRational encodedFrameRate(const AVCodec* codec, AVRational wanted);
// MPEG-1/2 video in an MPEG program stream at a Video CD or DVD frame height (240, 480: NTSC;
// 288, 576: PAL) runs at that standard's rate, 29.97 or 25; neither standard allows the 30 of the
// intermediate files. Any other output keeps `wanted`.
AVRational standardFrameRate(const std::string& muxer, AVCodecID codec, int height,
                             AVRational wanted);
// Pixel shape giving the display aspect at this size; square when near enough or unset.
AVRational sampleAspectFor(AVRational displayAspect, int width, int height);
// DVD's peak rate and buffer for a video bitrate, for the vob muxer.
struct RateLimits {
    long maxRate;
    int bufferSize;
};
std::optional<RateLimits> videoRateLimits(const std::string& muxer);

int audioSampleRateFor(const std::string& muxer, const AVCodec* codec, int wanted);
int audioChannelsFor(const std::string& muxer, AVCodecID id, int wanted);
// The bitrates the codec has (MP2 and AC-3 tables), nearest to the one asked for; others as given.
long audioBitrateFor(AVCodecID id, long wanted, int sampleRate);
// MEncoder's default when no audio bitrate is given.
long defaultAudioBitrate(int channels);
