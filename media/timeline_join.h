#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "media/av_handles.h"

// For formats whose timestamps may restart (MPEG program and transport streams): a step back
// beyond reordering jitter, or a leap ahead past where every stream expects its next packet (two
// recordings one after the other), is joined up so the timeline goes on where it was; one offset
// for all streams keeps them in step. A gap in one stream alone (sound missing while the picture
// goes on) is no leap: the other stream still runs through it. The conversion and the copy join
// both read their packets through it. For other formats it leaves packets as they are.
class TimelineJoin {
public:
    // `frameRate` gives a picture's length where packets carry none (0/1: unknown).
    TimelineJoin(const AVFormatContext* fmt, const AVStream* video, const AVStream* audio,
                 AVRational frameRate);

    // Whether the format's timestamps may restart or leap, so that they are joined up.
    static bool mayJump(const AVFormatContext* fmt);

    // Shifts a packet of the video or audio stream; packets of other streams are left alone.
    void apply(AVPacket* pkt);
    // Times the timestamps restarted or leapt and were joined up.
    int jumps() const { return static_cast<int>(jumpsAt_.size()); }
    // Where each jump was joined up, on the joined-up timeline (AV_TIME_BASE units).
    const std::vector<int64_t>& jumpsAt() const { return jumpsAt_; }

private:
    bool enabled_;
    const AVStream* video_;
    const AVStream* audio_;
    AVRational frameRate_;
    int64_t offset_ = 0;  // added to every timestamp, in AV_TIME_BASE units
    // Where each stream's next packet is expected (AV_TIME_BASE units, offset applied).
    int64_t nextVideo_ = AV_NOPTS_VALUE;
    int64_t nextAudio_ = AV_NOPTS_VALUE;
    std::vector<int64_t> jumpsAt_;
};

// What reading every packet of a file whose timestamps may jump finds: how long its picture
// (else its sound) lasts on the joined-up timeline, and where the jumps are, in seconds from
// its start. Lengths read from such a file's first and last timestamps are wrong when it jumps.
struct JoinedTimeline {
    double seconds = 0;
    std::vector<double> jumps;
};

// Reads the file's chosen streams to their end; none for a format whose timestamps do not jump
// or a file with neither stream.
std::optional<JoinedTimeline> readJoinedTimeline(AVFormatContext* fmt, AVStream* video,
                                                 AVStream* audio, AVRational frameRate);
