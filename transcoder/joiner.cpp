/*
 * Joins the inputs into one output by decoding each in turn, filtering its frames to the encoders'
 * form and keeping sound and picture in step. prepare reads every input once for its duration,
 * layout and description, keeping only pipes and devices open, then has JoinMetadata read each
 * part's file and sets up the output from the layouts. run opens the output inside the output
 * file's run, records where each part starts, and hands each input to processInput. processInput
 * builds its filter chains from the first decoded frame, holds encoded audio to the video's
 * length, fills gaps with silence or black frames, and lines both streams up when the input ends.
 */
#include "joiner.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <limits>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "filter_chain.h"
#include "filter_specs.h"
#include "join_metadata.h"
#include "media/bitstream.h"
#include "media_output.h"
#include "status_line.h"
#include "transcode_error.h"

namespace {}  // namespace

Joiner::Joiner(Options options) : options_(std::move(options)) {}
Joiner::~Joiner() = default;

void Joiner::prepare() {
    refuseOutputAmongInputs(options_.inputs, options_.output);
    metadata_ = std::make_unique<JoinMetadata>(options_);
    std::vector<InputLayout> layouts;
    for (const std::string& path : options_.inputs) {
        auto in = std::make_unique<MediaInput>(path);
        struct stat st {};
        // Only an input that is not a regular file keeps its MediaInput in stillOpen; the others
        // are closed here and opened again when run reaches them.
        const bool reopenable = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        // An unknown or negative duration counts as 0, so the total feeding the status line and
        // estimatedPackets never shrinks.
        totalSeconds_ += std::max(0.0, in->durationSeconds());
        layouts.push_back(in->layout());
        inputs_.push_back(
            {path, layouts.back(), in->describe(), reopenable ? nullptr : std::move(in)});
    }
    // Once every input is known to be readable: a part's file is read for its facts.
    for (size_t i = 0; i < options_.inputs.size(); ++i) metadata_->readSource(i);
    const OutputPlan plan = planOutput(options_, layouts);
    output_ = std::make_unique<MediaOutput>(options_, plan);
}

OutputFile::Outcome Joiner::run(const std::atomic<bool>& stop) {
    for (size_t i = 0; i < inputs_.size(); ++i)
        std::printf("Input %zu: %s\n", i + 1, inputs_[i].description.c_str());
    std::printf("Output: %s\n", output_->describe().c_str());
    std::fflush(stdout);
    status_ = std::make_unique<StatusLine>(totalSeconds_);
    const auto endStatusLine = [] {
        std::fputs("\n", stdout);
        std::fflush(stdout);
    };
    const auto writeInputs = [&] {
        if (!stop) output_->open(*metadata_, estimatedPackets());
        for (size_t i = 0; i < inputs_.size(); ++i) {
            if (stop) break;
            InputInfo& info = inputs_[i];
            std::unique_ptr<MediaInput> in = std::move(info.stillOpen);
            if (!in) in = std::make_unique<MediaInput>(info.path);
            // The part's start is the output's position before its first frame, rounded to
            // microseconds: 12.04 s gives 12040000.
            metadata_->partStarts(i, std::llround(output_->positionSeconds() * 1e6));
            processInput(*in, stop);
        }
    };
    OutputFile::Outcome outcome = OutputFile::Outcome::Interrupted;
    try {
        // Writing and finishing are handed over as callbacks; an exception still ends the status
        // line before it propagates.
        outcome = output_->file().run(stop, options_.noClobber, writeInputs,
                                      [&] { output_->finish(*metadata_); });
    } catch (...) {
        endStatusLine();
        throw;
    }
    if (outcome == OutputFile::Outcome::Interrupted) {
        endStatusLine();
        return outcome;
    }
    status_->update(*output_, true);
    const double pos = output_->positionSeconds();
    std::printf("\nVideo stream: %8.3f kbit/s  %lld frames, audio stream: %8.3f kbit/s\n",
                pos > 0 ? output_->videoBytes() * 8 / pos / 1000 : 0.0,
                static_cast<long long>(output_->videoFrames()),
                pos > 0 ? output_->audioBytes() * 8 / pos / 1000 : 0.0);
    if (outcome == OutputFile::Outcome::NameTaken) {
        std::fflush(stdout);
        return outcome;
    }
    std::printf("Done: %.3f s written to %s\n", pos, options_.output.c_str());
    std::fflush(stdout);
    return outcome;
}

const std::string& Joiner::keptPath() const { return output_->file().keptPath(); }

// The packet rate is frames per second plus audio frames per second: 60 s at 25 fps with 48000 Hz
// audio in 1024-sample frames gives 60 * (25 + 46.875) = 4312, plus 4 per input as margin.
int64_t Joiner::estimatedPackets() const {
    double perSecond = 0;
    if (output_->hasVideo()) perSecond += av_q2d(output_->fps());
    if (output_->hasAudio())
        perSecond += double(output_->audioEncoder()->sample_rate) / output_->audioFrameSamples();
    return static_cast<int64_t>(totalSeconds_ * perSecond) +
           4 * static_cast<int64_t>(inputs_.size());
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
        // Audio samples that match a count of output frames: 25 frames at 30000/1001 fps and 48000
        // Hz give 25 * 1.001 / 30 * 48000 = 40040.
        return static_cast<int64_t>(std::llround(frames * av_q2d(av_inv_q(fps)) * rate));
    };
    const auto audioLimit = [&]() -> int64_t {
        // No cap until this input has produced video, or when the output has no video at all.
        return out.hasVideo() && videoSeen ? audioSamplesFor(out.videoFrames()) : noLimit;
    };
    const auto afterVideoFrame = [&] {
        if (!out.hasAudio()) return;
        // An input without audio gets silence queued up to the video's length after each frame, so
        // the audio never falls behind.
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
            // A frame without a timestamp continues where the last one ended (the first at 0); the
            // others are made relative to the stream's start.
            pts = pts == AV_NOPTS_VALUE ? (vNextPts == AV_NOPTS_VALUE ? 0 : vNextPts)
                                        : pts - videoStart;
            int64_t dur = frame->pkt_duration;
            // A missing duration becomes one frame at the input's frame rate: 25 fps in a 1/90000
            // time base gives 3600.
            if (dur <= 0) dur = av_rescale_q(1, av_inv_q(in.frameRate()), st->time_base);
            // The chain is built once, from the first video frame's size, format and aspect,
            // whether or not that frame is used.
            if (!vchain) {
                const AVCodecContext* enc = out.videoEncoder();
                const FilterSpec spec =
                    videoFilterSpec({frame->width, frame->height, frame->format, st->time_base,
                                     frame->sample_aspect_ratio, in.rotation()},
                                    {enc->width, enc->height, enc->sample_aspect_ratio,
                                     enc->pix_fmt, fps, options_.rotation});
                vchain = std::make_unique<FilterChain>("buffer", spec.sourceArgs, spec.filters);
            }
            // Frames with no picture or from before the stream's start are dropped.
            if (frame->width != 0 && pts >= 0) {
                frame->pts = pts;
                vchain->push(frame);
                videoSeen = true;
                // The furthest end seen is kept, so a frame arriving out of order cannot move the
                // close time back.
                vNextPts = std::max(vNextPts == AV_NOPTS_VALUE ? 0 : vNextPts, pts + dur);
                pullVideo();
            }
        } else {
            if (!useAudio || frame->nb_samples <= 0) return;
            // Audio times count samples at the frame's own rate, which the filter then resamples.
            const AVRational tb{1, frame->sample_rate};
            int64_t pts = frame->best_effort_timestamp;
            // Priming samples get negative times, which the resampler trims.
            pts = pts == AV_NOPTS_VALUE
                      ? (aNextPts == AV_NOPTS_VALUE ? 0 : aNextPts)
                      : av_rescale_q(pts - audioStart, in.audioStream()->time_base, tb) -
                            in.audioPrimingSamples();
            if (!achain) {
                const AVCodecContext* enc = out.audioEncoder();
                const FilterSpec spec = audioFilterSpec(
                    {frame->sample_rate, static_cast<AVSampleFormat>(frame->format),
                     layoutName(frame->ch_layout)},
                    {enc->sample_rate, enc->sample_fmt, layoutName(enc->ch_layout)});
                achain = std::make_unique<FilterChain>("abuffer", spec.sourceArgs, spec.filters);
            }
            frame->pts = pts;
            achain->push(frame);
            // As with video, the furthest end is kept; it is where the chain is closed.
            aNextPts = std::max(aNextPts == AV_NOPTS_VALUE ? 0 : aNextPts, pts + frame->nb_samples);
            pullAudio();
        }
    };

    in.decode(onFrame, [&] { return stop.load(); });
    if (stop) return;

    if (vchain) {
        // Closing at the end of the last frame lets the chain keep that frame's duration.
        vchain->close(vNextPts == AV_NOPTS_VALUE ? 0 : vNextPts);
        pullVideo();
    }
    if (achain) {
        achain->close(aNextPts == AV_NOPTS_VALUE ? 0 : aNextPts);
        pullAudio();
    }
    if (useVideo && !videoSeen)
        std::fprintf(stderr, "Warning: no decodable video in \"%s\"\n", in.path().c_str());
    if (in.timestampJumps() > 0)
        std::fprintf(
            stderr,
            "Warning: the timestamps of \"%s\" jump %d time(s); the timeline was joined up\n",
            in.path().c_str(), in.timestampJumps());
    if (in.skippedPackets() > 0)
        std::fprintf(stderr, "Warning: %d damaged packets or frames skipped in \"%s\"\n",
                     in.skippedPackets(), in.path().c_str());

    // Line up both streams at the end of this input.
    if (out.hasVideo() && !videoSeen && out.hasAudio()) blackUpTo(out.audioSamples());
    if (out.hasAudio()) {
        if (out.hasVideo()) {
            // At 25 fps and 48000 Hz, 100 frames call for 192000 samples; 193024 would drop 1024
            // from the queue, 190000 would add 2000 of silence.
            const int64_t target = audioSamplesFor(out.videoFrames());
            const int64_t have = out.audioSamples();
            // The surplus comes off the queued audio, which the cap has kept unencoded beyond the
            // video's length.
            if (have > target)
                out.trimQueuedAudio(out.queued() - (have - target));
            else
                out.queueSilence(target - have);
            out.encodeQueuedAudio(target);
        } else {
            // An audio-only output has nothing to line up with, so all queued audio is encoded.
            out.encodeQueuedAudio(noLimit);
        }
    }
    status_->update(out);
}
