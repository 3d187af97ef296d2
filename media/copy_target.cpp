#include "media/copy_target.h"

#include <algorithm>
#include <map>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

static_assert(kUnknownProfile == FF_PROFILE_UNKNOWN && kUnknownProfile == FF_LEVEL_UNKNOWN);

namespace {

// The encoder's -lavcopts profile names for FFmpeg's H.264 and HEVC profile numbers.
std::string encoderProfile(const std::string& codec, int profile) {
    if (codec == "h264") {
        switch (profile) {
            case FF_PROFILE_H264_BASELINE:
            case FF_PROFILE_H264_CONSTRAINED_BASELINE:
                return "baseline";
            case FF_PROFILE_H264_MAIN:
                return "main";
            case FF_PROFILE_H264_HIGH:
                return "high";
            case FF_PROFILE_H264_HIGH_10:
                return "high10";
            case FF_PROFILE_H264_HIGH_422:
                return "high422";
            case FF_PROFILE_H264_HIGH_444_PREDICTIVE:
                return "high444";
            default:
                return {};
        }
    }
    if (codec == "hevc") {
        if (profile == FF_PROFILE_HEVC_MAIN) return "main";
        if (profile == FF_PROFILE_HEVC_MAIN_10) return "main10";
    }
    return {};
}

using Encoders = std::map<std::string, std::vector<std::string>>;

// The first of the encoder program's encoders for `codec` (its -lavcopts names) that this FFmpeg
// has; empty when there is none. The native Opus and Vorbis encoders are experimental, and the
// encoder program does not ask for those.
std::string encoderFor(const Encoders& encoders, const std::string& codec) {
    const auto it = encoders.find(codec);
    if (it == encoders.end()) return {};
    for (const std::string& name : it->second)
        if (name == "pcm" || avcodec_find_encoder_by_name(name.c_str())) return name;
    return {};
}

std::string videoEncoderFor(const std::string& codec) {
    static const Encoders encoders{
        {"h264", {"libx264"}},          {"hevc", {"libx265"}},
        {"mpeg4", {"mpeg4"}},           {"mpeg2video", {"mpeg2video"}},
        {"mpeg1video", {"mpeg1video"}}, {"vp8", {"libvpx"}},
        {"vp9", {"libvpx-vp9"}},        {"av1", {"libsvtav1", "libaom-av1"}}};
    return encoderFor(encoders, codec);
}

std::string audioEncoderFor(const std::string& codec) {
    static const Encoders encoders{
        {"aac", {"aac"}},      {"mp3", {"libmp3lame"}},   {"mp2", {"mp2"}},
        {"ac3", {"ac3"}},      {"eac3", {"eac3"}},        {"pcm_s16le", {"pcm"}},
        {"opus", {"libopus"}}, {"vorbis", {"libvorbis"}}, {"flac", {"flac"}}};
    return encoderFor(encoders, codec);
}

bool knownProfile(int profile) { return profile != FF_PROFILE_UNKNOWN; }

// The row whose format lets the most running time be copied, grouped by the copy rules
// themselves (`copies(k, i)`: row i copies next to row k); none when no row `has` one.
template <typename Has, typename Copies>
std::optional<size_t> mostRunningTime(size_t rows, const std::vector<double>& seconds, Has has,
                                      Copies copies) {
    std::optional<size_t> best;
    double bestWeight = 0;
    for (size_t k = 0; k < rows; ++k) {
        if (!has(k)) continue;
        double weight = 0;
        for (size_t i = 0; i < rows; ++i)
            // A row of unknown length still counts, a little.
            if (has(i) && copies(k, i))
                weight += std::max(i < seconds.size() ? seconds[i] : 0.0, 0.001);
        if (!best || weight > bestWeight) {
            best = k;
            bestWeight = weight;
        }
    }
    return best;
}

}  // namespace

bool copyJoinHolds(const std::string& fileName, const std::string& codec) {
    const AVCodecDescriptor* d = avcodec_descriptor_get_by_name(codec.c_str());
    const AVOutputFormat* format = copyJoinFormat(fileName);
    return d && format && containerHolds(format, d->id);
}

std::string copyJoinContainerTitle(const std::string& fileName) {
    const AVOutputFormat* format = copyJoinFormat(fileName);
    return format ? containerTitle(format) : fileName;
}

std::string profileName(const std::string& codec, int profile) {
    const AVCodecDescriptor* d = avcodec_descriptor_get_by_name(codec.c_str());
    const char* name = d ? avcodec_profile_name(d->id, profile) : nullptr;
    return name ? std::string(name) : std::to_string(profile);
}

bool usesProfiles(const std::string& codec) { return codec == "h264" || codec == "hevc"; }

CopyJoinPlan planCopyJoin(const std::vector<const FileFacts*>& rows,
                          const std::vector<double>& seconds, const std::string& outputExt) {
    CopyJoinPlan plan;
    const size_t n = rows.size();
    const AVOutputFormat* container = copyJoinFormat(outputExt);
    const auto video = [&](size_t i) { return rows[i] ? rows[i]->videoFacts() : nullptr; };
    const auto audio = [&](size_t i) { return rows[i] ? rows[i]->audioFacts() : nullptr; };

    const std::optional<size_t> ref = mostRunningTime(
        n, seconds, [&](size_t i) { return video(i) != nullptr; },
        [&](size_t k, size_t i) {
            return videoVerdict(*video(k), *video(i), kJobCopyRules).copies();
        });
    CopyTarget& t = plan.target;
    bool videoUsable = false;
    if (ref) {
        t.video = *rows[*ref]->video;
        t.videoFacts = rows[*ref]->streams;
        // The group's highest level, so every member fits within it (the rules leave it out).
        for (size_t i = 0; i < n; ++i)
            if (video(i) && videoVerdict(*video(*ref), *video(i), kJobCopyRules).copies())
                t.video.level = std::max(t.video.level, rows[i]->video->level);
        const std::string& codec = t.video.codec;
        t.videoEncoder = videoEncoderFor(codec);
        t.videoProfile = encoderProfile(codec, t.video.profile);
        videoUsable = copyJoinHolds(outputExt, codec);
        if (!videoUsable) {
            t.unheldCodecs.push_back(codec);
        } else if (t.videoEncoder.empty()) {
            t.cannotConvert = ConvertObstacle::NoEncoder;
        } else if (usesProfiles(codec) && t.videoProfile.empty()) {
            t.cannotConvert = ConvertObstacle::NoProfileEncoder;
        } else if (!usesProfiles(codec) && t.video.pixelFormat != "yuv420p") {
            // The other encoders write 4:2:0 only.
            t.cannotConvert = ConvertObstacle::NoPixelFormatEncoder;
        }
        if (t.cannotConvert != ConvertObstacle::None) t.cannotConvertCodec = codec;
    }
    if (!videoUsable) {
        // Nothing to copy into: everything becomes H.264 of the reference's picture.
        const VideoTraits* r = ref ? &*rows[*ref]->video : nullptr;
        VideoTraits v;
        v.codec = "h264";
        v.profile = FF_PROFILE_H264_HIGH;
        v.width = r ? r->shownWidth() : 640;
        v.height = r ? r->shownHeight() : 480;
        v.pixelFormat = "yuv420p";
        v.fpsNum = r && r->fpsNum > 0 ? r->fpsNum : 25;
        v.fpsDen = r && r->fpsNum > 0 ? r->fpsDen : 1;
        if (r && r->rotation % 180 == 0) {
            v.sarNum = r->sarNum;
            v.sarDen = r->sarDen;
        }
        t.video = v;
        t.videoFacts = madeFacts(v, std::nullopt).streams;
        t.videoEncoder = "libx264";
        t.videoProfile = "high";
    }

    // One row's verdict against the target as it stands: every rule it breaks, the first
    // deciding.
    const auto verdict = [&](size_t i) -> std::vector<CopyObstacle> {
        const AudioFacts* audioRef =
            t.audioFacts && t.audioFacts->audio ? &*t.audioFacts->audio : nullptr;
        return copyVerdicts({rows[i]->streams.get()}, &*t.videoFacts->video, audioRef, container,
                            kJobCopyRules)
            .front()
            .all;
    };

    // The sound of the reference is the sound of the rows whose picture already matches it, so
    // that those rows can be copied whole; the other rows' sound counts only when none of them
    // has any.
    std::vector<bool> matching(n, false);
    bool anyMatchingAudio = false;
    for (size_t i = 0; i < n; ++i) {
        matching[i] = video(i) && verdict(i).empty();
        anyMatchingAudio |= matching[i] && audio(i);
    }
    const std::optional<size_t> aref = mostRunningTime(
        n, seconds, [&](size_t i) { return audio(i) && (!anyMatchingAudio || matching[i]); },
        [&](size_t k, size_t i) { return audioVerdict(*audio(k), *audio(i)).copies(); });
    if (aref) {
        const AudioTraits& a = *rows[*aref]->audio;
        t.audio = a;
        t.audioFacts = rows[*aref]->streams;
        t.audioEncoder = audioEncoderFor(a.codec);
        const bool held = copyJoinHolds(outputExt, a.codec);
        if (!held) t.unheldCodecs.push_back(a.codec);
        const bool profileOk =
            a.codec != "aac" || !knownProfile(a.profile) || a.profile == FF_PROFILE_AAC_LOW;
        if (held && t.audioEncoder.empty() && t.cannotConvert == ConvertObstacle::None) {
            t.cannotConvert = ConvertObstacle::NoEncoder;
            t.cannotConvertCodec = a.codec;
        }
        if (!held || !profileOk) {
            AudioTraits aac;
            aac.codec = "aac";
            aac.profile = FF_PROFILE_AAC_LOW;
            aac.sampleRate = a.sampleRate;
            aac.channels = std::min(a.channels, 2);
            aac.layout = aac.channels == 1 ? "mono" : "stereo";
            t.audio = aac;
            t.audioFacts = madeFacts(std::nullopt, aac).streams;
            t.audioEncoder = "aac";
        }
    }

    for (size_t i = 0; i < n; ++i) {
        RowVerdict r;
        r.readable = rows[i] != nullptr;
        r.hasAudio = audio(i) != nullptr;
        if (r.readable) r.obstacles = video(i) ? verdict(i) : std::vector{CopyObstacle::NoVideo};
        plan.rows.push_back(std::move(r));
    }
    // The encoder checks every part's picture against the first part's: row 0's own where it is
    // copied. The rules allow a little (frame rates within 1 %), so two copied rows can each
    // match the target and still not each other; the encoder would refuse the later one.
    if (n > 0 && plan.rows[0].copies()) {
        for (size_t i = 1; i < n; ++i) {
            RowVerdict& r = plan.rows[i];
            if (!r.copies()) continue;
            r.againstFirst = videoVerdict(*video(0), *video(i), kJobCopyRules).obstacle;
        }
    }

    // A conversion never reproduces the reference's parameter sets or Vorbis headers; where the
    // join needs every part to carry the very same ones, a converted row would break the join of
    // the copied ones, so every row is converted (and the conversions share one setup).
    const bool anyConverted = std::any_of(plan.rows.cbegin(), plan.rows.cend(),
                                          [](const RowVerdict& r) { return !r.copies(); });
    if (anyConverted) {
        if (copyNeedsIdenticalVideoSetup(*t.videoFacts->video, container))
            plan.sharedSetup = SharedSetup::VideoParameterSets;
        else if (t.audioFacts && t.audioFacts->audio &&
                 copyNeedsIdenticalAudioSetup(*t.audioFacts->audio))
            plan.sharedSetup = SharedSetup::AudioSetup;
        if (plan.sharedSetup != SharedSetup::None)
            for (RowVerdict& r : plan.rows) r.sharedSetup = r.copies();
    }

    std::string ext = outputExt;
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    const auto holds = [&](const std::string& e) {
        return copyJoinHolds(e, t.video.codec) && (!t.audio || copyJoinHolds(e, t.audio->codec));
    };
    if ((ext == ".mp4" || ext == ".mov" || ext == ".mkv") && holds(outputExt))
        plan.intermediateExt = ext;
    // A turned picture needs a container that keeps the turn (FFmpeg's Matroska writer does not).
    if (t.video.rotation != 0 && plan.intermediateExt == ".mkv") {
        for (const char* iso : {".mp4", ".mov"}) {
            if (holds(iso)) {
                plan.intermediateExt = iso;
                break;
            }
        }
    }
    return plan;
}
