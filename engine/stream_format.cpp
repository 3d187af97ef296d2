#include "engine/stream_format.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <cmath>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

#include "engine/av_input.h"

namespace {

QString fieldOrderName(AVFieldOrder order) {
    switch (order) {
        case AV_FIELD_TT:
            return QStringLiteral("tt");
        case AV_FIELD_BB:
            return QStringLiteral("bb");
        case AV_FIELD_TB:
            return QStringLiteral("tb");
        case AV_FIELD_BT:
            return QStringLiteral("bt");
        default:
            // Unknown is what most progressive files say.
            return QStringLiteral("progressive");
    }
}

VideoFormat videoFormatOf(AVFormatContext* fmt, AVStream* s) {
    const AVCodecParameters* p = s->codecpar;
    VideoFormat v;
    v.codec = QString::fromLatin1(avcodec_get_name(p->codec_id));
    v.profile = p->profile;
    v.level = p->level;
    v.width = p->width;
    v.height = p->height;
    const char* pix = av_get_pix_fmt_name(static_cast<AVPixelFormat>(p->format));
    v.pixelFormat = pix ? QString::fromLatin1(pix) : QString();
    AVRational sar = av_guess_sample_aspect_ratio(fmt, s, nullptr);
    if (sar.num <= 0 || sar.den <= 0) sar = {1, 1};
    av_reduce(&sar.num, &sar.den, sar.num, sar.den, 1 << 30);
    v.sarNum = sar.num;
    v.sarDen = sar.den;
    AVRational fps = av_guess_frame_rate(fmt, s, nullptr);
    if (fps.num <= 0 || fps.den <= 0) fps = s->avg_frame_rate;
    if (fps.num > 0 && fps.den > 0) {
        v.fpsNum = fps.num;
        v.fpsDen = fps.den;
    }
    size_t size = 0;
    if (const auto* matrix = reinterpret_cast<const int32_t*>(
            av_stream_get_side_data(s, AV_PKT_DATA_DISPLAYMATRIX, &size))) {
        const double angle = -av_display_rotation_get(matrix);
        if (std::isfinite(angle))
            v.rotation = static_cast<int>(std::lround(angle / 90.0) * 90 % 360 + 360) % 360;
    }
    v.fieldOrder = fieldOrderName(p->field_order);
    return v;
}

AudioFormat audioFormatOf(AVStream* s) {
    const AVCodecParameters* p = s->codecpar;
    AudioFormat a;
    a.codec = QString::fromLatin1(avcodec_get_name(p->codec_id));
    a.profile = p->profile;
    a.sampleRate = p->sample_rate;
    a.channels = p->ch_layout.nb_channels;
    // A layout the file did not spell out is the usual one for its channel count.
    AVChannelLayout layout{};
    if (p->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&layout, p->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&layout, &p->ch_layout);
    char buf[128] = {};
    if (av_channel_layout_describe(&layout, buf, sizeof buf) >= 0)
        a.layout = QString::fromLatin1(buf);
    av_channel_layout_uninit(&layout);
    a.bitRate = p->bit_rate;
    return a;
}

}  // namespace

namespace {

StreamFormat probeUncached(const QString& path) {
    StreamFormat f;
    AvInputPtr fmt = openAvInput(path, &f.error);
    if (!fmt) return f;
    AVStream* video = bestVideoStream(fmt.get());
    AVStream* audio = bestAudioStream(fmt.get());
    if (!video && !audio) {
        f.error = QStringLiteral("has no video or audio stream");
        return f;
    }
    f.readable = true;
    if (video) f.video = videoFormatOf(fmt.get(), video);
    if (audio) f.audio = audioFormatOf(audio);
    if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0)
        f.seconds = fmt->duration / static_cast<double>(AV_TIME_BASE);
    return f;
}

}  // namespace

StreamFormat probeStreamFormat(const QString& path) {
    // The window asks again whenever rows or the profile change; a file that has not changed
    // since it was read is not read again.
    const QFileInfo info(path);
    const QString key = info.absoluteFilePath() + QLatin1Char('\n') + QString::number(info.size()) +
                        QLatin1Char('\n') +
                        QString::number(info.lastModified().toMSecsSinceEpoch());
    static QMutex mutex;
    static QHash<QString, StreamFormat> cache;
    {
        const QMutexLocker lock(&mutex);
        if (const auto it = cache.constFind(key); it != cache.cend()) return *it;
    }
    const StreamFormat f = probeUncached(path);
    if (!info.exists()) return f;
    const QMutexLocker lock(&mutex);
    if (cache.size() > 10000) cache.clear();
    cache.insert(key, f);
    return f;
}

StreamSpans scanStreamSpans(const QString& path) {
    StreamSpans spans;
    AvInputPtr fmt = openAvInput(path, &spans.error);
    if (!fmt) return spans;
    AVStream* video = bestVideoStream(fmt.get());
    AVStream* audio = bestAudioStream(fmt.get());
    AvPacketPtr pkt(av_packet_alloc());
    if (!pkt) {
        spans.error = QStringLiteral("out of memory");
        return spans;
    }
    spans.readable = true;
    for (;;) {
        const int err = av_read_frame(fmt.get(), pkt.get());
        if (err == AVERROR_EOF) break;
        if (err < 0) {
            spans.readable = false;
            spans.error = QStringLiteral("cannot be read to its end");
            break;
        }
        StreamSpan* span = nullptr;
        AVStream* st = nullptr;
        if (video && pkt->stream_index == video->index) {
            span = &spans.video;
            st = video;
        } else if (audio && pkt->stream_index == audio->index) {
            span = &spans.audio;
            st = audio;
        }
        const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        if (span && ts != AV_NOPTS_VALUE) {
            const double tb = av_q2d(st->time_base);
            double duration = pkt->duration > 0 ? pkt->duration * tb : 0;
            if (duration <= 0 && st == video && st->avg_frame_rate.num > 0)
                duration = 1.0 / av_q2d(st->avg_frame_rate);
            const double start = ts * tb;
            if (!span->present || start < span->start) span->start = start;
            if (!span->present || start + duration > span->end) span->end = start + duration;
            if (duration > 0) span->frameSeconds = duration;
            span->present = true;
        }
        av_packet_unref(pkt.get());
    }
    return spans;
}

QString sizeText(int width, int height) {
    // 16:9 within a few pixels: 1920x1080, 1280x720, 854x480, 640x360.
    if (height > 0 && std::abs(width * 9 - height * 16) <= 16)
        return QString::number(height) + QLatin1Char('p');
    return QString::number(width) + QLatin1Char('x') + QString::number(height);
}
