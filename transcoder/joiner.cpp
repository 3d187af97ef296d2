#include "joiner.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
}

#include "filter_chain.h"
#include "media_output.h"
#include "status_line.h"
#include "transcode_error.h"

namespace {

// A measured rate close to a common one (phone clips report 29.87 and the like) is taken
// as that one, so the output keeps a rate players and codecs expect.
AVRational tidyFrameRate(AVRational r) {
    static const AVRational common[] = {{24000, 1001}, {24, 1}, {25, 1},       {30000, 1001},
                                        {30, 1},       {50, 1}, {60000, 1001}, {60, 1}};
    const double v = av_q2d(r);
    const AVRational* best = nullptr;
    for (const AVRational& c : common) {
        const double off = std::fabs(v / av_q2d(c) - 1.0);
        if (off < 0.01 && (!best || off < std::fabs(v / av_q2d(*best) - 1.0))) best = &c;
    }
    return best ? *best : av_d2q(v, 1001);
}

std::string rational(AVRational r) { return std::to_string(r.num) + "/" + std::to_string(r.den); }

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return std::filesystem::exists(a, ec) && std::filesystem::exists(b, ec) &&
           std::filesystem::equivalent(a, b, ec);
}

}  // namespace

Joiner::Joiner(Options options) : options_(std::move(options)) {}
Joiner::~Joiner() = default;

void Joiner::prepare() {
    for (const std::string& path : options_.inputs) {
        if (sameFile(path, options_.output))
            throw TranscodeError("the output \"" + options_.output +
                                 "\" is also an input; it would be overwritten");
        inputs_.push_back(std::make_unique<MediaInput>(path));
        totalSeconds_ += std::max(0.0, inputs_.back()->durationSeconds());
    }

    OutputPlan plan;
    const MediaInput* firstVideo = nullptr;
    const MediaInput* firstAudio = nullptr;
    for (const auto& in : inputs_) {
        if (!firstVideo && in->hasVideo()) firstVideo = in.get();
    }
    // The sound follows the first input; one without audio gives the usual 44.1 kHz stereo.
    if (inputs_.front()->hasAudio()) firstAudio = inputs_.front().get();
    bool anyAudio = false;
    for (const auto& in : inputs_) anyAudio |= in->hasAudio();
    plan.video = options_.videoRequested || firstVideo;
    plan.audio = options_.audioRequested || anyAudio;
    if (plan.video) {
        AVRational dar{4, 3};
        int w = 640;
        int h = 480;
        if (firstVideo) {
            const AVCodecParameters* p = firstVideo->videoStream()->codecpar;
            w = p->width;
            h = p->height;
            if (firstVideo->rotation() == 90 || firstVideo->rotation() == 270) std::swap(w, h);
            dar = firstVideo->displayAspect();
            plan.fps = tidyFrameRate(firstVideo->frameRate());
        }
        if (options_.size) {
            // 0 keeps the input's dimension, -1 follows the display aspect.
            const auto [sw, sh] = *options_.size;
            const AVRational keep =
                options_.aspect ? AVRational{options_.aspect->first, options_.aspect->second} : dar;
            const int nw = sw > 0 ? sw : sw == 0 ? w : 0;
            const int nh = sh > 0 ? sh : sh == 0 ? h : 0;
            w = nw > 0 ? nw : static_cast<int>(std::lround(nh * av_q2d(keep)));
            h = nh > 0 ? nh : static_cast<int>(std::lround(nw / av_q2d(keep)));
        }
        plan.width = w;
        plan.height = h;
        if (options_.fps) plan.fps = {options_.fps->first, options_.fps->second};
        if (options_.aspect)
            plan.displayAspect = {options_.aspect->first, options_.aspect->second};
        else if (options_.autoAspect)
            plan.displayAspect = dar;
    }
    if (plan.audio) {
        if (firstAudio) {
            plan.sampleRate = firstAudio->audioStream()->codecpar->sample_rate;
            plan.channels = firstAudio->audioStream()->codecpar->ch_layout.nb_channels;
        }
        if (options_.sampleRate) plan.sampleRate = *options_.sampleRate;
        if (options_.channels) plan.channels = *options_.channels;
    }
    output_ = std::make_unique<MediaOutput>(options_, plan);
}

Joiner::Result Joiner::run(const std::atomic<bool>& stop) {
    for (size_t i = 0; i < inputs_.size(); ++i)
        std::printf("Input %zu: %s\n", i + 1, inputs_[i]->describe().c_str());
    std::printf("Output: %s\n", output_->describe().c_str());
    std::fflush(stdout);
    status_ = std::make_unique<StatusLine>(totalSeconds_);
    try {
        output_->open();
        for (auto& in : inputs_) {
            if (stop) break;
            processInput(*in, stop);
            in.reset();  // release its decoders before the next one opens up
        }
        output_->finish();
    } catch (...) {
        std::fputs("\n", stdout);  // end the status line
        std::fflush(stdout);
        output_->discard();
        throw;
    }
    status_->update(*output_, true);
    const double pos = output_->positionSeconds();
    std::printf("\nVideo stream: %8.3f kbit/s  %lld frames, audio stream: %8.3f kbit/s\n",
                pos > 0 ? output_->videoBytes() * 8 / pos / 1000 : 0.0,
                static_cast<long long>(output_->videoFrames()),
                pos > 0 ? output_->audioBytes() * 8 / pos / 1000 : 0.0);
    std::printf("Done: %.3f s written to %s\n", pos, options_.output.c_str());
    std::fflush(stdout);
    return stop ? Result::Interrupted : Result::Done;
}

void Joiner::processInput(MediaInput& in, const std::atomic<bool>& stop) {
    MediaOutput& out = *output_;
    const bool useVideo = in.hasVideo() && out.hasVideo();
    const bool useAudio = in.hasAudio() && out.hasAudio();
    const AVRational fps = out.fps();
    const int rate = out.hasAudio() ? out.audioEncoder()->sample_rate : 0;
    const int64_t noLimit = std::numeric_limits<int64_t>::max();

    std::unique_ptr<FilterChain> vchain;
    std::unique_ptr<FilterChain> achain;
    int64_t vNextPts = AV_NOPTS_VALUE;  // where the last video frame ends (stream time base)
    int64_t aNextPts = AV_NOPTS_VALUE;  // the same for audio, in 1/sample rate
    bool videoSeen = false;
    FramePtr filtered = makeFrame();

    // Audio may be encoded only as far as this input's video has come, so that it can
    // still be trimmed to the video's length at the end.
    const auto audioSamplesFor = [&](int64_t frames) {
        return static_cast<int64_t>(std::llround(frames * av_q2d(av_inv_q(fps)) * rate));
    };
    const auto audioLimit = [&]() -> int64_t {
        return out.hasVideo() && videoSeen ? audioSamplesFor(out.videoFrames()) : noLimit;
    };
    const auto afterVideoFrame = [&] {
        if (!out.hasAudio()) return;
        if (!useAudio) out.queueSilence(audioSamplesFor(out.videoFrames()) - out.audioSamples());
        out.encodeQueuedAudio(audioLimit());
    };
    const auto pullVideo = [&] {
        while (vchain->pull(filtered.get())) {
            out.writeVideo(filtered.get());
            av_frame_unref(filtered.get());
            afterVideoFrame();
            status_->update(out);
        }
    };
    const auto blackUpTo = [&](int64_t samples) {
        // Black frames to cover audio of an input without video.
        const int64_t frames = static_cast<int64_t>(
            std::ceil(static_cast<double>(samples) / rate * av_q2d(fps) - 1e-9));
        while (out.videoFrames() < frames) {
            out.writeBlack();
            status_->update(out);
        }
    };
    const auto pullAudio = [&] {
        while (achain->pull(filtered.get())) {
            out.queueAudio(filtered.get());
            av_frame_unref(filtered.get());
            if (out.hasVideo() && !videoSeen && !useVideo) blackUpTo(out.audioSamples());
            out.encodeQueuedAudio(audioLimit());
            if (!out.hasVideo()) status_->update(out);
        }
    };

    const int64_t videoStart = useVideo ? in.startPts(in.videoStream()) : 0;
    const int64_t audioStart = useAudio ? in.startPts(in.audioStream()) : 0;

    const auto onFrame = [&](MediaInput::Kind kind, AVFrame* frame) {
        if (kind == MediaInput::Kind::Video) {
            if (!useVideo) return;
            AVStream* st = in.videoStream();
            int64_t pts = frame->best_effort_timestamp;
            pts = pts == AV_NOPTS_VALUE ? (vNextPts == AV_NOPTS_VALUE ? 0 : vNextPts)
                                        : pts - videoStart;
            int64_t dur = frame->pkt_duration;
            if (dur <= 0) dur = av_rescale_q(1, av_inv_q(in.frameRate()), st->time_base);
            if (!vchain) {
                const AVCodecContext* enc = out.videoEncoder();
                AVRational sar = frame->sample_aspect_ratio;
                if (sar.num <= 0 || sar.den <= 0) sar = {1, 1};
                int fw = frame->width;
                int fh = frame->height;
                std::string f = "fps=fps=" + rational(fps) + ":start_time=0:round=near,";
                switch (in.rotation()) {
                    case 90:
                        f += "transpose=clock,";
                        break;
                    case 180:
                        f += "hflip,vflip,";
                        break;
                    case 270:
                        f += "transpose=cclock,";
                        break;
                    default:
                        break;
                }
                if (in.rotation() == 90 || in.rotation() == 270) {
                    std::swap(fw, fh);
                    sar = {sar.den, sar.num};
                }
                // Fit the picture into the output's display shape; bars where shapes differ.
                const double inDar = static_cast<double>(fw) * sar.num / (fh * sar.den);
                const double outDar = static_cast<double>(enc->width) *
                                      enc->sample_aspect_ratio.num /
                                      (enc->height * enc->sample_aspect_ratio.den);
                int iw = enc->width;
                int ih = enc->height;
                if (inDar > outDar * 1.02)
                    ih = std::max(2, static_cast<int>(std::lround(ih * outDar / inDar)) & ~1);
                else if (inDar < outDar / 1.02)
                    iw = std::max(2, static_cast<int>(std::lround(iw * inDar / outDar)) & ~1);
                f += "scale=" + std::to_string(iw) + ":" + std::to_string(ih) + ":flags=bicubic";
                if (iw != enc->width || ih != enc->height)
                    f += ",pad=" + std::to_string(enc->width) + ":" + std::to_string(enc->height) +
                         ":(ow-iw)/2:(oh-ih)/2";
                f += ",setsar=" + rational(enc->sample_aspect_ratio) +
                     ",format=" + av_get_pix_fmt_name(enc->pix_fmt);
                const std::string args =
                    "video_size=" + std::to_string(frame->width) + "x" +
                    std::to_string(frame->height) + ":pix_fmt=" + std::to_string(frame->format) +
                    ":time_base=" + rational(st->time_base) + ":pixel_aspect=" +
                    rational(frame->sample_aspect_ratio.num > 0 ? frame->sample_aspect_ratio
                                                                : AVRational{1, 1});
                vchain = std::make_unique<FilterChain>("buffer", args, f);
            }
            if (frame->width != 0 && pts >= 0) {
                frame->pts = pts;
                vchain->push(frame);
                videoSeen = true;
                vNextPts = std::max(vNextPts == AV_NOPTS_VALUE ? 0 : vNextPts, pts + dur);
                pullVideo();
            }
        } else {
            if (!useAudio || frame->nb_samples <= 0) return;
            const AVRational tb{1, frame->sample_rate};
            int64_t pts = frame->best_effort_timestamp;
            pts = pts == AV_NOPTS_VALUE
                      ? (aNextPts == AV_NOPTS_VALUE ? 0 : aNextPts)
                      : av_rescale_q(pts - audioStart, in.audioStream()->time_base, tb);
            if (!achain) {
                const AVCodecContext* enc = out.audioEncoder();
                AVChannelLayout inLayout{};
                if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
                    av_channel_layout_default(&inLayout, frame->ch_layout.nb_channels);
                else
                    av_channel_layout_copy(&inLayout, &frame->ch_layout);
                char inDesc[128];
                char outDesc[128];
                av_channel_layout_describe(&inLayout, inDesc, sizeof inDesc);
                av_channel_layout_describe(&enc->ch_layout, outDesc, sizeof outDesc);
                av_channel_layout_uninit(&inLayout);
                const std::string args =
                    "time_base=" + rational(tb) +
                    ":sample_rate=" + std::to_string(frame->sample_rate) + ":sample_fmt=" +
                    av_get_sample_fmt_name(static_cast<AVSampleFormat>(frame->format)) +
                    ":channel_layout=" + inDesc;
                const std::string f = "aresample=" + std::to_string(enc->sample_rate) +
                                      ":async=1:first_pts=0,aformat=sample_fmts=" +
                                      av_get_sample_fmt_name(enc->sample_fmt) +
                                      ":channel_layouts=" + outDesc;
                achain = std::make_unique<FilterChain>("abuffer", args, f);
            }
            frame->pts = pts;
            achain->push(frame);
            aNextPts = std::max(aNextPts == AV_NOPTS_VALUE ? 0 : aNextPts, pts + frame->nb_samples);
            pullAudio();
        }
    };

    in.decode(onFrame, [&] { return stop.load(); });

    if (vchain) {
        vchain->close(vNextPts == AV_NOPTS_VALUE ? 0 : vNextPts);
        pullVideo();
    }
    if (achain) {
        achain->close(aNextPts == AV_NOPTS_VALUE ? 0 : aNextPts);
        pullAudio();
    }
    if (useVideo && !videoSeen)
        std::fprintf(stderr, "Warning: no decodable video in \"%s\"\n", in.path().c_str());
    if (in.skippedPackets() > 0)
        std::fprintf(stderr, "Warning: %d damaged packets or frames skipped in \"%s\"\n",
                     in.skippedPackets(), in.path().c_str());

    // Line up both streams at the end of this input.
    if (out.hasVideo() && !videoSeen && out.hasAudio()) blackUpTo(out.audioSamples());
    if (out.hasAudio()) {
        if (out.hasVideo()) {
            const int64_t target = audioSamplesFor(out.videoFrames());
            const int64_t have = out.audioSamples();
            if (have > target)
                out.trimQueuedAudio(out.queued() - (have - target));
            else
                out.queueSilence(target - have);
            out.encodeQueuedAudio(target);
        } else {
            out.encodeQueuedAudio(noLimit);
        }
    }
    status_->update(out);
}
