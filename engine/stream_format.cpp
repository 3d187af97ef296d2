#include "engine/stream_format.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <cmath>
#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
}

#include "media/bitstream.h"
#include "media/cut_off.h"
#include "media/media_file.h"
#include "media/timeline_join.h"
#include "platform/app_error.h"
#include "tasks/time_text.h"

namespace {

VideoFormat videoFormatOf(const VideoFacts& facts) {
    const AVCodecParameters* p = facts.par.get();
    VideoFormat v;
    v.codec = QString::fromLatin1(avcodec_get_name(p->codec_id));
    v.profile = p->profile;
    v.level = p->level;
    v.width = p->width;
    v.height = p->height;
    const char* pix = av_get_pix_fmt_name(static_cast<AVPixelFormat>(p->format));
    v.pixelFormat = pix ? QString::fromLatin1(pix) : QString();
    v.sarNum = facts.sampleAspect.num;
    v.sarDen = facts.sampleAspect.den;
    if (facts.frameRate.num > 0 && facts.frameRate.den > 0) {
        v.fpsNum = facts.frameRate.num;
        v.fpsDen = facts.frameRate.den;
    }
    v.rotation = facts.rotation;
    v.fieldOrder = QString::fromStdString(fieldOrderName(effectiveFieldOrder(p)));
    v.parameterSets = facts.parameterSets;
    v.nalLengthSize = facts.nalLengthSize;
    return v;
}

AudioFormat audioFormatOf(const AudioFacts& facts) {
    const AVCodecParameters* p = facts.par.get();
    AudioFormat a;
    a.codec = QString::fromLatin1(avcodec_get_name(p->codec_id));
    a.profile = p->profile;
    a.sampleRate = p->sample_rate;
    a.channels = p->ch_layout.nb_channels;
    a.layout = QString::fromStdString(layoutName(p->ch_layout));
    a.bitRate = p->bit_rate;
    if (const char* name = av_get_sample_fmt_name(static_cast<AVSampleFormat>(p->format)))
        a.sampleFormat = QString::fromLatin1(name);
    a.bitsPerSample =
        p->bits_per_raw_sample > 0 ? p->bits_per_raw_sample : p->bits_per_coded_sample;
    if (p->extradata && p->extradata_size > 0)
        a.setup.assign(reinterpret_cast<const char*>(p->extradata), p->extradata_size);
    return a;
}

AVCodecID codecIdOf(const QString& name) {
    const AVCodecDescriptor* d = avcodec_descriptor_get_by_name(name.toLatin1().constData());
    return d ? d->id : AV_CODEC_ID_NONE;
}

CodecParametersPtr newParameters() {
    CodecParametersPtr p(avcodec_parameters_alloc());
    if (!p) throw std::bad_alloc();
    return p;
}

void setExtradata(AVCodecParameters* p, const std::string& data) {
    if (data.empty()) return;
    p->extradata = static_cast<uint8_t*>(av_mallocz(data.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!p->extradata) throw std::bad_alloc();
    std::memcpy(p->extradata, data.data(), data.size());
    p->extradata_size = static_cast<int>(data.size());
}

Result<StreamFormat> probeUncached(const QString& path) {
    StreamFormat f;
    Result<InputContextPtr> opened = openForReading(path);
    if (!opened) return opened.failure();
    const InputContextPtr fmt = std::move(opened).value();
    const StreamChoice streams = chooseStreams(fmt.get());
    if (!streams.video && !streams.audio)
        return Failure(QStringLiteral("has no video or audio stream"));
    const InputFacts facts = describeStreams(path.toStdString(), fmt.get(), streams);
    if (facts.video) {
        f.video = videoFormatOf(*facts.video);
        f.hiddenFrames = facts.video->hiddenFrames;
        f.hiddenLeadSeconds = facts.video->hiddenLead * av_q2d(facts.video->timeBase);
    }
    if (facts.audio) f.audio = audioFormatOf(*facts.audio);
    f.tracks = std::make_shared<const std::vector<TrackFacts>>(describeTracks(fmt.get(), streams));
    f.timecode = fileTimecode(fmt.get(), streams);
    if (streams.audio)
        if (const AVDictionaryEntry* e =
                av_dict_get(streams.audio->metadata, "language", nullptr, 0);
            e && std::strcmp(e->value, "und") != 0)
            f.soundLanguage = e->value;
    if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0)
        f.seconds = fmt->duration / static_cast<double>(AV_TIME_BASE);
    if (const std::optional<JoinedTimeline> joined =
            readJoinedTimeline(fmt.get(), streams.video, streams.audio,
                               facts.video ? facts.video->frameRate : AVRational{0, 1})) {
        f.joinedSeconds = joined->seconds;
        f.timestampJumps = joined->jumps;
        f.seconds = joined->seconds;
    }
    return f;
}

}  // namespace

Result<InputContextPtr> openForReading(const QString& path) {
    OpenFailure failure;
    InputContextPtr fmt = openMediaFile(path.toStdString(), &failure);
    if (!fmt)
        return Failure(failure.stage == OpenFailure::Stage::Open
                           ? QStringLiteral("cannot be opened")
                           : QStringLiteral("cannot be read"));
    return fmt;
}

MediaProbeResult probeRowMedia(const QString& path) {
    std::optional<MediaProbeResult> probed;
    QString unreadable;
    try {
        probed = probeMediaOnce(path);
    } catch (const AppError& e) {
        unreadable = e.message();
    }
    const Result<StreamFormat> format = probeStreamFormat(path);
    if (!format || !format->joinedSeconds) {
        if (!probed) throw AppError(unreadable);
        return *probed;
    }
    MediaProbeResult r = probed.value_or(MediaProbeResult{});
    if (!probed) {
        if (const auto& v = format->video)
            r.frameSizeText = QStringLiteral("%1x%2").arg(v->width).arg(v->height);
        else
            r.frameSizeText = QStringLiteral("x");
        r.hasVideo = format->video.has_value();
        r.hasAudio = format->audio.has_value();
    }
    // One length for the whole file and its streams: the joined-up timeline's.
    const double seconds = *format->joinedSeconds;
    r.durationSec = seconds;
    r.durationText = SecondsToTimeText(seconds);
    r.videoSec = r.hasVideo ? seconds : -1;
    r.audioSec = r.hasAudio ? seconds : -1;
    return r;
}

InputFacts factsOf(const StreamFormat& format) {
    InputFacts f;
    f.seconds = format.seconds;
    if (const auto& v = format.video) {
        VideoFacts facts;
        facts.par = newParameters();
        AVCodecParameters* p = facts.par.get();
        p->codec_type = AVMEDIA_TYPE_VIDEO;
        p->codec_id = codecIdOf(v->codec);
        p->profile = v->profile;
        p->level = v->level;
        p->width = v->width;
        p->height = v->height;
        p->format = v->pixelFormat.isEmpty()
                        ? AV_PIX_FMT_NONE
                        : av_get_pix_fmt(v->pixelFormat.toLatin1().constData());
        p->field_order = fieldOrderFromName(v->fieldOrder.toStdString());
        facts.sampleAspect = {v->sarNum, v->sarDen};
        facts.frameRate = {v->fpsNum, v->fpsDen};
        facts.rotation = v->rotation;
        facts.parameterSets = v->parameterSets;
        facts.nalLengthSize = v->nalLengthSize;
        f.video = std::move(facts);
    }
    if (const auto& a = format.audio) {
        AudioFacts facts;
        facts.par = newParameters();
        AVCodecParameters* p = facts.par.get();
        p->codec_type = AVMEDIA_TYPE_AUDIO;
        p->codec_id = codecIdOf(a->codec);
        p->profile = a->profile;
        p->sample_rate = a->sampleRate;
        if (a->layout.isEmpty() ||
            av_channel_layout_from_string(&p->ch_layout, a->layout.toLatin1().constData()) < 0 ||
            (a->channels > 0 && p->ch_layout.nb_channels != a->channels)) {
            av_channel_layout_uninit(&p->ch_layout);
            av_channel_layout_default(&p->ch_layout, a->channels);
        }
        setExtradata(p, a->setup);
        p->format = a->sampleFormat.isEmpty()
                        ? AV_SAMPLE_FMT_NONE
                        : av_get_sample_fmt(a->sampleFormat.toLatin1().constData());
        p->bits_per_raw_sample = a->bitsPerSample;
        f.audio = std::move(facts);
    }
    return f;
}

Result<StreamFormat> probeStreamFormat(const QString& path) {
    // The window asks again whenever rows or the profile change; a file that has not changed
    // since it was read is not read again.
    const QFileInfo info(path);
    const QString key = info.absoluteFilePath() + QLatin1Char('\n') + QString::number(info.size()) +
                        QLatin1Char('\n') +
                        QString::number(info.lastModified().toMSecsSinceEpoch());
    static QMutex mutex;
    static QHash<QString, Result<StreamFormat>> cache;
    {
        const QMutexLocker lock(&mutex);
        if (const auto it = cache.constFind(key); it != cache.cend()) return *it;
    }
    const Result<StreamFormat> f = probeUncached(path);
    if (!info.exists()) return f;
    const QMutexLocker lock(&mutex);
    if (cache.size() > 10000) cache.clear();
    cache.insert(key, f);
    return f;
}

Result<StreamSpans> scanStreamSpans(const QString& path) {
    StreamSpans spans;
    Result<InputContextPtr> opened = openForReading(path);
    if (!opened) return opened.failure();
    const InputContextPtr fmt = std::move(opened).value();
    const StreamChoice streams = chooseStreams(fmt.get());
    AVStream* video = streams.video;
    AVStream* audio = streams.audio;
    PacketPtr pkt = makePacket();
    if (!pkt) return Failure(QStringLiteral("out of memory"));
    for (;;) {
        const int err = av_read_frame(fmt.get(), pkt.get());
        if (err == AVERROR_EOF) break;
        if (err < 0) return Failure(QStringLiteral("cannot be read to its end"));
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

Result<void> checkNotCutOff(const QString& path) {
    AVFormatContext* raw = nullptr;
    // The header alone: no stream information is read.
    if (avformat_open_input(&raw, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return {};
    const InputContextPtr fmt(raw);
    const std::optional<int64_t> needed = cutOffAt(fmt.get());
    if (!needed) return {};
    return Failure(QStringLiteral("it is cut off (it holds %1 bytes, but its %2 needs %3)")
                       .arg(QString::number(avio_size(fmt->pb)),
                            QString::fromLatin1(fmt->iformat->name).contains("matroska")
                                ? QStringLiteral("header")
                                : QStringLiteral("index"),
                            QString::number(*needed)));
}

QString sizeText(int width, int height) {
    // 16:9 within a few pixels: 1920x1080, 1280x720, 854x480, 640x360.
    if (height > 0 && std::abs(width * 9 - height * 16) <= 16)
        return QString::number(height) + QLatin1Char('p');
    return QString::number(width) + QLatin1Char('x') + QString::number(height);
}
