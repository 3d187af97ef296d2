#pragma once

#include <cstdint>

#include "media/av_handles.h"

// For formats whose timestamps may restart (MPEG program and transport streams): a step back
// beyond reordering jitter, or ahead beyond any real gap, is joined up so the timeline goes on
// where it was; one offset for all streams keeps them in step. The conversion and the copy join
// both read their packets through it. For other formats it leaves packets as they are.
class TimelineJoin {
public:
    // `frameRate` gives a picture's length where packets carry none (0/1: unknown).
    TimelineJoin(const AVFormatContext* fmt, const AVStream* video, const AVStream* audio,
                 AVRational frameRate);

    // Shifts a packet of the video or audio stream; packets of other streams are left alone.
    void apply(AVPacket* pkt);
    // Times the timestamps restarted or leapt and were joined up.
    int jumps() const { return jumps_; }

private:
    bool enabled_;
    const AVStream* video_;
    const AVStream* audio_;
    AVRational frameRate_;
    int64_t offset_ = 0;  // added to every timestamp, in AV_TIME_BASE units
    // Where each stream's next packet is expected (AV_TIME_BASE units, offset applied).
    int64_t nextVideo_ = AV_NOPTS_VALUE;
    int64_t nextAudio_ = AV_NOPTS_VALUE;
    int jumps_ = 0;
};
