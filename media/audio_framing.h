#pragma once

#include <cstdint>
#include <memory>

#include "media/av_handles.h"

struct AVVorbisParseContext;

// Where each packet of an audio stream puts its sound, counted in the samples a decoder gives,
// by the codec's own framing rather than the container's timestamps (which Matroska rounds to
// milliseconds and which overlap where Vorbis switches block sizes):
// - Vorbis: a packet yields the second half of the previous block and the first half of its
//   own, so its count depends on the block before it;
// - Opus: the frames its table of contents lists;
// - frame codecs (AAC, AC-3, MP3, ...): the codec's frame size; PCM: the bytes it holds.
// One object follows one stream in decoding order: the joiner's output, or a file being read.
class AudioFraming {
public:
    explicit AudioFraming(const AVCodecParameters* par);
    ~AudioFraming();
    AudioFraming(const AudioFraming&) = delete;
    AudioFraming& operator=(const AudioFraming&) = delete;

    // The samples (at the stream's rate) `pkt` decodes to after the packets given before it;
    // `tb` is the packet's time base, used only where the codec says nothing.
    int64_t next(const AVPacket* pkt, AVRational tb);

    // Whether the decoder skips every one of the packet's `samples` (the demuxer marks the
    // encoder priming it found in an edit list so).
    static bool isAllPriming(const AVPacket* pkt, int64_t samples);

private:
    struct VorbisDeleter {
        void operator()(AVVorbisParseContext* c) const;
    };
    const AVCodecParameters* par_;
    std::unique_ptr<AVVorbisParseContext, VorbisDeleter> vorbis_;
};

// Samples (at 48 kHz) in an Opus packet, from its table of contents (RFC 6716, 3.1).
int opusPacketSamples(const uint8_t* data, int size);
