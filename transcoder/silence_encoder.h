#pragma once

#include <optional>
#include <string>

#include "media/av_handles.h"

// An encoder that writes sound in exactly the format of `ref` (frames that decode under its
// stream header); throws TranscodeError when there is none here.
CodecContextPtr openSoundEncoder(const AVCodecParameters* ref);

// Encoded silence in the format of a copied audio stream, for the stretches of a stream-copy
// join that have no audio of their own. Only codecs whose packets decode under another
// encoder's stream header qualify.
class SilenceEncoder {
public:
    // Why silence cannot be made for streams like `ref`, or nothing when it can.
    static std::optional<std::string> unsupportedReason(const AVCodecParameters* ref);

    explicit SilenceEncoder(const AVCodecParameters* ref);  // throws TranscodeError
    // Samples per packet.
    int frameSamples() const { return frameSamples_; }
    // The next packet, frameSamples() of silence; its timestamps are for the caller to set.
    PacketPtr next();

private:
    CodecContextPtr enc_;
    FramePtr frame_;
    int frameSamples_ = 1024;
    int64_t nextPts_ = 0;
};
