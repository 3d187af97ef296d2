/*
 * Builds the output file. The constructor chooses the muxer from the output path and sets up a
 * video and an audio encoder as the plan asks, each with its own stream. open() writes the header
 * using options from a FrontIndex. After that, video enters one frame at a time through writeVideo
 * or writeBlack. Audio gathers in a sample FIFO through queueAudio and queueSilence, and
 * encodeQueuedAudio cuts it into encoder-sized frames. encode() sends a frame and writes every
 * packet the encoder returns, counting bytes and packets. finish() flushes the FIFO and both
 * encoders, adds chapters and writes the trailer, so it must come after every write.
 */
#include "media_output.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>
#include <tuple>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

#include "media/bitstream.h"
#include "media/stream_compat.h"
#include "transcode_error.h"

namespace {

// hardware_concurrency may report 0 when the count is unknown, hence the floor of one thread.
int codecThreads() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

// The stream gets the encoder's side data (the MPEG muxers size their buffers from it).
void copyCodedSideData(AVStream* st, const AVCodecContext* enc) {
    for (int i = 0; i < enc->nb_coded_side_data; ++i) {
        const AVPacketSideData& sd = enc->coded_side_data[i];
        // A null result, when no memory is left, skips that entry without an error.
        if (uint8_t* dst = av_stream_new_side_data(st, sd.type, sd.size))
            std::copy(sd.data, sd.data + sd.size, dst);
    }
}

}  // namespace

// pkt_ is one packet reused by every encode() call for both streams.
MediaOutput::MediaOutput(const Options& options, OutputPlan plan)
    : path_(options.output),
      indexRoom_(options.indexRoom),
      file_(options.output, !options.noSync),
      pkt_(makePacket()) {
    const Container c = containerFor(path_);
    formatName_ = c.muxer;
    AVFormatContext* raw = nullptr;
    // The muxer is the one containerFor picks for the output path, and formatName_ keeps its name
    // for the container checks below.
    const int err = avformat_alloc_output_context2(&raw, nullptr, c.muxer, path_.c_str());
    if (err < 0 || !raw)
        throw TranscodeError(std::string("cannot set up the ") + c.muxer + " container");
    fmt_.reset(raw);
    // Video is set up before audio, so when both exist the video stream gets index 0 and the audio
    // stream index 1.
    if (plan.video) setUpVideo(options, plan);
    if (plan.audio) setUpAudio(options, plan);
}

MediaOutput::~MediaOutput() = default;

void MediaOutput::setUpVideo(const Options& options, const OutputPlan& plan) {
    std::string name = options.videoCodec;
    if (name.empty()) {
        name = containerFor(path_).defaultVideo;
    }
    const AVCodec* codec = findEncoder(name, AVMEDIA_TYPE_VIDEO);
    if (!containerHolds(fmt_->oformat, codec->id))
        throw TranscodeError("the " + formatName_ + " container cannot hold " + name + " video");

    venc_.reset(avcodec_alloc_context3(codec));
    if (!venc_) throw TranscodeError("out of memory");
    AVCodecContext* e = venc_.get();

    std::tie(e->width, e->height) = encodedFrameSize(plan.width, plan.height);
    e->pix_fmt = AV_PIX_FMT_YUV420P;
    // YUV 4:2:0 stays when the encoder lists it or lists no formats at all; otherwise the
    // encoder's first listed format is used. An explicit pixel format below overrides both.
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

    // An explicit -ofps is what the user asked for; otherwise a disc format keeps its standard.
    fps_ = encodedFrameRate(
        codec,
        options.fps ? plan.fps : standardFrameRate(formatName_, codec->id, e->height, plan.fps));
    e->framerate = fps_;
    // The time base is the inverse of the frame rate, so one tick is one frame and writeVideo can
    // number frames 0, 1, 2. Example: 30000/1001 fps gives 1001/30000.
    e->time_base = av_inv_q(fps_);

    // The SAR makes the encoded width and height show at the planned display aspect, and it is
    // copied to the stream and to every frame.
    const AVRational sar = sampleAspectFor(plan.displayAspect, e->width, e->height);
    e->sample_aspect_ratio = sar;

    // Rate control takes the first case that applies. An explicit bitrate comes first, capped for
    // containers that have video rate limits. Next is a fixed quantiser for MPEG-family and MPEG-4
    // video, then CRF 18 for H.264 and HEVC. Other codecs keep their defaults.
    if (options.videoBitrate) {
        e->bit_rate = *options.videoBitrate;
        if (const auto limits = videoRateLimits(formatName_)) {
            e->rc_max_rate = limits->maxRate;
            e->rc_buffer_size = limits->bufferSize;
        }
    } else if (isMpegVideoFamily(codec->id) || codec->id == AV_CODEC_ID_MPEG4) {
        e->flags |= AV_CODEC_FLAG_QSCALE;
        e->global_quality = FF_QP2LAMBDA * options.videoQscale.value_or(kDefaultQscale);
    } else if (codec->id == AV_CODEC_ID_H264 || codec->id == AV_CODEC_ID_HEVC) {
        av_opt_set(e->priv_data, "crf", "18", 0);
    }
    // With both a quantiser and a bitrate given, MPEG-family video also gets the fixed quantiser,
    // on top of the bitrate and caps set above.
    if (options.videoQscale && options.videoBitrate && isMpegVideoFamily(codec->id)) {
        e->flags |= AV_CODEC_FLAG_QSCALE;
        e->global_quality = FF_QP2LAMBDA * *options.videoQscale;
    }
    const bool mpeg12 = codec->id == AV_CODEC_ID_MPEG1VIDEO || codec->id == AV_CODEC_ID_MPEG2VIDEO;
    // The keyframe interval defaults to 15 frames for MPEG-1/2 and 250 for others; MPEG-1/2 also
    // gets two B-frames.
    e->gop_size = options.keyint.value_or(mpeg12 ? 15 : 250);
    if (mpeg12) e->max_b_frames = 2;
    // mbd 2 selects rate-distortion macroblock decision, and any other positive value the
    // bit-count one. 0 or less leaves the encoder's default.
    if (isMpegVideoFamily(codec->id) && options.mbd > 0)
        av_opt_set(e->priv_data, "mbd", options.mbd == 2 ? "rd" : "bits", 0);
    if (codec->id == AV_CODEC_ID_H264) av_opt_set(e->priv_data, "preset", "veryfast", 0);
    // av_opt_set fails both when the encoder has no profile option and when it rejects the value;
    // both give this one error.
    if (!options.videoProfile.empty() &&
        av_opt_set(e->priv_data, "profile", options.videoProfile.c_str(), 0) < 0)
        throw TranscodeError("the " + name + " encoder takes no profile");
    if (!options.videoLevel.empty()) {
        // FFmpeg numbers an H.264 level as 10 x level and an HEVC one as 30 x level; libx265
        // takes its level among its own parameters, as "4.1".
        char x265[32];
        // Example: level 123 gives 123 / 30.0 = 4.1, written as level-idc=4.1. std::stoi throws
        // when the text has no leading digits.
        std::snprintf(x265, sizeof x265, "level-idc=%.1f", std::stoi(options.videoLevel) / 30.0);
        const int err = codec->id == AV_CODEC_ID_HEVC
                            ? av_opt_set(e->priv_data, "x265-params", x265, 0)
                            : av_opt_set(e->priv_data, "level", options.videoLevel.c_str(), 0);
        if (err < 0) throw TranscodeError("the " + name + " encoder takes no level");
    }
    // Encoders with any threading capability get one thread per core and both threading kinds; the
    // others are held to one thread.
    if (codec->capabilities &
        (AV_CODEC_CAP_SLICE_THREADS | AV_CODEC_CAP_FRAME_THREADS | AV_CODEC_CAP_OTHER_THREADS)) {
        e->thread_count = codecThreads();
        e->thread_type = FF_THREAD_SLICE | FF_THREAD_FRAME;
    } else {
        e->thread_count = 1;
    }
    if (!options.fieldOrder.empty()) {
        const std::string& f = options.fieldOrder;
        e->field_order = fieldOrderFromName(f);  // the options take tt, bb, tb and bt only
        // Interlaced DCT and interlaced motion estimation are switched on for every field order
        // given. writeVideo marks frames interlaced only when topFieldFirst_ is set here.
        e->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
        // The field shown first is the top one for "tt" and "tb".
        topFieldFirst_ = f == "tt" || f == "tb" ? 1 : 0;
    }
    // Containers that keep codec setup in their header need the encoder to put it in extradata,
    // which setupBytes later counts.
    if (fmt_->oformat->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    const int err = avcodec_open2(e, codec, nullptr);
    if (err < 0)
        throw TranscodeError("cannot open the " + name + " encoder (" + std::to_string(e->width) +
                             "x" + std::to_string(e->height) + "): " + avErrorText(err));
    // The stream is created only after the encoder opens, so its parameters and side data come
    // from a fully set-up encoder.
    vstream_ = avformat_new_stream(fmt_.get(), nullptr);
    if (!vstream_) throw TranscodeError("out of memory");
    avcodec_parameters_from_context(vstream_->codecpar, e);
    copyCodedSideData(vstream_, e);
    vstream_->time_base = e->time_base;
    vstream_->avg_frame_rate = fps_;
    vstream_->r_frame_rate = fps_;
    vstream_->sample_aspect_ratio = sar;
    // Rotation is only recorded as a display matrix in the stream's side data; the pictures
    // themselves are not turned.
    if (options.rotation != 0) {
        auto* matrix = reinterpret_cast<int32_t*>(
            av_stream_new_side_data(vstream_, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
        if (!matrix) throw TranscodeError("out of memory");
        // Set takes the angle clockwise; reading it back gives it counter-clockwise.
        av_display_rotation_set(matrix, options.rotation);
    }

    // black_ is one reusable frame of the encoder's size and format, filled with limited-range
    // black, which writeBlack sends as a video frame.
    black_ = makeFrame();
    black_->format = e->pix_fmt;
    black_->width = e->width;
    black_->height = e->height;
    if (av_frame_get_buffer(black_.get(), 0) < 0) throw TranscodeError("out of memory");
    // av_image_fill_black takes ptrdiff_t line sizes while AVFrame stores int ones, hence the
    // copy.
    ptrdiff_t linesizes[4];
    for (int i = 0; i < 4; ++i) linesizes[i] = black_->linesize[i];
    av_image_fill_black(black_->data, linesizes, e->pix_fmt, AVCOL_RANGE_MPEG, e->width, e->height);
    black_->sample_aspect_ratio = sar;
}

void MediaOutput::setUpAudio(const Options& options, const OutputPlan& plan) {
    std::string name;
    switch (options.audioEncoder) {
        case AudioEncoder::Mp3Lame:
            name = "libmp3lame";
            break;
        case AudioEncoder::Pcm:
            // MOV gets big-endian 16-bit PCM, and every other container little-endian.
            name = formatName_ == "mov" ? "pcm_s16be" : "pcm_s16le";
            break;
        case AudioEncoder::Lavc:
            name = options.audioCodec.empty() ? "mp2" : options.audioCodec;
            break;
    }
    const AVCodec* codec = findEncoder(name, AVMEDIA_TYPE_AUDIO);
    if (!containerHolds(fmt_->oformat, codec->id)) {
        throw TranscodeError("the " + formatName_ + " container cannot hold " +
                             (options.audioEncoder == AudioEncoder::Pcm ? "PCM" : name) + " audio");
    }
    aenc_.reset(avcodec_alloc_context3(codec));
    if (!aenc_) throw TranscodeError("out of memory");
    AVCodecContext* e = aenc_.get();

    // The audio time base is one tick per sample, so the frame pts set in encodeAudioFrame count
    // samples.
    const int rate = audioSampleRateFor(formatName_, codec, plan.sampleRate);
    e->sample_rate = rate;
    e->time_base = {1, rate};
    // The encoder's first listed sample format is used, or signed 16-bit when it lists none; the
    // FIFO and every queued frame must use this format.
    e->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;

    const int channels = audioChannelsFor(formatName_, codec->id, plan.channels);
    // Picks the listed layout with the most channels not above the wanted count, scanning up to
    // the zero-channel terminator. If every layout has more channels, the first one is taken.
    // Example: wanting 6 channels from layouts of 1 and 2 gives the 2-channel layout.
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

    // LAME VBR passes mp3Quality as the quantiser. CBR and ABR take mp3Bitrate in kbit/s, 128 by
    // default, so 192 becomes 192000 bit/s. PCM gets no bitrate here.
    if (options.audioEncoder == AudioEncoder::Mp3Lame) {
        if (options.mp3Mode == Mp3Mode::Vbr) {
            e->flags |= AV_CODEC_FLAG_QSCALE;
            e->global_quality = FF_QP2LAMBDA * options.mp3Quality;
        } else {
            e->bit_rate = options.mp3Bitrate.value_or(128) * 1000L;
            if (options.mp3Mode == Mp3Mode::Abr) av_opt_set(e->priv_data, "abr", "1", 0);
        }
    } else if (options.audioEncoder == AudioEncoder::Lavc) {
        e->bit_rate = audioBitrateFor(
            codec->id, options.audioBitrate.value_or(defaultAudioBitrate(e->ch_layout.nb_channels)),
            rate);
    }
    if (fmt_->oformat->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (codec->capabilities & (AV_CODEC_CAP_SLICE_THREADS | AV_CODEC_CAP_FRAME_THREADS))
        e->thread_count = codecThreads();

    const int err = avcodec_open2(e, codec, nullptr);
    if (err < 0)
        throw TranscodeError("cannot open the " + name + " encoder (" + std::to_string(rate) +
                             " Hz, " + std::to_string(e->ch_layout.nb_channels) +
                             " channels): " + avErrorText(err));
    astream_ = avformat_new_stream(fmt_.get(), nullptr);
    if (!astream_) throw TranscodeError("out of memory");
    avcodec_parameters_from_context(astream_->codecpar, e);
    copyCodedSideData(astream_, e);
    astream_->time_base = e->time_base;

    // Encoders that take any frame size, or report none, get 1152-sample frames. The FIFO starts
    // with room for four frames and grows as needed when written.
    frameSize_ = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || e->frame_size <= 0
                     ? 1152
                     : e->frame_size;
    fifo_.reset(av_audio_fifo_alloc(e->sample_fmt, e->ch_layout.nb_channels, frameSize_ * 4));
    if (formatName_ == "avi" && e->initial_padding > 0) {
        // AVI keeps no audio timestamps: the encoder's priming samples play first, and the
        // packets' negative start would only make the muxer delay the video by whole frames.
        // The file says how many they are, so a join that reads it back leaves them out.
        aviAudioShift_ = e->initial_padding;
        av_dict_set(&fmt_->metadata, "comment",
                    (kAudioPrimingTag + std::to_string(aviAudioShift_)).c_str(), 0);
    }
    audioFrame_ = makeFrame();
    if (!fifo_ || !audioFrame_) throw TranscodeError("out of memory");
}

void MediaOutput::open(const JoinMetadata& metadata, int64_t estimatedSamples) {
    metadata.applyToHeader(fmt_.get(), vstream_, astream_);
    // The error names file_.temporaryPath(), the path that file_.open actually creates.
    if (const int err = file_.open(fmt_.get()); err < 0)
        throw TranscodeError("cannot create \"" + file_.temporaryPath() +
                             "\": " + avErrorText(err));
    // FrontIndex gets header options sized from the estimated sample count, the chapter count and
    // the codec setup bytes, and it sees the context again once the header is written.
    index_ = std::make_unique<FrontIndex>(fmt_->oformat, indexRoom_);
    AVDictionary* options =
        index_->headerOptions(estimatedSamples, metadata.chapterCount(), setupBytes());
    const int err = avformat_write_header(fmt_.get(), &options);
    // avformat_write_header leaves unused entries in the dictionary, so it is freed whether or not
    // the write succeeded.
    av_dict_free(&options);
    if (err < 0) throw TranscodeError("cannot write the file header: " + avErrorText(err));
    index_->afterHeader(fmt_.get());
}

// Sums both streams' extradata, the codec setup bytes that FrontIndex is given at the header and
// again before the trailer.
int64_t MediaOutput::setupBytes() const {
    int64_t bytes = 0;
    for (const AVStream* st : {vstream_, astream_})
        if (st) bytes += st->codecpar->extradata_size;
    return bytes;
}

// Reports what the encoders actually opened with, such as the chosen codec names, SAR and channel
// count, rather than what the options asked for.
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

// A null frame flushes the encoder, and AVERROR_EOF from a repeated flush is ignored. Each packet
// returned is counted into the video or audio byte total and given its stream index. It is then
// rescaled from the encoder's time base to the stream's and handed to the muxer for interleaving.
void MediaOutput::encode(AVCodecContext* enc, AVStream* stream, const AVFrame* frame) {
    int err = avcodec_send_frame(enc, frame);
    if (err < 0 && err != AVERROR_EOF)
        throw TranscodeError(std::string("encoding failed: ") + avErrorText(err));
    for (;;) {
        err = avcodec_receive_packet(enc, pkt_.get());
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
        if (err < 0) throw TranscodeError("encoding failed: " + avErrorText(err));
        (stream == vstream_ ? videoBytes_ : audioBytes_) += pkt_->size;
        ++packets_;
        pkt_->stream_index = stream->index;
        // AVI audio packets move later by the priming count, so the first packet, which begins
        // before zero, starts at 0. Example: with 1105 priming samples, a pts of -1105 becomes 0.
        if (stream == astream_ && aviAudioShift_ > 0) {
            if (pkt_->pts != AV_NOPTS_VALUE) pkt_->pts += aviAudioShift_;
            if (pkt_->dts != AV_NOPTS_VALUE) pkt_->dts += aviAudioShift_;
        }
        // The muxer may change a stream's time base while writing the header, so each packet is
        // rescaled against the stream's current time base.
        av_packet_rescale_ts(pkt_.get(), enc->time_base, stream->time_base);
        err = av_interleaved_write_frame(fmt_.get(), pkt_.get());
        if (err < 0) throw TranscodeError("cannot write \"" + path_ + "\": " + avErrorText(err));
    }
}

void MediaOutput::writeVideo(AVFrame* frame) {
    // Frames are numbered in the 1/fps time base, so input timestamps play no part and each call
    // adds exactly one frame. pict_type is cleared so the encoder chooses frame types itself.
    frame->pts = videoFrames_++;
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    frame->sample_aspect_ratio = venc_->sample_aspect_ratio;
    if (topFieldFirst_ >= 0) {
        frame->interlaced_frame = 1;
        frame->top_field_first = topFieldFirst_;
    }
    // A fixed quantiser is read from each frame, not from the encoder's settings.
    if (venc_->flags & AV_CODEC_FLAG_QSCALE) frame->quality = venc_->global_quality;
    encode(venc_.get(), vstream_, frame);
}

void MediaOutput::writeBlack() { writeVideo(black_.get()); }

// 0 when there is no audio.
int64_t MediaOutput::queued() const { return fifo_ ? av_audio_fifo_size(fifo_.get()) : 0; }

// The frame's sample format and channel count must match the encoder's, since the FIFO was made
// for them; a short write means the FIFO could not grow.
void MediaOutput::queueAudio(const AVFrame* frame) {
    if (av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(frame->extended_data),
                            frame->nb_samples) < frame->nb_samples)
        throw TranscodeError("out of memory");
}

// Silence goes in pieces of at most 4096 samples, from one buffer allocated on the first pass.
// nb_samples is set back to n so that a shorter last piece queues only what remains. Example:
// 10000 samples go in as 4096, 4096 and 1808.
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

// Keeps only the oldest keep samples: it reads them out, empties the FIFO and writes them back.
// Nothing happens when keep is at least the queued count, and a negative keep empties the FIFO.
// Example: 3000 queued with keep 1000 leaves the first 1000.
void MediaOutput::trimQueuedAudio(int64_t keep) {
    const int have = av_audio_fifo_size(fifo_.get());
    if (keep >= have) return;
    keep = std::max<int64_t>(keep, 0);
    FramePtr f = makeFrame();
    f->format = aenc_->sample_fmt;
    av_channel_layout_copy(&f->ch_layout, &aenc_->ch_layout);
    // At least one sample of buffer is allocated, so the allocation works when keep is 0.
    f->nb_samples = std::max(1, static_cast<int>(keep));
    if (av_frame_get_buffer(f.get(), 0) < 0) throw TranscodeError("out of memory");
    const int got = av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(f->extended_data),
                                       static_cast<int>(keep));
    av_audio_fifo_reset(fifo_.get());
    f->nb_samples = std::max(0, got);
    if (got > 0) queueAudio(f.get());
}

// Reads into a fresh buffer and fills any shortfall with silence, so the encoder always gets
// exactly the asked count. pts is the running count of samples sent.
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
    // Encodes only full frames, and only while the next one would end at or before limit. Example:
    // frameSize_ 1152, audioEncoded_ 2304 and limit 4000 encode one frame ending at 3456; the next
    // would end at 4608 and waits.
    while (queued() >= frameSize_ && audioEncoded_ + frameSize_ <= limit)
        encodeAudioFrame(frameSize_);
}

double MediaOutput::positionSeconds() const {
    // Video, when present, decides the position as frames written divided by fps; otherwise it is
    // samples encoded divided by the sample rate.
    if (venc_) return videoFrames_ / av_q2d(fps_);
    if (aenc_) return static_cast<double>(audioEncoded_) / aenc_->sample_rate;
    return 0;
}

int64_t MediaOutput::bytesWritten() const { return fmt_ && fmt_->pb ? avio_tell(fmt_->pb) : 0; }

// The order matters: leftover audio, the audio flush, the video flush, then chapters, the index
// and the trailer.
void MediaOutput::finish(const JoinMetadata& metadata) {
    if (aenc_) {
        const int rest = static_cast<int>(queued());
        if (rest > 0) {
            // Encoders without small-last-frame support get a full frame, padded with silence.
            const bool small = aenc_->codec->capabilities &
                               (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
            // Example: 500 samples left with frameSize_ 1152 give a 500-sample frame when the
            // encoder allows it, else 1152 samples with 652 of silence.
            encodeAudioFrame(small ? rest : frameSize_);
        }
        encode(aenc_.get(), astream_, nullptr);
    }
    if (venc_) encode(venc_.get(), vstream_, nullptr);
    // One frame's length in microseconds, given to addChapters with the end position. Examples: 25
    // fps gives 40000; audio alone at 1152 samples and 48000 Hz gives 24000.
    const int64_t frameUs =
        venc_ ? av_rescale_q(1, av_inv_q(fps_), {1, 1000000})
              : (aenc_ ? av_rescale(frameSize_, 1000000, aenc_->sample_rate) : 40000);
    metadata.addChapters(fmt_.get(), std::llround(positionSeconds() * 1e6), frameUs);
    // index_ exists only after open(), so a file that was never opened skips this step.
    if (index_)
        index_->beforeTrailer(fmt_.get(), packets_, static_cast<int>(fmt_->nb_chapters),
                              setupBytes(), file_.url());
    const int err = av_write_trailer(fmt_.get());
    if (err < 0) throw TranscodeError("cannot finish \"" + path_ + "\": " + avErrorText(err));
}
