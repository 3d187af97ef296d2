/*
 * Opens one media file, picks its video and audio streams, and learns from the header what the
 * output must know of them. It then decodes the file packet by packet into frames that go to a
 * caller's callback. The constructor does all probing up front: it opens the container, checks
 * that each chosen stream has a decoder, reads the rotation, the priming count from an AVI comment
 * and the start and duration, and builds the timeline joiner. decode() opens the decoders on first
 * use, passes each packet through the joiner and its decoder, and collects frames with drain().
 * skipped_ counts the packets and frames dropped along the way.
 */
#include "media_input.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "media/media_file.h"
#include "media/stream_compat.h"
#include "transcode_error.h"

// The error text tells a file that could not be opened at all from one that opened but could not
// be read, and adds the library's error text.
InputContextPtr openInput(const std::string& path) {
    OpenFailure failure;
    InputContextPtr fmt = openMediaFile(path, &failure);
    if (!fmt)
        throw TranscodeError(
            std::string(failure.stage == OpenFailure::Stage::Open ? "cannot open" : "cannot read") +
            " input \"" + path + "\": " + avErrorText(failure.code));
    return fmt;
}

// Compares device and inode numbers rather than path strings, so two names for one file match.
// When the output does not exist yet, stat fails and there is nothing to refuse. An input that
// cannot be stat'ed is passed over here.
void refuseOutputAmongInputs(const std::vector<std::string>& inputs, const std::string& output) {
    struct stat out {};
    if (::stat(output.c_str(), &out) != 0) return;
    for (const std::string& path : inputs) {
        struct stat in {};
        if (::stat(path.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
            throw TranscodeError("the output \"" + output +
                                 "\" is also an input; it would be overwritten");
    }
}

// openInput runs in the initializer list, so a file that cannot be opened throws before any stream
// is looked at. path_ is declared before fmt_, so it is already set.
MediaInput::MediaInput(const std::string& path) : path_(path), fmt_(openInput(path)) {
    const StreamChoice streams = chooseStreams(fmt_.get());
    videoStream_ = streams.video;
    audioStream_ = streams.audio;
    // One usable stream of either kind is enough; only a file with neither is refused.
    if (!videoStream_ && !audioStream_)
        throw TranscodeError("no usable video or audio stream in \"" + path + "\"");
    // Decoders open only when the file is decoded; a missing one is known now.
    for (const AVStream* st : {videoStream_, audioStream_}) {
        if (st && !avcodec_find_decoder(st->codecpar->codec_id))
            throw TranscodeError(std::string("no decoder for the ") +
                                 (st == videoStream_ ? "video" : "audio") + " of \"" + path + "\"");
    }

    if (videoStream_) rotation_ = displayRotation(videoStream_);

    // Only AVI inputs are checked for the priming tag that MediaOutput::setUpAudio writes: a
    // comment that starts with kAudioPrimingTag and is followed by a sample count.
    if (audioStream_ && std::string(fmt_->iformat->name) == "avi") {
        const AVDictionaryEntry* comment = av_dict_get(fmt_->metadata, "comment", nullptr, 0);
        const std::string tag = kAudioPrimingTag;
        // rfind from position 0 tests for a prefix. strtol reads the digits after the tag; with no
        // digits it gives 0, which the n > 0 test rejects.
        if (comment && std::string(comment->value).rfind(tag, 0) == 0) {
            const long n = std::strtol(comment->value + tag.size(), nullptr, 10);
            // The count is kept only if it is positive and shorter than one second of audio.
            // Example: 1105 at 44100 Hz is kept, while 50000 is ignored and audioPriming_ stays 0.
            if (n > 0 && n < audioStream_->codecpar->sample_rate) audioPriming_ = n;
        }
    }

    // startSeconds_ is what startPts later turns into each stream's own ticks. The joiner is built
    // last because it takes frameRate(), which needs fmt_ and videoStream_ set above.
    const HeaderSpan span = headerSpan(fmt_.get(), streams);
    startSeconds_ = span.start;
    duration_ = span.seconds;
    timeline_.emplace(fmt_.get(), videoStream_, audioStream_, frameRate());
}

// ctx is reset in place, so the caller's member owns the new context even when a later step
// throws.
void MediaInput::openDecoder(AVStream* stream, CodecContextPtr& ctx) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    const char* kind = stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? "video" : "audio";
    if (!codec)
        throw TranscodeError(std::string("no decoder for the ") + kind + " of \"" + path_ + "\"");
    ctx.reset(avcodec_alloc_context3(codec));
    if (!ctx) throw TranscodeError("out of memory");
    int err = avcodec_parameters_to_context(ctx.get(), stream->codecpar);
    if (err < 0) throw TranscodeError("cannot set up decoder: " + avErrorText(err));
    // pkt_timebase gives the decoder the unit of the packet timestamps it will receive.
    ctx->pkt_timebase = stream->time_base;
    ctx->thread_count = 0;  // one per core
    ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    err = avcodec_open2(ctx.get(), codec, nullptr);
    if (err < 0)
        throw TranscodeError(std::string("cannot open the ") + kind + " decoder for \"" + path_ +
                             "\": " + avErrorText(err));
}

// Three tries in turn: the library's guess, then the stream's average rate, then 25 fps. A rate is
// rejected when either term is not positive or it exceeds 240 fps; for example, a guess of 1000/1
// falls through to avg_frame_rate. Audio-only inputs give 0/1.
AVRational MediaInput::frameRate() const {
    if (!videoStream_) return {0, 1};
    AVRational r = av_guess_frame_rate(fmt_.get(), videoStream_, nullptr);
    if (r.num <= 0 || r.den <= 0 || av_q2d(r) > 240) r = videoStream_->avg_frame_rate;
    if (r.num <= 0 || r.den <= 0 || av_q2d(r) > 240) r = {25, 1};
    return r;
}

// Display aspect is width × SAR : height, reduced with both terms limited to 2^20. A quarter turn
// swaps width and height and inverts the SAR. Example: 720x576 with SAR 16:15 gives 11520:8640 =
// 4:3; at 90 degrees it becomes 576×15 : 720×16 = 3:4. With no video, 4:3 is returned.
AVRational MediaInput::displayAspect() const {
    if (!videoStream_) return {4, 3};
    const AVCodecParameters* p = videoStream_->codecpar;
    AVRational sar = av_guess_sample_aspect_ratio(fmt_.get(), videoStream_, nullptr);
    if (sar.num <= 0 || sar.den <= 0) sar = {1, 1};
    int w = p->width;
    int h = p->height;
    if (rotation_ == 90 || rotation_ == 270) {
        std::swap(w, h);
        sar = {sar.den, sar.num};
    }
    AVRational dar;
    av_reduce(&dar.num, &dar.den, static_cast<int64_t>(w) * sar.num,
              static_cast<int64_t>(h) * sar.den, 1 << 20);
    return dar;
}

// Converts the start time in seconds into ticks of the given stream's time base, rounded to the
// nearest tick. Example: 1.4 s in 1/90000 gives 126000.
int64_t MediaInput::startPts(const AVStream* stream) const {
    return static_cast<int64_t>(std::llround(startSeconds_ / av_q2d(stream->time_base)));
}

std::string MediaInput::describe() const {
    std::string s = path_ + " (" + fmt_->iformat->name;
    char buf[160];
    if (videoStream_) {
        const AVCodecParameters* p = videoStream_->codecpar;
        std::snprintf(buf, sizeof buf, ", video %s %dx%d %.3f fps", avcodec_get_name(p->codec_id),
                      p->width, p->height, av_q2d(frameRate()));
        s += buf;
    }
    if (audioStream_) {
        const AVCodecParameters* p = audioStream_->codecpar;
        std::snprintf(buf, sizeof buf, ", audio %s %d Hz %d ch", avcodec_get_name(p->codec_id),
                      p->sample_rate, p->ch_layout.nb_channels);
        s += buf;
    }
    std::snprintf(buf, sizeof buf, ", %.2f s)", duration_);
    return s + buf;
}

void MediaInput::drain(AVCodecContext* dec, Kind kind, AVFrame* frame,
                       const std::function<void(Kind, AVFrame*)>& onFrame) {
    for (;;) {
        const int err = avcodec_receive_frame(dec, frame);
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
        if (err < 0) {
            // A broken frame inside the decoder: leave it out and go on.
            ++skipped_;
            std::fprintf(stderr, "Warning: skipped a corrupt frame in \"%s\": %s\n", path_.c_str(),
                         avErrorText(err).c_str());
            continue;
        }
        // Video frames that the decoder flags as corrupt are dropped; audio frames are passed on
        // even then. The frame is unreferenced after the callback, so a callback that keeps it
        // must take its own reference.
        if (!(frame->flags & AV_FRAME_FLAG_CORRUPT) || kind == Kind::Audio) onFrame(kind, frame);
        av_frame_unref(frame);
    }
}

void MediaInput::decode(const std::function<void(Kind, AVFrame*)>& onFrame,
                        const std::function<bool()>& stop) {
    if (videoStream_ && !videoDec_) openDecoder(videoStream_, videoDec_);
    if (audioStream_ && !audioDec_) openDecoder(audioStream_, audioDec_);
    PacketPtr pkt = makePacket();
    FramePtr frame = makeFrame();
    int readErrors = 0;
    // stop is checked before each read, so a stop request takes effect between packets.
    while (!stop()) {
        const int err = av_read_frame(fmt_.get(), pkt.get());
        // A read error that comes with the I/O layer at end of file counts as the end of input,
        // the same as AVERROR_EOF.
        if (err == AVERROR_EOF || (err < 0 && avio_feof(fmt_->pb))) break;
        if (err < 0) {
            // Damaged container data: try to read on, but give up on a file that stays broken.
            if (++readErrors > 1000) break;
            std::fprintf(stderr, "Warning: read error in \"%s\": %s\n", path_.c_str(),
                         avErrorText(err).c_str());
            continue;
        }
        // Packets of streams that were not chosen leave dec null and are only unreferenced.
        AVCodecContext* dec = nullptr;
        Kind kind = Kind::Video;
        if (videoStream_ && pkt->stream_index == videoStream_->index) {
            dec = videoDec_.get();
        } else if (audioStream_ && pkt->stream_index == audioStream_->index) {
            dec = audioDec_.get();
            kind = Kind::Audio;
        }
        if (dec) {
            timeline_->apply(pkt.get());
            const int sent = avcodec_send_packet(dec, pkt.get());
            // EAGAIN means the decoder still holds frames; the drain below empties it, and reading
            // goes on in either case.
            if (sent < 0 && sent != AVERROR(EAGAIN)) {
                ++skipped_;
                std::fprintf(stderr, "Warning: skipped a corrupt %s packet in \"%s\": %s\n",
                             kind == Kind::Video ? "video" : "audio", path_.c_str(),
                             avErrorText(sent).c_str());
            }
            drain(dec, kind, frame.get(), onFrame);
        }
        av_packet_unref(pkt.get());
    }
    // A null packet puts each opened decoder into flush mode, and drain then collects its delayed
    // frames until EOF.
    for (auto [dec, kind] :
         {std::pair{videoDec_.get(), Kind::Video}, std::pair{audioDec_.get(), Kind::Audio}}) {
        if (!dec) continue;
        avcodec_send_packet(dec, nullptr);
        drain(dec, kind, frame.get(), onFrame);
    }
}

// Width and height swap for a quarter turn, as in displayAspect, so the layout gives the upright
// size.
InputLayout MediaInput::layout() const {
    InputLayout l;
    l.durationSeconds = duration_;
    if (videoStream_) {
        l.hasVideo = true;
        l.width = videoStream_->codecpar->width;
        l.height = videoStream_->codecpar->height;
        if (rotation_ == 90 || rotation_ == 270) std::swap(l.width, l.height);
        l.displayAspect = displayAspect();
        l.frameRate = frameRate();
    }
    if (audioStream_) {
        l.hasAudio = true;
        l.sampleRate = audioStream_->codecpar->sample_rate;
        l.channels = audioStream_->codecpar->ch_layout.nb_channels;
    }
    return l;
}
