#include "engine/join_proof.h"

#include <QList>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "engine/stream_format.h"
#include "media/stream_compat.h"
#include "tasks/time_text.h"

namespace {

using CodecPtr = CodecContextPtr;

QString at(double seconds) { return SecondsToTimeText(std::max(seconds, 0.0)); }

CodecPtr openDecoder(const AVStream* s) {
    const AVCodec* codec = avcodec_find_decoder(s->codecpar->codec_id);
    if (!codec) return nullptr;
    CodecPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), s->codecpar) < 0) return nullptr;
    // A decoder that conceals damage would hide exactly what the proof looks for.
    ctx->err_recognition = AV_EF_EXPLODE;
    ctx->thread_count = 0;
    ctx->pkt_timebase = s->time_base;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return nullptr;
    return ctx;
}

// One stream being decoded: the times of its frames in order, checked as they come.
struct Track {
    AVStream* stream = nullptr;
    CodecPtr decoder;
    double frameSeconds = 0.04;
    double origin = 0;
    bool video = true;
    std::optional<double> last;  // start of the last frame (video) or end (audio)
    double reached = -1;         // start of the latest frame
    bool drained = false;
    QString problem;
    // The first frame at or after each part's start.
    QList<std::optional<double>> firstAtPart;
};

class Proof {
public:
    Proof(const JoinProofRequest& request, const std::atomic<bool>& cancel)
        : request_(request), cancel_(cancel) {}

    QString run();

private:
    QString decodeWindow(double from, double to);
    void receive(Track& t);
    void checkFrame(Track& t, const AVFrame* frame);

    const JoinProofRequest& request_;
    const std::atomic<bool>& cancel_;
    InputContextPtr fmt_;
    Track video_;
    Track audio_;
    bool hasAudio_ = false;
    QList<double> starts_;
    PacketPtr pkt_{av_packet_alloc()};
    FramePtr frame_{av_frame_alloc()};
};

void Proof::checkFrame(Track& t, const AVFrame* frame) {
    if (frame->decode_error_flags && t.problem.isEmpty())
        t.problem = QStringLiteral("The joined file \"%1\" does not decode cleanly near %2.")
                        .arg(QStringLiteral("%1"), at(t.reached));
    int64_t ts = frame->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) return;
    const double time = ts * av_q2d(t.stream->time_base) - t.origin;
    const double length =
        t.video ? t.frameSeconds
                : static_cast<double>(frame->nb_samples) / std::max(frame->sample_rate, 1);
    if (t.last && t.problem.isEmpty()) {
        // Pictures come in presentation order; sound follows on where the last frame ended.
        // A picture comes at least half a frame after the last one (pictures crowded together
        // mean broken timestamps), and no more than a frame and the allowed gap later.
        const double expected = t.video ? *t.last + t.frameSeconds : *t.last;
        const double early = t.video ? t.frameSeconds / 2 : 0.1;
        const double late = t.video ? t.frameSeconds + 0.1 : 0.1;
        if (time < expected - early || time > expected + late)
            t.problem = QStringLiteral("The %1 of the joined file \"%2\" jumps from %3 to %4.")
                            .arg(t.video ? QStringLiteral("picture") : QStringLiteral("sound"),
                                 QStringLiteral("%1"), at(expected), at(time));
    }
    t.last = t.video ? time : time + length;
    t.reached = time;
    for (int k = 0; k < starts_.size(); ++k) {
        const double tolerance = t.video ? t.frameSeconds / 2 : length / 2;
        if (!t.firstAtPart[k] && time >= starts_[k] - tolerance) t.firstAtPart[k] = time;
    }
}

void Proof::receive(Track& t) {
    for (;;) {
        const int err = avcodec_receive_frame(t.decoder.get(), frame_.get());
        if (err == AVERROR(EAGAIN)) return;
        if (err == AVERROR_EOF) {
            t.drained = true;
            return;
        }
        if (err < 0) {
            if (t.problem.isEmpty())
                t.problem = QStringLiteral("The joined file \"%1\" does not decode near %2.")
                                .arg(QStringLiteral("%1"), at(t.reached));
            return;
        }
        checkFrame(t, frame_.get());
        av_frame_unref(frame_.get());
    }
}

QString Proof::decodeWindow(double from, double to) {
    for (Track* t : {&video_, &audio_}) {
        if (!t->decoder) continue;
        avcodec_flush_buffers(t->decoder.get());
        t->last.reset();
        t->reached = -1;
        t->drained = false;
    }
    if (from > 0) {
        const double origin = video_.origin;
        const int64_t target = static_cast<int64_t>((origin + from) * AV_TIME_BASE);
        if (av_seek_frame(fmt_.get(), -1, target, AVSEEK_FLAG_BACKWARD) < 0)
            return QStringLiteral("The joined file \"%1\" cannot be searched near %2.")
                .arg(QStringLiteral("%1"), at(from));
    }
    const auto done = [&](const Track& t) { return !t.decoder || t.drained || t.reached >= to; };
    bool eof = false;
    while (!(done(video_) && done(audio_))) {
        if (cancel_) return {};
        if (!eof) {
            const int err = av_read_frame(fmt_.get(), pkt_.get());
            if (err < 0) {
                eof = true;
                for (Track* t : {&video_, &audio_})
                    if (t->decoder) avcodec_send_packet(t->decoder.get(), nullptr);
            } else {
                Track* t = pkt_->stream_index == video_.stream->index                ? &video_
                           : hasAudio_ && pkt_->stream_index == audio_.stream->index ? &audio_
                                                                                     : nullptr;
                if (t && !done(*t)) {
                    const int sent = avcodec_send_packet(t->decoder.get(), pkt_.get());
                    if (sent < 0 && sent != AVERROR(EAGAIN) && t->problem.isEmpty())
                        t->problem =
                            QStringLiteral("The joined file \"%1\" does not decode near %2.")
                                .arg(QStringLiteral("%1"), at(t->reached));
                }
                av_packet_unref(pkt_.get());
            }
        }
        for (Track* t : {&video_, &audio_})
            if (t->decoder && !t->drained) receive(*t);
        if (!video_.problem.isEmpty()) return video_.problem;
        if (!audio_.problem.isEmpty()) return audio_.problem;
        if (eof && !(done(video_) && done(audio_))) {
            // Drained decoders that never reach the end of the window: nothing more to come.
            bool anyLeft = false;
            for (Track* t : {&video_, &audio_}) anyLeft |= t->decoder && !t->drained;
            if (!anyLeft) break;
        }
    }
    return {};
}

QString Proof::run() {
    const StreamSpans joined = scanStreamSpans(request_.joined);
    if (!joined.readable)
        return QStringLiteral("The joined file \"%1\" cannot be read to its end.");
    if (!joined.video.present) return QStringLiteral("The joined file \"%1\" has no picture.");

    double total = 0;
    double shortest = 1e300;
    bool partsHaveAudio = false;
    for (const QString& part : request_.parts) {
        const StreamSpans spans = scanStreamSpans(part);
        const double length = spans.video.present ? spans.video.length() : spans.audio.length();
        starts_ << total;
        total += length;
        shortest = std::min(shortest, length);
        partsHaveAudio |= spans.audio.present;
    }
    // Each part is at least this long in each stream, whatever a join point rounds off.
    const double tolerance = std::min(0.5, std::max(shortest, 0.0) / 2);
    if (joined.video.length() < total - tolerance)
        return QStringLiteral(
                   "The picture of the joined file \"%1\" lasts %2, but its parts add up to %3.")
            .arg(QStringLiteral("%1"), at(joined.video.length()), at(total));
    if (partsHaveAudio && joined.audio.length() < total - tolerance)
        return QStringLiteral(
                   "The sound of the joined file \"%1\" lasts %2, but its parts add up to %3.")
            .arg(QStringLiteral("%1"), at(joined.audio.length()), at(total));

    QString error;
    fmt_ = openForReading(request_.joined, &error);
    if (!fmt_) return QStringLiteral("The joined file \"%1\" ") + error + QLatin1Char('.');
    const StreamChoice streams = chooseStreams(fmt_.get());
    AVStream* const videoStream = streams.video;
    AVStream* const audioStream = streams.audio;
    if (!videoStream) return QStringLiteral("The joined file \"%1\" has no picture.");
    hasAudio_ = partsHaveAudio && audioStream;
    const double origin = joined.audio.present && hasAudio_
                              ? std::min(joined.video.start, joined.audio.start)
                              : joined.video.start;
    video_.stream = videoStream;
    video_.decoder = openDecoder(video_.stream);
    if (joined.video.frameSeconds > 0) video_.frameSeconds = joined.video.frameSeconds;
    video_.origin = origin;
    if (hasAudio_) {
        audio_.stream = audioStream;
        audio_.decoder = openDecoder(audio_.stream);
        audio_.video = false;
        audio_.origin = origin;
    }
    if (!video_.decoder || (hasAudio_ && !audio_.decoder))
        return QStringLiteral("The joined file \"%1\" has a stream that cannot be decoded.");
    for (Track* t : {&video_, &audio_}) t->firstAtPart.resize(starts_.size());
    if (!pkt_ || !frame_) return QStringLiteral("Out of memory while checking \"%1\".");

    QList<std::pair<double, double>> windows;
    const double w = request_.windowSeconds;
    if (total <= request_.wholeDecodeSeconds) {
        windows.append({0.0, total});
    } else {
        // Decoding starts at the key frame before a window; a long group of pictures would make
        // each window cost many seconds of decoding. Where the key frame lies more than a window
        // before it, the window starts at the join itself: every part starts with a key frame, and
        // the packets before it were copied unchanged and are read by the scan above.
        const auto startNear = [&](double at, double fallback) {
            const int64_t ts =
                static_cast<int64_t>((origin + at) / av_q2d(video_.stream->time_base));
            const int i = av_index_search_timestamp(video_.stream, ts, AVSEEK_FLAG_BACKWARD);
            const AVIndexEntry* key = i >= 0 ? avformat_index_get_entry(video_.stream, i) : nullptr;
            if (!key) return fallback;
            const double keyAt = key->timestamp * av_q2d(video_.stream->time_base) - origin;
            return at - keyAt <= w ? at : fallback;
        };
        windows.append({0.0, w});
        for (int k = 1; k < starts_.size(); ++k)
            windows.append({startNear(starts_[k] - w, starts_[k] + 0.001), starts_[k] + w});
        const double endFrom = startNear(total - w, -1);
        if (endFrom >= 0) windows.append({endFrom, total});
    }
    for (const auto& [from, to] : windows) {
        const QString problem = decodeWindow(from, to - video_.frameSeconds);
        if (cancel_) return {};
        if (!problem.isEmpty()) return problem;
    }

    for (int k = 0; k < starts_.size(); ++k) {
        const std::optional<double> picture = video_.firstAtPart[k];
        const std::optional<double> sound = audio_.firstAtPart[k];
        if (!picture || *picture > starts_[k] + video_.frameSeconds + request_.maxStartOffset)
            return QStringLiteral(
                       "The joined file \"%1\" shows no picture where part %2 starts (%3).")
                .arg(QStringLiteral("%1"), QString::number(k + 1), at(starts_[k]));
        if (!hasAudio_) continue;
        if (!sound || std::fabs(*sound - *picture) > request_.maxStartOffset)
            return QStringLiteral(
                       "The picture and the sound of part %2 of the joined file \"%1\" do not "
                       "start together (%3).")
                .arg(QStringLiteral("%1"), QString::number(k + 1),
                     sound ? QString::number(std::fabs(*sound - *picture), 'f', 2) +
                                 QStringLiteral(" s apart")
                           : QStringLiteral("no sound"));
    }
    return {};
}

}  // namespace

QString proveJoin(const JoinProofRequest& request, const std::atomic<bool>& cancel) {
    av_log_set_level(AV_LOG_QUIET);
    return Proof(request, cancel).run();
}

QString checkStreamLengths(const QString& joined, double expectedSeconds, double tolerance) {
    av_log_set_level(AV_LOG_QUIET);
    const StreamSpans spans = scanStreamSpans(joined);
    if (!spans.readable) return QStringLiteral("The joined file \"%1\" cannot be read to its end.");
    for (const auto& [span, what] : {std::pair{&spans.video, QStringLiteral("picture")},
                                     {&spans.audio, QStringLiteral("sound")}}) {
        if (!span->present) continue;
        if (expectedSeconds - span->length() > tolerance)
            return QStringLiteral(
                       "The %1 of the joined file \"%2\" lasts only %3, but the videos "
                       "add up to %4.")
                .arg(what, QStringLiteral("%1"), at(span->length()), at(expectedSeconds));
    }
    return {};
}
