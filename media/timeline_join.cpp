#include "media/timeline_join.h"

TimelineJoin::TimelineJoin(const AVFormatContext* fmt, const AVStream* video, const AVStream* audio,
                           AVRational frameRate)
    : enabled_(fmt->iformat->flags & AVFMT_TS_DISCONT),
      video_(video),
      audio_(audio),
      frameRate_(frameRate) {}

void TimelineJoin::apply(AVPacket* pkt) {
    if (!enabled_) return;
    constexpr int64_t kBackward = AV_TIME_BASE / 2;
    constexpr int64_t kForward = 10LL * AV_TIME_BASE;
    const bool video = video_ && pkt->stream_index == video_->index;
    const AVStream* st = video ? video_ : audio_;
    if (!st || pkt->stream_index != st->index) return;
    const int64_t raw = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
    if (raw == AV_NOPTS_VALUE) return;
    int64_t& next = video ? nextVideo_ : nextAudio_;
    int64_t t = av_rescale_q(raw, st->time_base, AV_TIME_BASE_Q) + offset_;
    if (next != AV_NOPTS_VALUE) {
        const int64_t delta = t - next;
        if (delta < -kBackward || delta > kForward) {
            offset_ -= delta;
            t -= delta;
            ++jumps_;
        }
    }
    const int64_t shift = av_rescale_q(offset_, AV_TIME_BASE_Q, st->time_base);
    if (pkt->pts != AV_NOPTS_VALUE) pkt->pts += shift;
    if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += shift;
    int64_t duration =
        pkt->duration > 0 ? av_rescale_q(pkt->duration, st->time_base, AV_TIME_BASE_Q) : 0;
    if (duration <= 0 && video && frameRate_.num > 0 && frameRate_.den > 0)
        duration = av_rescale_q(1, av_inv_q(frameRate_), AV_TIME_BASE_Q);
    const AVCodecParameters* par = st->codecpar;
    if (duration <= 0 && !video && par->frame_size > 0 && par->sample_rate > 0)
        duration = av_rescale(par->frame_size, AV_TIME_BASE, par->sample_rate);
    next = t + duration;
}
