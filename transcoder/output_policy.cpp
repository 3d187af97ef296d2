/*
 * Decides the output's shape from the options, the inputs and what each container and codec
 * accepts. planOutput takes the picture size, frame rate and display aspect from the first input
 * with video, and the audio rate and channels from the very first input, then lets options
 * override them. The other functions each fit one value to a muxer or encoder: frame rates snapped
 * to common or codec rates, even frame sizes, sample aspect from display aspect, and sample rates,
 * channel counts and bitrates limited to what a codec or container takes.
 */
#include "output_policy.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "transcode_error.h"

namespace {

// On a tie the earlier entry wins, because min_element keeps the first of equal distances;
// `allowed` must not be empty.
int nearestOf(int want, const std::vector<int>& allowed) {
    return *std::min_element(allowed.begin(), allowed.end(), [want](int a, int b) {
        return std::abs(a - want) < std::abs(b - want);
    });
}

}  // namespace

AVRational tidyFrameRate(AVRational r) {
    // Phone clips report 29.87 and the like; players and codecs expect the common rates.
    static const AVRational common[] = {{24000, 1001}, {24, 1}, {25, 1},       {30000, 1001},
                                        {30, 1},       {50, 1}, {60000, 1001}, {60, 1}};
    const double v = av_q2d(r);
    const AVRational* best = nullptr;
    for (const AVRational& c : common) {
        // Rates are compared by ratio within 1%: 29.87 lies 0.33% from 30000/1001 and 0.43% from
        // 30, so it becomes 30000/1001.
        const double off = std::fabs(v / av_q2d(c) - 1.0);
        if (off < 0.01 && (!best || off < std::fabs(v / av_q2d(*best) - 1.0))) best = &c;
    }
    // A rate near none of the common ones becomes the nearest fraction with numerator and
    // denominator at most 1001.
    return best ? *best : av_d2q(v, 1001);
}

OutputPlan planOutput(const Options& options, const std::vector<InputLayout>& inputs) {
    OutputPlan plan;
    const InputLayout* firstVideo = nullptr;
    bool anyAudio = false;
    for (const InputLayout& in : inputs) {
        if (!firstVideo && in.hasVideo) firstVideo = &in;
        anyAudio |= in.hasAudio;
    }
    // Audio settings come from the first input only, not the first input with audio. When that
    // input has none, rate and channels keep OutputPlan's own values unless -srate or -channels
    // set them.
    const InputLayout* firstAudio =
        !inputs.empty() && inputs.front().hasAudio ? &inputs.front() : nullptr;
    // A stream is planned when it was asked for or when any input has one.
    plan.video = options.videoRequested || firstVideo;
    plan.audio = options.audioRequested || anyAudio;
    if (plan.video) {
        // A requested video stream with no video input starts from 640x480 at 4:3.
        AVRational dar{4, 3};
        int w = 640;
        int h = 480;
        if (firstVideo) {
            w = firstVideo->width;
            h = firstVideo->height;
            dar = firstVideo->displayAspect;
            plan.fps = tidyFrameRate(firstVideo->frameRate);
        }
        if (options.size) {
            // 0 keeps the input's dimension, -1 follows the display aspect.
            const auto [sw, sh] = *options.size;
            const AVRational keep =
                options.aspect ? AVRational{options.aspect->first, options.aspect->second} : dar;
            const int nw = sw > 0 ? sw : sw == 0 ? w : 0;
            const int nh = sh > 0 ? sh : sh == 0 ? h : 0;
            // For a 1920x1080 16:9 input, scale=1280:-1 gives nw 1280 and nh 0, so h = lround(1280
            // / (16/9)) = 720. An aspect from -lavcopts takes the input's place in this
            // calculation.
            w = nw > 0 ? nw : static_cast<int>(std::lround(nh * av_q2d(keep)));
            h = nh > 0 ? nh : static_cast<int>(std::lround(nw / av_q2d(keep)));
        }
        plan.width = w;
        plan.height = h;
        if (options.fps) plan.fps = {options.fps->first, options.fps->second};
        // An explicit aspect wins; otherwise the input's aspect is kept only with autoaspect,
        // which is on by default.
        if (options.aspect)
            plan.displayAspect = {options.aspect->first, options.aspect->second};
        else if (options.autoAspect)
            plan.displayAspect = dar;
    }
    if (plan.audio) {
        if (firstAudio) {
            plan.sampleRate = firstAudio->sampleRate;
            plan.channels = firstAudio->channels;
        }
        if (options.sampleRate) plan.sampleRate = *options.sampleRate;
        if (options.channels) plan.channels = *options.channels;
    }
    return plan;
}

AVRational standardFrameRate(const std::string& muxer, AVCodecID codec, int height,
                             AVRational wanted) {
    const bool programStream =
        muxer == "mpeg" || muxer == "vob" || muxer == "dvd" || muxer == "vcd" || muxer == "svcd";
    // Only MPEG-1/2 video in a program-stream muxer is pinned, by picture height. For example, a
    // 576-line MPEG-2 .vob asked for 30000/1001 is written at 25.
    if (!programStream || (codec != AV_CODEC_ID_MPEG1VIDEO && codec != AV_CODEC_ID_MPEG2VIDEO))
        return wanted;
    if (height == 240 || height == 480) return {30000, 1001};
    if (height == 288 || height == 576) return {25, 1};
    return wanted;
}

Container containerFor(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The extension is matched case-insensitively after tolower, so "CLIP.MP4" gives mp4; an
    // unlisted or missing extension falls through to AVI with MPEG-4 video.
    if (ext == ".mpg" || ext == ".mpeg") return {"mpeg", "mpeg2video"};
    if (ext == ".vob") return {"vob", "mpeg2video"};
    if (ext == ".mp4") return {"mp4", "mpeg4"};
    if (ext == ".mov") return {"mov", "mpeg4"};
    // Windows Media players expect Windows Media video there.
    if (ext == ".wmv" || ext == ".asf") return {"asf", "wmv2"};
    if (ext == ".flv") return {"flv", "flv"};
    if (ext == ".mkv") return {"matroska", "mpeg4"};
    return {"avi", "mpeg4"};
}

const AVCodec* findEncoder(const std::string& name, AVMediaType type) {
    const AVCodec* c = avcodec_find_encoder_by_name(name.c_str());
    // The name is tried first as an encoder and then as a codec name whose default encoder is
    // taken. An encoder of the wrong media type counts as unknown.
    if (!c) {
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

std::pair<int, int> encodedFrameSize(int width, int height) {
    // Each side is rounded down to even with a floor of 2: 721x481 becomes 720x480, and 1x1
    // becomes 2x2.
    return {std::max(2, width & ~1), std::max(2, height & ~1)};
}

AVRational encodedFrameRate(const AVCodec* codec, AVRational wanted) {
    // A codec with a fixed rate list gets its nearest listed rate. Otherwise, MPEG-4 part 2 with a
    // denominator above 65535 gets the nearest fraction with both parts within 65535.
    if (codec->supported_framerates)
        return codec
            ->supported_framerates[av_find_nearest_q_idx(wanted, codec->supported_framerates)];
    // MPEG-4 part 2 writes the time base's denominator in 16 bits.
    if (codec->id == AV_CODEC_ID_MPEG4 && wanted.den > 65535) return av_d2q(av_q2d(wanted), 65535);
    return wanted;
}

AVRational sampleAspectFor(AVRational displayAspect, int width, int height) {
    AVRational sar{1, 1};
    if (displayAspect.num > 0 && displayAspect.den > 0 && width > 0 && height > 0) {
        // The sample aspect is DAR × height / width, reduced to parts of at most 255. For 16:9 at
        // 720x576 that is 9216/6480, which reduces to 64/45. Within 1% of square it becomes 1:1,
        // and invalid input also stays 1:1.
        av_reduce(&sar.num, &sar.den, static_cast<int64_t>(displayAspect.num) * height,
                  static_cast<int64_t>(displayAspect.den) * width, 255);
        if (std::fabs(av_q2d(sar) - 1.0) < 0.01) sar = {1, 1};
    }
    return sar;
}

std::optional<RateLimits> videoRateLimits(const std::string& muxer) {
    // Only the vob muxer has limits; every other muxer gets none.
    if (muxer == "vob") return RateLimits{9000000, 1835008};
    return std::nullopt;
}

int audioSampleRateFor(const std::string& muxer, const AVCodec* codec, int wanted) {
    int rate = wanted;
    // The steps apply in order: vob forces 48000, then FLV without AAC snaps to 44100, 22050 or
    // 11025, then a codec rate list is consulted. So 48000 for FLV with MP3 becomes 44100.
    if (muxer == "vob") rate = 48000;
    if (muxer == "flv" && codec->id != AV_CODEC_ID_AAC)
        rate = nearestOf(rate, {44100, 22050, 11025});
    if (codec->supported_samplerates) {
        std::vector<int> rates;
        // The codec's rate list ends at a 0 entry.
        for (const int* r = codec->supported_samplerates; *r; ++r) rates.push_back(*r);
        if (std::find(rates.begin(), rates.end(), rate) == rates.end())
            rate = nearestOf(rate, rates);
    }
    return rate;
}

int audioChannelsFor(const std::string& muxer, AVCodecID id, int wanted) {
    // The listed codecs and any FLV output are capped at two channels, so 6 channels asked for MP3
    // become 2.
    if (id == AV_CODEC_ID_WMAV2 || id == AV_CODEC_ID_WMAV1 || id == AV_CODEC_ID_MP2 ||
        id == AV_CODEC_ID_MP3 || muxer == "flv")
        return std::min(wanted, 2);
    return wanted;
}

long audioBitrateFor(AVCodecID id, long wanted, int sampleRate) {
    // The wanted rate is truncated to kbit/s before snapping, so 150500 for AC-3 gives 150 and
    // then 160000; only MP2 and AC-3 are snapped.
    const int kbps = static_cast<int>(wanted / 1000);
    if (id == AV_CODEC_ID_MP2) {
        // MPEG audio layer 2; the lower sample rates have their own table.
        return 1000L * nearestOf(kbps, sampleRate >= 32000
                                           ? std::vector<int>{32, 48, 56, 64, 80, 96, 112, 128, 160,
                                                              192, 224, 256, 320, 384}
                                           : std::vector<int>{8, 16, 24, 32, 40, 48, 56, 64, 80, 96,
                                                              112, 128, 144, 160});
    }
    if (id == AV_CODEC_ID_AC3) {
        return 1000L * nearestOf(kbps, {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256,
                                        320, 384, 448, 512, 576, 640});
    }
    return wanted;
}

// Two or more channels get 192 kbit/s, mono gets 96 kbit/s.
long defaultAudioBitrate(int channels) { return channels > 1 ? 192000 : 96000; }
