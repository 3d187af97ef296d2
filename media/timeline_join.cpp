/*
 * Joins up restarting or leaping timestamps. TimelineJoin::apply rescales each chosen video or
 * audio packet's time to AV_TIME_BASE units and compares it with where that stream's next packet
 * was expected. On a jump it changes one offset shared by both streams, so the packet lands where
 * it was expected. readJoinedTimeline runs apply over every packet of a file and measures the lead
 * stream's span and the jump positions on the joined-up timeline.
 */
#include "media/timeline_join.h"

#include <algorithm>

// Formats without AVFMT_TS_DISCONT leave enabled_ false, so apply returns at once and their
// packets stay as read.
TimelineJoin::TimelineJoin(const AVFormatContext* fmt, const AVStream* video, const AVStream* audio,
                           AVRational frameRate)
    : enabled_(mayJump(fmt)), video_(video), audio_(audio), frameRate_(frameRate) {}

bool TimelineJoin::mayJump(const AVFormatContext* fmt) {
    return fmt->iformat->flags & AVFMT_TS_DISCONT;
}

void TimelineJoin::apply(AVPacket* pkt) {
    if (!enabled_) return;
    constexpr int64_t kBackward = AV_TIME_BASE / 2;
    // Muxers interleave the streams within well under a second of each other.
    constexpr int64_t kForward = AV_TIME_BASE;
    const bool video = video_ && pkt->stream_index == video_->index;
    const AVStream* st = video ? video_ : audio_;
    // Returns for packets of other streams, and for every non-video packet when no audio stream
    // was chosen.
    if (!st || pkt->stream_index != st->index) return;
    const int64_t raw = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
    if (raw == AV_NOPTS_VALUE) return;
    int64_t& next = video ? nextVideo_ : nextAudio_;
    int64_t t = av_rescale_q(raw, st->time_base, AV_TIME_BASE_Q) + offset_;
    if (next != AV_NOPTS_VALUE) {
        // Ahead: beyond every stream, not only its own.
        const int64_t furthest = std::max(nextVideo_ == AV_NOPTS_VALUE ? next : nextVideo_,
                                          nextAudio_ == AV_NOPTS_VALUE ? next : nextAudio_);
        const int64_t back = t - next;
        const int64_t ahead = t - furthest;
        // Either way delta equals t - next, so t lands exactly where this stream expected it. With
        // next at 10.0 s, a restart at 0.2 s gives back -9.8 s: the offset grows by 9.8 s and t
        // becomes 10.0 s. A packet only 0.3 s early is reordering jitter and is left alone.
        if (back < -kBackward || ahead > kForward) {
            const int64_t delta = back < -kBackward ? back : t - next;
            offset_ -= delta;
            t -= delta;
            jumpsAt_.push_back(t);
        }
    }
    // The offset is rescaled to the stream's own time base, and pts and dts move by the same
    // amount.
    const int64_t shift = av_rescale_q(offset_, AV_TIME_BASE_Q, st->time_base);
    if (pkt->pts != AV_NOPTS_VALUE) pkt->pts += shift;
    if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += shift;
    int64_t duration =
        pkt->duration > 0 ? av_rescale_q(pkt->duration, st->time_base, AV_TIME_BASE_Q) : 0;
    // Without a packet length, a picture lasts one frame (25/1 gives 40000 µs) and a sound frame
    // lasts frame_size samples (1024 at 48000 Hz gives 21333 µs); with neither, the next packet is
    // expected at t itself.
    if (duration <= 0 && video && frameRate_.num > 0 && frameRate_.den > 0)
        duration = av_rescale_q(1, av_inv_q(frameRate_), AV_TIME_BASE_Q);
    const AVCodecParameters* par = st->codecpar;
    if (duration <= 0 && !video && par->frame_size > 0 && par->sample_rate > 0)
        duration = av_rescale(par->frame_size, AV_TIME_BASE, par->sample_rate);
    next = t + duration;
}

std::optional<JoinedTimeline> readJoinedTimeline(AVFormatContext* fmt, AVStream* video,
                                                 AVStream* audio, AVRational frameRate) {
    if (!TimelineJoin::mayJump(fmt) || (!video && !audio)) return std::nullopt;
    // Only the timestamps are needed: the other streams' packets are not even assembled.
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        if (fmt->streams[i] != video && fmt->streams[i] != audio)
            fmt->streams[i]->discard = AVDISCARD_ALL;
    TimelineJoin timeline(fmt, video, audio, frameRate);
    AVStream* lead = video ? video : audio;
    int64_t start = AV_NOPTS_VALUE;
    int64_t end = AV_NOPTS_VALUE;
    PacketPtr pkt = makePacket();
    while (av_read_frame(fmt, pkt.get()) >= 0) {
        timeline.apply(pkt.get());
        // Read after apply has shifted the packet, so start and end lie on the joined-up timeline.
        const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        if (pkt->stream_index == lead->index && ts != AV_NOPTS_VALUE) {
            int64_t duration = pkt->duration;
            if (duration <= 0 && video && frameRate.num > 0 && frameRate.den > 0)
                duration = av_rescale_q(1, av_inv_q(frameRate), lead->time_base);
            const int64_t t = av_rescale_q(ts, lead->time_base, AV_TIME_BASE_Q);
            const int64_t e =
                t + av_rescale_q(std::max<int64_t>(duration, 0), lead->time_base, AV_TIME_BASE_Q);
            start = start == AV_NOPTS_VALUE ? t : std::min(start, t);
            end = end == AV_NOPTS_VALUE ? e : std::max(end, e);
        }
        av_packet_unref(pkt.get());
    }
    if (start == AV_NOPTS_VALUE) return std::nullopt;
    JoinedTimeline joined;
    joined.seconds = (end - start) / static_cast<double>(AV_TIME_BASE);
    // jumpsAt holds jumps found in either stream; each is made relative to the lead stream's start
    // and clamped at zero.
    for (const int64_t at : timeline.jumpsAt())
        joined.jumps.push_back(std::max<int64_t>(at - start, 0) /
                               static_cast<double>(AV_TIME_BASE));
    return joined;
}
