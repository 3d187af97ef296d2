#include "media_output.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

#include "transcode_error.h"

namespace {

struct Container {
    const char* muxer;
    const char* defaultVideo;
};

Container containerFor(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".mpg" || ext == ".mpeg") return {"mpeg", "mpeg2video"};
    if (ext == ".vob") return {"vob", "mpeg2video"};
    if (ext == ".mp4") return {"mp4", "mpeg4"};
    if (ext == ".mov") return {"mov", "mpeg4"};
    // Windows Media players expect Windows Media video there.
    if (ext == ".wmv" || ext == ".asf") return {"asf", "wmv2"};
    if (ext == ".flv") return {"flv", "flv"};
    if (ext == ".mkv") return {"matroska", "mpeg4"};
    return {"avi", "mpeg4"};  // the default, whatever the extension
}

const AVCodec* findEncoder(const std::string& name, AVMediaType type) {
    const AVCodec* c = avcodec_find_encoder_by_name(name.c_str());
    if (!c) {
        // A codec name ("h264", "mp3") rather than an encoder name.
        if (const AVCodecDescriptor* d = avcodec_descriptor_get_by_name(name.c_str()))
            c = avcodec_find_encoder(d->id);
    }
    if (!c || c->type != type) {
        throw TranscodeError(std::string("unknown ") +
                             (type == AVMEDIA_TYPE_VIDEO ? "video" : "audio") + " codec \"" + name +
                             "\"");
    }
    return c;
}

// True when the container can carry the codec.
bool containerHolds(const AVOutputFormat* of, const std::string& muxer, AVCodecID id) {
    if (muxer == "mpeg" || muxer == "vob") {
        static const std::set<AVCodecID> ps = {AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MPEG2VIDEO,
                                               AV_CODEC_ID_MP2, AV_CODEC_ID_AC3};
        return ps.contains(id) || (muxer == "mpeg" && id == AV_CODEC_ID_MP3);
    }
    if (muxer == "flv") {
        static const std::set<AVCodecID> flv = {AV_CODEC_ID_FLV1, AV_CODEC_ID_H264, AV_CODEC_ID_MP3,
                                                AV_CODEC_ID_AAC, AV_CODEC_ID_PCM_S16LE};
        return flv.contains(id);
    }
    return avformat_query_codec(of, id, FF_COMPLIANCE_NORMAL) == 1;
}

// The quantiser when no bitrate is given: the intermediate files of a join. Measured on the
// benchmark corpus, 4 keeps the joined output within 0.1 dB PSNR of 2 and makes the whole job
// faster (smaller files to write and to decode again).
constexpr int kDefaultQscale = 4;

// Encoders of the MPEG video family take a fixed quantiser and MEncoder's mbd.
bool isMpegVideoFamily(AVCodecID id) {
    switch (id) {
        case AV_CODEC_ID_MPEG4:
        case AV_CODEC_ID_MPEG1VIDEO:
        case AV_CODEC_ID_MPEG2VIDEO:
        case AV_CODEC_ID_MSMPEG4V2:
        case AV_CODEC_ID_MSMPEG4V3:
        case AV_CODEC_ID_WMV1:
        case AV_CODEC_ID_WMV2:
        case AV_CODEC_ID_FLV1:
        case AV_CODEC_ID_H263:
        case AV_CODEC_ID_H263P:
        case AV_CODEC_ID_MJPEG:
            return true;
        default:
            return false;
    }
}

int nearestOf(int want, const std::vector<int>& allowed) {
    return *std::min_element(allowed.begin(), allowed.end(), [want](int a, int b) {
        return std::abs(a - want) < std::abs(b - want);
    });
}

int codecThreads() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

// The stream gets the encoder's side data (the MPEG muxers size their buffers from it).
void copyCodedSideData(AVStream* st, const AVCodecContext* enc) {
    for (int i = 0; i < enc->nb_coded_side_data; ++i) {
        const AVPacketSideData& sd = enc->coded_side_data[i];
        if (uint8_t* dst = av_stream_new_side_data(st, sd.type, sd.size))
            std::copy(sd.data, sd.data + sd.size, dst);
    }
}

}  // namespace

MediaOutput::MediaOutput(const Options& options, OutputPlan plan)
    : path_(options.output), pkt_(makePacket()) {
    const Container c = containerFor(path_);
    formatName_ = c.muxer;
    int err = avformat_alloc_output_context2(&fmt_, nullptr, c.muxer, path_.c_str());
    if (err < 0 || !fmt_)
        throw TranscodeError(std::string("cannot set up the ") + c.muxer + " container");
    if (plan.video) setUpVideo(options, plan);
    if (plan.audio) setUpAudio(options, plan);
}

MediaOutput::~MediaOutput() {
    if (fmt_) {
        if (fileOpen_) avio_closep(&fmt_->pb);
        avformat_free_context(fmt_);
    }
}

void MediaOutput::setUpVideo(const Options& options, const OutputPlan& plan) {
    const std::string ext = std::filesystem::path(path_).extension().string();
    std::string name = options.videoCodec;
    if (name.empty()) {
        name = containerFor(path_).defaultVideo;
    }
    const AVCodec* codec = findEncoder(name, AVMEDIA_TYPE_VIDEO);
    if (!containerHolds(fmt_->oformat, formatName_, codec->id))
        throw TranscodeError("the " + formatName_ + " container cannot hold " + name + " video");

    venc_.reset(avcodec_alloc_context3(codec));
    if (!venc_) throw TranscodeError("out of memory");
    AVCodecContext* e = venc_.get();

    // 4:2:0 needs even sizes.
    e->width = std::max(2, plan.width & ~1);
    e->height = std::max(2, plan.height & ~1);
    e->pix_fmt = AV_PIX_FMT_YUV420P;
    if (codec->pix_fmts) {
        bool has420 = false;
        for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
            has420 |= *p == AV_PIX_FMT_YUV420P;
        if (!has420) e->pix_fmt = codec->pix_fmts[0];
    }
    if (!options.pixelFormat.empty()) {
        e->pix_fmt = av_get_pix_fmt(options.pixelFormat.c_str());
        if (e->pix_fmt == AV_PIX_FMT_NONE)
            throw TranscodeError("unknown pixel format \"" + options.pixelFormat + "\"");
    }

    fps_ = plan.fps;
    if (codec->supported_framerates) {
        fps_ = codec->supported_framerates[av_find_nearest_q_idx(plan.fps,
                                                                 codec->supported_framerates)];
    } else if (codec->id == AV_CODEC_ID_MPEG4 && fps_.den > 65535) {
        fps_ = av_d2q(av_q2d(fps_), 65535);
    }
    e->framerate = fps_;
    e->time_base = av_inv_q(fps_);

    AVRational sar{1, 1};
    if (plan.displayAspect.num > 0 && plan.displayAspect.den > 0) {
        av_reduce(&sar.num, &sar.den, static_cast<int64_t>(plan.displayAspect.num) * e->height,
                  static_cast<int64_t>(plan.displayAspect.den) * e->width, 255);
        if (std::fabs(av_q2d(sar) - 1.0) < 0.01) sar = {1, 1};
    }
    e->sample_aspect_ratio = sar;

    if (options.videoBitrate) {
        e->bit_rate = *options.videoBitrate;
        if (formatName_ == "vob") {
            e->rc_max_rate = 9000000;
            e->rc_buffer_size = 1835008;
        }
    } else if (isMpegVideoFamily(codec->id) || codec->id == AV_CODEC_ID_MPEG4) {
        e->flags |= AV_CODEC_FLAG_QSCALE;
        e->global_quality = FF_QP2LAMBDA * options.videoQscale.value_or(kDefaultQscale);
    } else if (codec->id == AV_CODEC_ID_H264 || codec->id == AV_CODEC_ID_HEVC) {
        av_opt_set(e->priv_data, "crf", "18", 0);
    }
    if (options.videoQscale && options.videoBitrate && isMpegVideoFamily(codec->id)) {
        e->flags |= AV_CODEC_FLAG_QSCALE;
        e->global_quality = FF_QP2LAMBDA * *options.videoQscale;
    }
    const bool mpeg12 = codec->id == AV_CODEC_ID_MPEG1VIDEO || codec->id == AV_CODEC_ID_MPEG2VIDEO;
    e->gop_size = options.keyint.value_or(mpeg12 ? 15 : 250);
    if (mpeg12) e->max_b_frames = 2;
    if (isMpegVideoFamily(codec->id) && options.mbd > 0)
        av_opt_set(e->priv_data, "mbd", options.mbd == 2 ? "rd" : "bits", 0);
    if (codec->id == AV_CODEC_ID_H264) av_opt_set(e->priv_data, "preset", "veryfast", 0);
    if (!options.videoProfile.empty() &&
        av_opt_set(e->priv_data, "profile", options.videoProfile.c_str(), 0) < 0)
        throw TranscodeError("the " + name + " encoder takes no profile");
    if (!options.videoLevel.empty()) {
        // FFmpeg numbers an H.264 level as 10 x level and an HEVC one as 30 x level; libx265
        // takes its level among its own parameters, as "4.1".
        char x265[32];
        std::snprintf(x265, sizeof x265, "level-idc=%.1f", std::stoi(options.videoLevel) / 30.0);
        const int err = codec->id == AV_CODEC_ID_HEVC
                            ? av_opt_set(e->priv_data, "x265-params", x265, 0)
                            : av_opt_set(e->priv_data, "level", options.videoLevel.c_str(), 0);
        if (err < 0) throw TranscodeError("the " + name + " encoder takes no level");
    }
    if (codec->capabilities &
        (AV_CODEC_CAP_SLICE_THREADS | AV_CODEC_CAP_FRAME_THREADS | AV_CODEC_CAP_OTHER_THREADS)) {
        e->thread_count = codecThreads();
        e->thread_type = FF_THREAD_SLICE | FF_THREAD_FRAME;
    } else {
        e->thread_count = 1;
    }
    if (fmt_->oformat->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    const int err = avcodec_open2(e, codec, nullptr);
    if (err < 0)
        throw TranscodeError("cannot open the " + name + " encoder (" + std::to_string(e->width) +
                             "x" + std::to_string(e->height) + "): " + avErrorText(err));
    vstream_ = avformat_new_stream(fmt_, nullptr);
    if (!vstream_) throw TranscodeError("out of memory");
    avcodec_parameters_from_context(vstream_->codecpar, e);
    copyCodedSideData(vstream_, e);
    vstream_->time_base = e->time_base;
    vstream_->avg_frame_rate = fps_;
    vstream_->r_frame_rate = fps_;
    vstream_->sample_aspect_ratio = sar;

    black_ = makeFrame();
    black_->format = e->pix_fmt;
    black_->width = e->width;
    black_->height = e->height;
    if (av_frame_get_buffer(black_.get(), 0) < 0) throw TranscodeError("out of memory");
    ptrdiff_t linesizes[4];
    for (int i = 0; i < 4; ++i) linesizes[i] = black_->linesize[i];
    av_image_fill_black(black_->data, linesizes, e->pix_fmt, AVCOL_RANGE_MPEG, e->width, e->height);
    black_->sample_aspect_ratio = sar;
    (void)ext;
}

void MediaOutput::setUpAudio(const Options& options, const OutputPlan& plan) {
    std::string name;
    switch (options.audioEncoder) {
        case AudioEncoder::Mp3Lame:
            name = "libmp3lame";
            break;
        case AudioEncoder::Pcm:
            name = formatName_ == "mov" ? "pcm_s16be" : "pcm_s16le";
            break;
        case AudioEncoder::Lavc:
            name = options.audioCodec.empty() ? "mp2" : options.audioCodec;
            break;
    }
    const AVCodec* codec = findEncoder(name, AVMEDIA_TYPE_AUDIO);
    if (!containerHolds(fmt_->oformat, formatName_, codec->id)) {
        throw TranscodeError("the " + formatName_ + " container cannot hold " +
                             (options.audioEncoder == AudioEncoder::Pcm ? "PCM" : name) + " audio");
    }
    aenc_.reset(avcodec_alloc_context3(codec));
    if (!aenc_) throw TranscodeError("out of memory");
    AVCodecContext* e = aenc_.get();

    int rate = plan.sampleRate;
    if (formatName_ == "vob") rate = 48000;
    if (formatName_ == "flv" && codec->id != AV_CODEC_ID_AAC)
        rate = nearestOf(rate, {44100, 22050, 11025});
    if (codec->supported_samplerates) {
        std::vector<int> rates;
        for (const int* r = codec->supported_samplerates; *r; ++r) rates.push_back(*r);
        if (std::find(rates.begin(), rates.end(), rate) == rates.end())
            rate = nearestOf(rate, rates);
    }
    e->sample_rate = rate;
    e->time_base = {1, rate};
    e->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;

    int channels = plan.channels;
    if (codec->id == AV_CODEC_ID_WMAV2 || codec->id == AV_CODEC_ID_WMAV1 ||
        codec->id == AV_CODEC_ID_MP2 || codec->id == AV_CODEC_ID_MP3 || formatName_ == "flv")
        channels = std::min(channels, 2);
    if (codec->ch_layouts) {
        const AVChannelLayout* best = nullptr;
        for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels; ++l) {
            if (l->nb_channels <= channels && (!best || l->nb_channels > best->nb_channels))
                best = l;
        }
        if (!best) best = codec->ch_layouts;
        av_channel_layout_copy(&e->ch_layout, best);
    } else {
        av_channel_layout_default(&e->ch_layout, channels);
    }

    if (options.audioEncoder == AudioEncoder::Mp3Lame) {
        if (options.mp3Mode == Mp3Mode::Vbr) {
            e->flags |= AV_CODEC_FLAG_QSCALE;
            e->global_quality = FF_QP2LAMBDA * options.mp3Quality;
        } else {
            e->bit_rate = options.mp3Bitrate.value_or(128) * 1000L;
            if (options.mp3Mode == Mp3Mode::Abr) av_opt_set(e->priv_data, "abr", "1", 0);
        }
    } else if (options.audioEncoder == AudioEncoder::Lavc) {
        long br = options.audioBitrate.value_or(e->ch_layout.nb_channels > 1 ? 192000 : 96000);
        if (codec->id == AV_CODEC_ID_MP2) {
            // The bitrates MPEG audio layer 2 has; the lower sample rates have their own table.
            br =
                1000L * nearestOf(static_cast<int>(br / 1000),
                                  rate >= 32000 ? std::vector<int>{32, 48, 56, 64, 80, 96, 112, 128,
                                                                   160, 192, 224, 256, 320, 384}
                                                : std::vector<int>{8, 16, 24, 32, 40, 48, 56, 64,
                                                                   80, 96, 112, 128, 144, 160});
        } else if (codec->id == AV_CODEC_ID_AC3) {
            br = 1000L * nearestOf(static_cast<int>(br / 1000),
                                   {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320,
                                    384, 448, 512, 576, 640});
        }
        e->bit_rate = br;
    }
    if (fmt_->oformat->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (codec->capabilities & (AV_CODEC_CAP_SLICE_THREADS | AV_CODEC_CAP_FRAME_THREADS))
        e->thread_count = codecThreads();

    const int err = avcodec_open2(e, codec, nullptr);
    if (err < 0)
        throw TranscodeError("cannot open the " + name + " encoder (" + std::to_string(rate) +
                             " Hz, " + std::to_string(e->ch_layout.nb_channels) +
                             " channels): " + avErrorText(err));
    astream_ = avformat_new_stream(fmt_, nullptr);
    if (!astream_) throw TranscodeError("out of memory");
    avcodec_parameters_from_context(astream_->codecpar, e);
    copyCodedSideData(astream_, e);
    astream_->time_base = e->time_base;

    frameSize_ = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || e->frame_size <= 0
                     ? 1152
                     : e->frame_size;
    fifo_.reset(av_audio_fifo_alloc(e->sample_fmt, e->ch_layout.nb_channels, frameSize_ * 4));
    // AVI keeps no audio timestamps: players start the encoder's priming samples together
    // with the first video frame. Leaving out as many source samples keeps the sound in sync.
    if (formatName_ == "avi") leadingSkip_ = std::max(0, e->initial_padding);
    audioFrame_ = makeFrame();
    if (!fifo_ || !audioFrame_) throw TranscodeError("out of memory");
}

void MediaOutput::open() {
    if (!(fmt_->oformat->flags & AVFMT_NOFILE)) {
        const int err = avio_open(&fmt_->pb, path_.c_str(), AVIO_FLAG_WRITE);
        if (err < 0) throw TranscodeError("cannot create \"" + path_ + "\": " + avErrorText(err));
        fileOpen_ = true;
    }
    const int err = avformat_write_header(fmt_, nullptr);
    if (err < 0) throw TranscodeError("cannot write the file header: " + avErrorText(err));
    headerWritten_ = true;
}

std::string MediaOutput::describe() const {
    std::string s = path_ + " (" + formatName_;
    char buf[200];
    if (venc_) {
        std::snprintf(buf, sizeof buf, ", video %s %dx%d %.3f fps SAR %d:%d", venc_->codec->name,
                      venc_->width, venc_->height, av_q2d(fps_), venc_->sample_aspect_ratio.num,
                      venc_->sample_aspect_ratio.den);
        s += buf;
    }
    if (aenc_) {
        std::snprintf(buf, sizeof buf, ", audio %s %d Hz %d ch", aenc_->codec->name,
                      aenc_->sample_rate, aenc_->ch_layout.nb_channels);
        s += buf;
    }
    return s + ")";
}

void MediaOutput::encode(AVCodecContext* enc, AVStream* stream, const AVFrame* frame) {
    int err = avcodec_send_frame(enc, frame);
    if (err < 0 && err != AVERROR_EOF)
        throw TranscodeError(std::string("encoding failed: ") + avErrorText(err));
    for (;;) {
        err = avcodec_receive_packet(enc, pkt_.get());
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
        if (err < 0) throw TranscodeError("encoding failed: " + avErrorText(err));
        (stream == vstream_ ? videoBytes_ : audioBytes_) += pkt_->size;
        pkt_->stream_index = stream->index;
        av_packet_rescale_ts(pkt_.get(), enc->time_base, stream->time_base);
        err = av_interleaved_write_frame(fmt_, pkt_.get());
        if (err < 0) throw TranscodeError("cannot write \"" + path_ + "\": " + avErrorText(err));
    }
}

void MediaOutput::writeVideo(AVFrame* frame) {
    frame->pts = videoFrames_++;
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    frame->sample_aspect_ratio = venc_->sample_aspect_ratio;
    // A fixed quantiser is read from each frame, not from the encoder's settings.
    if (venc_->flags & AV_CODEC_FLAG_QSCALE) frame->quality = venc_->global_quality;
    encode(venc_.get(), vstream_, frame);
}

void MediaOutput::writeBlack() { writeVideo(black_.get()); }

int64_t MediaOutput::queued() const { return fifo_ ? av_audio_fifo_size(fifo_.get()) : 0; }

void MediaOutput::queueAudio(const AVFrame* frame) {
    if (av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(frame->extended_data),
                            frame->nb_samples) < frame->nb_samples)
        throw TranscodeError("out of memory");
    if (leadingSkip_ > 0) {
        const int n = std::min(leadingSkip_, av_audio_fifo_size(fifo_.get()));
        av_audio_fifo_drain(fifo_.get(), n);
        leadingSkip_ -= n;
        audioEncoded_ += n;
    }
}

void MediaOutput::queueSilence(int64_t samples) {
    if (samples <= 0) return;
    FramePtr f = makeFrame();
    f->format = aenc_->sample_fmt;
    av_channel_layout_copy(&f->ch_layout, &aenc_->ch_layout);
    while (samples > 0) {
        const int n = static_cast<int>(std::min<int64_t>(samples, 4096));
        f->nb_samples = n;
        if (!f->data[0]) {
            f->nb_samples = 4096;
            if (av_frame_get_buffer(f.get(), 0) < 0) throw TranscodeError("out of memory");
            av_samples_set_silence(f->extended_data, 0, 4096, f->ch_layout.nb_channels,
                                   static_cast<AVSampleFormat>(f->format));
            f->nb_samples = n;
        }
        queueAudio(f.get());
        samples -= n;
    }
}

void MediaOutput::trimQueuedAudio(int64_t keep) {
    const int have = av_audio_fifo_size(fifo_.get());
    if (keep >= have) return;
    keep = std::max<int64_t>(keep, 0);
    FramePtr f = makeFrame();
    f->format = aenc_->sample_fmt;
    av_channel_layout_copy(&f->ch_layout, &aenc_->ch_layout);
    f->nb_samples = std::max(1, static_cast<int>(keep));
    if (av_frame_get_buffer(f.get(), 0) < 0) throw TranscodeError("out of memory");
    const int got = av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(f->extended_data),
                                       static_cast<int>(keep));
    av_audio_fifo_reset(fifo_.get());
    f->nb_samples = std::max(0, got);
    if (got > 0) queueAudio(f.get());
}

void MediaOutput::encodeAudioFrame(int samples) {
    AVFrame* f = audioFrame_.get();
    av_frame_unref(f);
    f->format = aenc_->sample_fmt;
    av_channel_layout_copy(&f->ch_layout, &aenc_->ch_layout);
    f->sample_rate = aenc_->sample_rate;
    f->nb_samples = samples;
    if (av_frame_get_buffer(f, 0) < 0) throw TranscodeError("out of memory");
    const int got =
        av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(f->extended_data), samples);
    if (got < samples)
        av_samples_set_silence(f->extended_data, std::max(got, 0), samples - std::max(got, 0),
                               f->ch_layout.nb_channels, static_cast<AVSampleFormat>(f->format));
    f->pts = audioEncoded_;
    audioEncoded_ += samples;
    encode(aenc_.get(), astream_, f);
}

void MediaOutput::encodeQueuedAudio(int64_t limit) {
    while (queued() >= frameSize_ && audioEncoded_ + frameSize_ <= limit)
        encodeAudioFrame(frameSize_);
}

double MediaOutput::positionSeconds() const {
    if (venc_) return videoFrames_ / av_q2d(fps_);
    if (aenc_) return static_cast<double>(audioEncoded_) / aenc_->sample_rate;
    return 0;
}

int64_t MediaOutput::bytesWritten() const { return fmt_ && fmt_->pb ? avio_tell(fmt_->pb) : 0; }

void MediaOutput::finish() {
    if (aenc_) {
        const int rest = static_cast<int>(queued());
        if (rest > 0) {
            // Encoders without small-last-frame support get a full frame, padded with silence.
            const bool small = aenc_->codec->capabilities &
                               (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
            encodeAudioFrame(small ? rest : frameSize_);
        }
        encode(aenc_.get(), astream_, nullptr);
    }
    if (venc_) encode(venc_.get(), vstream_, nullptr);
    const int err = av_write_trailer(fmt_);
    if (err < 0) throw TranscodeError("cannot finish \"" + path_ + "\": " + avErrorText(err));
    if (fileOpen_) {
        avio_closep(&fmt_->pb);
        fileOpen_ = false;
    }
}

void MediaOutput::discard() {
    if (fileOpen_) {
        avio_closep(&fmt_->pb);
        fileOpen_ = false;
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
}
