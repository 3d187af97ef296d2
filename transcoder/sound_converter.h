#pragma once

#include <vector>

#include "media/av_handles.h"

struct SwrContext;

// Converts one input's sound track, packet by packet, into the format of a copied track (its
// codec, rate, channels and setup), for a copy join whose part has a sound track that does not
// match the others'. The packets come out with their place in the track in samples of the
// output's rate as their timestamps, so the join lays them out as it lays copied ones.
class SoundConverter {
public:
    // `in` is the part's stream; `ref` the copied track's format. Throws TranscodeError when the
    // stream cannot be decoded or the format not encoded here.
    SoundConverter(const AVStream* in, const AVCodecParameters* ref);
    ~SoundConverter();
    SoundConverter(const SoundConverter&) = delete;
    SoundConverter& operator=(const SoundConverter&) = delete;

    // A packet of the input stream in `timeBase`, or null at the end of the input; the packets
    // made so far are added to `out`.
    void convert(const AVPacket* pkt, AVRational timeBase, std::vector<PacketPtr>& out);

private:
    void encodeFrom(AVFrame* decoded, std::vector<PacketPtr>& out);
    void encodeFifo(bool flush, std::vector<PacketPtr>& out);
    void receive(std::vector<PacketPtr>& out);

    CodecContextPtr dec_;
    CodecContextPtr enc_;
    SwrContext* swr_ = nullptr;
    AudioFifoPtr fifo_;
    FramePtr frame_;
    int frameSamples_ = 1024;
    int64_t nextPts_ = AV_NOPTS_VALUE;  // in samples of the output's rate
};
