/*
 * Decides whether the chosen streams of several opened files can be copied packet for packet into
 * one output stream, and answers the container questions that copy depends on. describeStreams
 * collects facts from a file and the streams chooseStreams picked: owned codec parameters, rate,
 * aspect, rotation, hidden lead and parameter sets. videoDifferences and audioDifferences compare
 * a part's facts against a reference part's, in a fixed order. copyVerdicts runs both per part,
 * adds the parameter-set rule where parameterSetSwitch says the muxer cannot switch sets, and
 * keeps the first broken rule as the verdict. The other functions map names to muxers, report what
 * a muxer can hold and how it stores H.264/HEVC, and build AAC setup bytes; the only shared state
 * is constant lookup sets.
 */
#include "media/stream_compat.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "media/bitstream.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

namespace {

// Copies the stream's parameters into an owned object, so the facts outlive the opened file; a
// failed allocation or copy throws std::bad_alloc instead of returning null.
CodecParametersPtr copyParameters(const AVCodecParameters* from) {
    CodecParametersPtr p(avcodec_parameters_alloc());
    if (!p || avcodec_parameters_copy(p.get(), from) < 0) throw std::bad_alloc();
    return p;
}

// Non-positive ratios, such as 0:1 from a header that gives none, become 1:1; others are reduced
// with both terms capped at 2^30, so 64:48 and 4:3 compare equal in videoDifferences.
AVRational reduced(AVRational r) {
    if (r.num <= 0 || r.den <= 0) return {1, 1};
    av_reduce(&r.num, &r.den, r.num, r.den, 1 << 30);
    return r;
}

std::string ratio(AVRational r, const char* sep) {
    return std::to_string(r.num) + sep + std::to_string(r.den);
}

std::string frameRateText(AVRational r) {
    char buf[32];
    // Three decimals keep close rates such as 29.970 and 30.000 apart in the mismatch texts.
    std::snprintf(buf, sizeof buf, "%.3f fps", av_q2d(r));
    return buf;
}

// `value` is the part's, `ref` the reference's, giving texts like "sample rate 44100 Hz differs
// from 48000 Hz".
std::string differs(const std::string& what, const std::string& value, const std::string& ref) {
    return what + " " + value + " differs from " + ref;
}

// The leading pictures the demuxer's index marks as hidden by the file's edit list, counted up
// to the next key frame, and the time the first that many pictures take in decode order.
void readHiddenLead(AVStream* s, VideoFacts& v) {
    const int count = avformat_index_get_entries_count(s);
    int hidden = 0;
    for (int i = 0; i < count; ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(s, i);
        // A key frame at entry 0 does not end the scan; the first key frame after it does, so
        // hidden pictures are counted only in the stream's opening group.
        if (i > 0 && (e->flags & AVINDEX_KEYFRAME)) break;
        if (e->flags & AVINDEX_DISCARD_FRAME) ++hidden;
    }
    // No hidden pictures, or every entry hidden, leaves both facts at zero; returning on the
    // second case also keeps the read of entry `hidden` inside the index.
    if (hidden == 0 || hidden >= count) return;
    v.hiddenFrames = hidden;
    // Index timestamps are in the stream's time base: with entries 0 to 2 hidden at 0, 1001 and
    // 2002 and entry 3 at 3003, hiddenFrames is 3 and hiddenLead is 3003 - 0 = 3003.
    v.hiddenLead =
        avformat_index_get_entry(s, hidden)->timestamp - avformat_index_get_entry(s, 0)->timestamp;
}

// Falls back to the short muxer name when the muxer has no long name.
std::string containerLongName(const AVOutputFormat* format) {
    return format->long_name ? format->long_name : format->name;
}

}  // namespace

int displayRotation(const AVStream* stream) {
    // The display matrix side data is read as nine 32-bit values; a stream without it has no
    // rotation.
    const auto* matrix = reinterpret_cast<const int32_t*>(
        av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    if (!matrix) return 0;
    // FFmpeg reports the angle counterclockwise, so it is negated to get clockwise degrees; a
    // non-finite angle counts as no rotation.
    const double angle = -av_display_rotation_get(matrix);  // clockwise
    if (!std::isfinite(angle)) return 0;
    // Rounds to the nearest quarter turn and folds negatives into range: -90 gives -90 % 360 =
    // -90, +360 = 270, % 360 = 270; 450 gives 90.
    return static_cast<int>(std::lround(angle / 90.0) * 90 % 360 + 360) % 360;
}

StreamChoice chooseStreams(AVFormatContext* fmt) {
    StreamChoice c;
    const int v = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // A stream flagged as an attached picture, or one without a known size, leaves video null.
    if (v >= 0 && !(fmt->streams[v]->disposition & AV_DISPOSITION_ATTACHED_PIC) &&
        fmt->streams[v]->codecpar->width > 0 && fmt->streams[v]->codecpar->height > 0)
        c.video = fmt->streams[v];
    // Audio is looked up relative to the chosen video index, and kept only with a known sample
    // rate and at least one channel.
    const int a = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, v, nullptr, 0);
    if (a >= 0 && fmt->streams[a]->codecpar->sample_rate > 0 &&
        fmt->streams[a]->codecpar->ch_layout.nb_channels > 0)
        c.audio = fmt->streams[a];
    return c;
}

InputFacts describeStreams(const std::string& path, AVFormatContext* fmt, StreamChoice streams) {
    InputFacts f;
    f.path = path;
    if (AVStream* s = streams.video) {
        VideoFacts v;
        v.par = copyParameters(s->codecpar);
        v.timeBase = s->time_base;
        // Reduced so that equal ratios written in other terms compare equal in videoDifferences.
        v.sampleAspect = reduced(av_guess_sample_aspect_ratio(fmt, s, nullptr));
        v.frameRate = av_guess_frame_rate(fmt, s, nullptr);
        // When no rate can be guessed, the average rate is used; it may still be 0, which
        // videoDifferences treats as unknown.
        if (v.frameRate.num <= 0 || v.frameRate.den <= 0) v.frameRate = s->avg_frame_rate;
        size_t matrixSize = 0;
        if (const uint8_t* matrix =
                av_stream_get_side_data(s, AV_PKT_DATA_DISPLAYMATRIX, &matrixSize))
            v.displayMatrix.assign(reinterpret_cast<const char*>(matrix), matrixSize);
        v.rotation = displayRotation(s);
        readHiddenLead(s, v);
        // Only H.264 and HEVC get parameter sets and a NAL length size; other codecs keep an empty
        // list and nalLengthSize 0.
        if (usesParameterSets(s->codecpar->codec_id))
            v.parameterSets = parameterSetsOf(s->codecpar->codec_id, s->codecpar->extradata,
                                              s->codecpar->extradata_size, &v.nalLengthSize);
        f.video = std::move(v);
    }
    if (AVStream* s = streams.audio) f.audio = AudioFacts{copyParameters(s->codecpar)};
    // The part's length comes from the container header, not from reading its packets.
    f.seconds = headerSpan(fmt, streams).seconds;
    return f;
}

HeaderSpan headerSpan(const AVFormatContext* fmt, StreamChoice streams) {
    HeaderSpan span;
    double start = std::numeric_limits<double>::max();
    double end = 0;
    // Only the chosen streams count, so another stream in the file cannot stretch the span.
    for (const AVStream* s : {streams.video, streams.audio}) {
        if (!s) continue;
        const double tb = av_q2d(s->time_base);
        // A stream without a start time counts as starting at 0 seconds; one without a positive
        // duration moves only the start.
        const double st = s->start_time != AV_NOPTS_VALUE ? s->start_time * tb : 0.0;
        start = std::min(start, st);
        if (s->duration != AV_NOPTS_VALUE && s->duration > 0)
            end = std::max(end, st + s->duration * tb);
    }
    // Example: video from 0.0 for 10 s and audio from 0.02 for 9.99 s give start 0 and end 10.01,
    // so seconds is 10.01; with no stream chosen, start is 0.
    span.start = start == std::numeric_limits<double>::max() ? 0 : start;
    // Without any stream duration, the file's duration in AV_TIME_BASE units (microseconds) is
    // used as is, without subtracting the start; with neither, seconds stays 0.
    if (end > 0)
        span.seconds = end - span.start;
    else if (fmt->duration != AV_NOPTS_VALUE)
        span.seconds = fmt->duration / static_cast<double>(AV_TIME_BASE);
    return span;
}

std::vector<CopyVerdict> videoDifferences(const VideoFacts& ref, const VideoFacts& in,
                                          CopyRules rules) {
    using O = CopyObstacle;
    const AVCodecParameters* r = ref.par.get();
    const AVCodecParameters* p = in.par.get();
    std::vector<CopyVerdict> found;
    const auto add = [&found](CopyVerdict v) { found.push_back(std::move(v)); };
    // Another codec's profile numbers mean other things: only what all codecs share is compared.
    const bool sameCodec = p->codec_id == r->codec_id;
    // A codec mismatch is recorded but the shared checks go on, so the text names every
    // difference; only the profile check needs the same codec.
    if (!sameCodec)
        add({O::VideoCodec,
             differs("video codec", codecTitle(p->codec_id), codecTitle(r->codec_id))});
    if (in.rotation != ref.rotation)
        add({O::Rotation, differs("rotation", std::to_string(in.rotation) + " degrees",
                                  std::to_string(ref.rotation) + " degrees")});
    if (p->width != r->width || p->height != r->height)
        add({O::VideoSize,
             differs("video size", std::to_string(p->width) + "x" + std::to_string(p->height),
                     std::to_string(r->width) + "x" + std::to_string(r->height))});
    // Rates a hair apart (a phone's 29.87 against 30) still play right from their timestamps.
    const double rf = av_q2d(ref.frameRate);
    const double pf = av_q2d(in.frameRate);
    const bool rateKnown = rf > 0 && pf > 0;
    // Example: 29.87 against 30 gives |29.87/30 - 1| = 0.0043, within 1%; 25 against 30 gives
    // 0.167 and is flagged. With only one rate known the pair differs; with both unknown it
    // passes.
    if ((rateKnown && std::fabs(pf / rf - 1.0) > 0.01) || (!rateKnown && (rf > 0) != (pf > 0)))
        add({O::FrameRate,
             differs("frame rate", frameRateText(in.frameRate), frameRateText(ref.frameRate))});
    // Pixel formats are compared by id; the names serve only the text, with "unknown" where FFmpeg
    // has none.
    if (p->format != r->format) {
        const char* a = av_get_pix_fmt_name(static_cast<AVPixelFormat>(p->format));
        const char* b = av_get_pix_fmt_name(static_cast<AVPixelFormat>(r->format));
        add({O::PixelFormat, differs("pixel format", a ? a : "unknown", b ? b : "unknown")});
    }
    if (av_cmp_q(in.sampleAspect, ref.sampleAspect) != 0)
        add({O::SampleAspect,
             differs("sample aspect", ratio(in.sampleAspect, ":"), ratio(ref.sampleAspect, ":"))});
    // Runs only when the job asks for it, the codecs match and are H.264/HEVC, and both profiles
    // are known; an unknown profile on either side never counts as a difference.
    if (sameCodec && rules.sameVideoProfile && usesParameterSets(r->codec_id) &&
        p->profile != r->profile && p->profile != FF_PROFILE_UNKNOWN &&
        r->profile != FF_PROFILE_UNKNOWN) {
        const char* a = avcodec_profile_name(p->codec_id, p->profile);
        const char* b = avcodec_profile_name(r->codec_id, r->profile);
        add({O::VideoProfile, differs("video profile", a ? a : "unknown", b ? b : "unknown")});
    }
    // Runs only under CopyRules::sameFieldOrder and compares what effectiveFieldOrder returns for
    // each side.
    if (rules.sameFieldOrder && effectiveFieldOrder(p) != effectiveFieldOrder(r))
        add({O::FieldOrder, differs("field order", fieldOrderName(effectiveFieldOrder(p)),
                                    fieldOrderName(effectiveFieldOrder(r)))});
    return found;
}

CopyVerdict videoVerdict(const VideoFacts& ref, const VideoFacts& in, CopyRules rules) {
    std::vector<CopyVerdict> found = videoDifferences(ref, in, rules);
    // Only the first broken rule, in check order, is returned; a default verdict (None) when
    // nothing differs.
    return found.empty() ? CopyVerdict{} : std::move(found.front());
}

std::vector<CopyVerdict> audioDifferences(const AudioFacts& ref, const AudioFacts& in) {
    using O = CopyObstacle;
    const AVCodecParameters* r = ref.par.get();
    const AVCodecParameters* p = in.par.get();
    std::vector<CopyVerdict> found;
    const auto add = [&found](CopyVerdict v) { found.push_back(std::move(v)); };
    // Profiles, setup data and sample formats belong to a codec: compared only within one.
    const bool sameCodec = p->codec_id == r->codec_id;
    if (!sameCodec)
        add({O::AudioCodec,
             differs("audio codec", codecTitle(p->codec_id), codecTitle(r->codec_id))});
    if (p->sample_rate != r->sample_rate)
        add({O::SampleRate, differs("sample rate", std::to_string(p->sample_rate) + " Hz",
                                    std::to_string(r->sample_rate) + " Hz")});
    AVChannelLayout a;
    AVChannelLayout b;
    // The effective layouts go into locals that must be uninitialised before leaving, so the
    // comparison result is kept in `same` first.
    effectiveLayout(&a, p->ch_layout);
    effectiveLayout(&b, r->ch_layout);
    const bool same = av_channel_layout_compare(&a, &b) == 0;
    av_channel_layout_uninit(&a);
    av_channel_layout_uninit(&b);
    if (!same) {
        // The text names the parameters' own layouts, not the effective ones, with "unknown" where
        // layoutName returns nothing.
        const auto named = [](const AVChannelLayout& l) {
            const std::string name = layoutName(l);
            return name.empty() ? std::string("unknown") : name;
        };
        add({O::ChannelLayout,
             differs("channel layout", named(p->ch_layout), named(r->ch_layout))});
    }
    // Every check below is codec-specific, so a codec mismatch ends the list here.
    if (!sameCodec) return found;
    // AAC-LC frames in an HE-AAC stream (or the reverse) decode wrongly.
    if (p->codec_id == AV_CODEC_ID_AAC && p->profile != r->profile &&
        p->profile != FF_PROFILE_UNKNOWN && r->profile != FF_PROFILE_UNKNOWN) {
        const char* x = avcodec_profile_name(p->codec_id, p->profile);
        const char* y = avcodec_profile_name(r->codec_id, r->profile);
        add({O::AudioProfile, differs("audio profile", x ? x : "unknown", y ? y : "unknown")});
    }
    // For Vorbis and ALAC the setup data must match byte for byte; a size difference alone is
    // enough, and memcmp runs only on equal nonzero sizes.
    if (copyNeedsIdenticalAudioSetup(ref) &&
        (p->extradata_size != r->extradata_size ||
         (p->extradata_size > 0 && std::memcmp(p->extradata, r->extradata, p->extradata_size))))
        add({O::AudioSetup, "audio setup headers differ from the first part's"});
    // Opus packets decode only under their own stream's channel mapping.
    if (r->codec_id == AV_CODEC_ID_OPUS && r->extradata_size >= 19 && p->extradata_size >= 19 &&
        (p->extradata[9] != r->extradata[9] || p->extradata_size != r->extradata_size ||
         std::memcmp(p->extradata + 18, r->extradata + 18, r->extradata_size - 18) != 0))
        add({O::ChannelMapping, "Opus channel mapping differs from the first part's"});
    // Compressed formats name only the decoder's output format, which is the same anyway; PCM
    // and lossless codecs decode their samples in the format the stream header gives.
    const AVCodecID id = r->codec_id;
    // av_get_bits_per_sample is positive only for codecs with a fixed sample size; those, FLAC,
    // ALAC and WavPack go on to the sample format check, and every other codec stops here.
    if (av_get_bits_per_sample(id) <= 0 && id != AV_CODEC_ID_FLAC && id != AV_CODEC_ID_ALAC &&
        id != AV_CODEC_ID_WAVPACK)
        return found;
    // The raw sample size wins when set, else the coded size. A 24-bit stream in s32 against a
    // 16-bit one in s16 differs in both format and bits.
    const auto bits = [](const AVCodecParameters* c) {
        return c->bits_per_raw_sample > 0 ? c->bits_per_raw_sample : c->bits_per_coded_sample;
    };
    if (p->format != r->format || bits(p) != bits(r)) {
        const char* sa = av_get_sample_fmt_name(static_cast<AVSampleFormat>(p->format));
        const char* sb = av_get_sample_fmt_name(static_cast<AVSampleFormat>(r->format));
        add({O::SampleFormat,
             differs("sample format",
                     std::string(sa ? sa : "unknown") + " (" + std::to_string(bits(p)) + " bit)",
                     std::string(sb ? sb : "unknown") + " (" + std::to_string(bits(r)) + " bit)")});
    }
    return found;
}

CopyVerdict audioVerdict(const AudioFacts& ref, const AudioFacts& in) {
    std::vector<CopyVerdict> found = audioDifferences(ref, in);
    return found.empty() ? CopyVerdict{} : std::move(found.front());
}

namespace {

// Every difference in the encoder's words, one after another.
std::optional<std::string> allWhys(const std::vector<CopyVerdict>& found) {
    // No differences gives no text; otherwise every why, in check order, joined by "; ".
    if (found.empty()) return std::nullopt;
    std::string text;
    for (const CopyVerdict& v : found) text += (text.empty() ? "" : "; ") + v.why;
    return text;
}

}  // namespace

std::optional<std::string> videoMismatch(const VideoFacts& ref, const VideoFacts& in) {
    // Default CopyRules apply, so profile and field order are never named here.
    return allWhys(videoDifferences(ref, in));
}

std::optional<std::string> audioMismatch(const AudioFacts& ref, const AudioFacts& in) {
    return allWhys(audioDifferences(ref, in));
}

std::vector<CopyVerdict> copyVerdicts(const std::vector<const InputFacts*>& parts,
                                      const VideoFacts* videoRef, const AudioFacts* audioRef,
                                      const AVOutputFormat* format, CopyRules rules) {
    std::vector<CopyVerdict> verdicts;
    // Decided once for the whole list; false whenever there is no video reference.
    const bool oneSetOnly = videoRef && copyNeedsIdenticalVideoSetup(*videoRef, format);
    for (const InputFacts* part : parts) {
        std::vector<CopyVerdict> found;
        // A part without video fails against a video reference; without a video reference no
        // part's video is checked.
        if (videoRef && !part->video)
            found.push_back({CopyObstacle::NoVideo, "it has no video stream"});
        else if (videoRef)
            found = videoDifferences(*videoRef, *part->video, rules);
        // The parameter-set rule is tried only after the video otherwise matched, which also means
        // part->video exists here. With an empty reference list, every part that reaches this test
        // gets the obstacle.
        if (found.empty() && oneSetOnly &&
            (videoRef->parameterSets.empty() ||
             part->video->parameterSets != videoRef->parameterSets ||
             part->video->nalLengthSize != videoRef->nalLengthSize)) {
            const AVCodecID codec = videoRef->par->codec_id;
            found.push_back({CopyObstacle::ParameterSets,
                             codecTitle(codec) + " parameter sets differ, and the " +
                                 containerLongName(format) +
                                 " container cannot switch between them"});
        }
        // Audio is checked only when both sides have it, so a part without audio is no obstacle.
        if (audioRef && part->audio)
            for (CopyVerdict& a : audioDifferences(*audioRef, *part->audio))
                found.push_back(std::move(a));
        // The verdict is the first rule broken; the others are named beside it.
        CopyVerdict v = found.empty() ? CopyVerdict{} : found.front();
        // `all` lists every obstacle, the first included; a part that copies gets a default
        // verdict and an empty list.
        for (const CopyVerdict& f : found) v.all.push_back(f.obstacle);
        verdicts.push_back(std::move(v));
    }
    return verdicts;
}

// True only for H.264/HEVC written by a muxer that parameterSetSwitch rates Impossible.
bool copyNeedsIdenticalVideoSetup(const VideoFacts& ref, const AVOutputFormat* format) {
    return usesParameterSets(ref.par->codec_id) &&
           parameterSetSwitch(format) == ParameterSetSwitch::Impossible;
}

bool copyNeedsIdenticalAudioSetup(const AudioFacts& ref) {
    const AVCodecID codec = ref.par->codec_id;
    return codec == AV_CODEC_ID_VORBIS || codec == AV_CODEC_ID_ALAC;
}

const AVOutputFormat* outputFormatFor(const std::string& fileName) {
    // A bare extension such as ".flv" gets a dummy stem, "x.flv", so av_guess_format reads it as a
    // file name with that extension.
    const std::string name = fileName.starts_with('.') ? "x" + fileName : fileName;
    return av_guess_format(nullptr, name.c_str(), nullptr);
}

const AVOutputFormat* copyJoinFormat(const std::string& fileName) {
    if (const AVOutputFormat* f = outputFormatFor(fileName)) return f;
    // Names FFmpeg maps to no muxer, such as one without an extension, fall back to the AVI muxer.
    return av_guess_format("avi", nullptr, nullptr);
}

CopyMode copyMode(bool videoCopied, bool videoEncoded, bool audioCopied, bool audioEncoded) {
    // Examples: video copied with audio encoded gives HalfCopy; video copied with audio neither
    // copied nor encoded gives Copy; nothing copied gives Encode, whatever is encoded.
    if (!videoCopied && !audioCopied) return CopyMode::Encode;
    if ((videoCopied && audioEncoded) || (audioCopied && videoEncoded)) return CopyMode::HalfCopy;
    return CopyMode::Copy;
}

bool containerHolds(const AVOutputFormat* format, AVCodecID codec) {
    // Muxers that do not answer avformat_query_codec, or answer more than they write.
    const std::string name = format->name;
    // These program stream muxers take only the listed codecs; plain "mpeg" also takes MP3.
    if (name == "mpeg" || name == "vob" || name == "dvd" || name == "svcd" || name == "vcd") {
        static const std::set<AVCodecID> ps = {AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MPEG2VIDEO,
                                               AV_CODEC_ID_MP2, AV_CODEC_ID_AC3};
        return ps.contains(codec) || (name == "mpeg" && codec == AV_CODEC_ID_MP3);
    }
    if (name == "flv") {
        static const std::set<AVCodecID> flv = {AV_CODEC_ID_FLV1, AV_CODEC_ID_H264, AV_CODEC_ID_MP3,
                                                AV_CODEC_ID_AAC, AV_CODEC_ID_PCM_S16LE};
        return flv.contains(codec);
    }
    if (name == "mpegts") {
        static const std::set<AVCodecID> ts = {
            AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_MPEG4, AV_CODEC_ID_H264,
            AV_CODEC_ID_HEVC,       AV_CODEC_ID_MP2,        AV_CODEC_ID_MP3,   AV_CODEC_ID_AAC,
            AV_CODEC_ID_AC3,        AV_CODEC_ID_EAC3,       AV_CODEC_ID_OPUS};
        return ts.contains(codec);
    }
    if (name == "ogg") {
        static const std::set<AVCodecID> ogg = {AV_CODEC_ID_VORBIS, AV_CODEC_ID_OPUS,
                                                AV_CODEC_ID_FLAC, AV_CODEC_ID_THEORA,
                                                AV_CODEC_ID_VP8};
        return ogg.contains(codec);
    }
    // The Matroska writer says it takes raw pictures but refuses them at its header unless told
    // to write the old VFW form: copied, a raw-video AVI would fail the join.
    if ((name == "matroska" || name == "webm") && codec == AV_CODEC_ID_RAWVIDEO) return false;
    if (name == "mp4" || name == "ipod" || name == "3gp" || name == "3g2") {
        // MP4 names its codecs by tag and has none for PCM (MOV has).
        if (av_get_bits_per_sample(codec) > 0) return false;
        unsigned int tag = 0;
        // A codec missing from the muxer's tag table is refused; only what passes both tests
        // reaches avformat_query_codec.
        if (format->codec_tag && !av_codec_get_tag2(format->codec_tag, codec, &tag)) return false;
    }
    // Anything not decided above is left to FFmpeg, and only an answer of exactly 1 counts; a
    // negative "don't know" is a no.
    return avformat_query_codec(format, codec, FF_COMPLIANCE_NORMAL) == 1;
}

std::string containerTitle(const AVOutputFormat* format) {
    // Four muxers get fixed titles; every other short name is uppercased, so "flv" gives "FLV" and
    // "avi" "AVI".
    const std::string name = format->name;
    if (name == "matroska") return "Matroska";
    if (name == "webm") return "WebM";
    if (name == "mpeg" || name == "vob") return "MPEG";
    if (name == "mpegts") return "MPEG-TS";
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

bool usesParameterSets(AVCodecID codec) {
    return codec == AV_CODEC_ID_H264 || codec == AV_CODEC_ID_HEVC;
}

std::string codecTitle(AVCodecID codec) {
    if (codec == AV_CODEC_ID_H264) return "H.264";
    if (codec == AV_CODEC_ID_HEVC) return "HEVC";
    return avcodec_get_name(codec);
}

std::vector<std::string> parameterSetsOf(AVCodecID codec, const uint8_t* data, int size,
                                         int* nalLengthSize) {
    std::vector<std::string> sets;
    *nalLengthSize = 0;
    // nalLengthSize is cleared first, so it reads 0 for Annex B and for extradata that is null,
    // shorter than 4 bytes or not recognised.
    if (!data || size < 4) return sets;
    const auto add = [&](const uint8_t* nal, size_t len) {
        // Empty units, and units whose first byte isParameterSetNal rejects, are dropped.
        if (len > 0 && isParameterSetNal(codec, nal[0]))
            sets.emplace_back(reinterpret_cast<const char*>(nal), len);
    };
    // `count` units, each after a two-byte length, from `pos` on: the lists of avcC and hvcC.
    const auto addLengthPrefixedUnits = [&](size_t& pos, int count, size_t n) {
        for (int k = 0; k < count && pos + 2 <= n; ++k) {
            // Each length is two bytes, big-endian; a unit running past the end stops the list
            // without being added.
            const size_t len = (data[pos] << 8) | data[pos + 1];
            pos += 2;
            if (pos + len > n) return;
            add(data + pos, len);
            pos += len;
        }
    };
    // Extradata starting with a three- or four-byte start code is read as Annex B, whatever the
    // codec.
    const bool startCode = (data[0] == 0 && data[1] == 0 && data[2] == 1) ||
                           (data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1);
    if (startCode) {
        size_t i = 0;
        const size_t n = static_cast<size_t>(size);
        size_t nalStart = SIZE_MAX;
        while (i + 3 <= n) {
            if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
                // A start code ends the unit before it, minus its trailing zeros: in 00 00 01 A 00
                // 00 00 01 B, the zero opening the four-byte code is trimmed, so the first unit is
                // A, not A 00.
                if (nalStart != SIZE_MAX) {
                    size_t end = i;
                    while (end > nalStart && data[end - 1] == 0) --end;
                    add(data + nalStart, end - nalStart);
                }
                i += 3;
                nalStart = i;
            } else {
                ++i;
            }
        }
        // The last unit runs to the end of the data, untrimmed.
        if (nalStart != SIZE_MAX && nalStart < n) add(data + nalStart, n - nalStart);
    } else if (codec == AV_CODEC_ID_H264 && nalLengthSizeOf(codec, data, size) > 0) {
        // avcC: version, profile, compatibility, level, length size, SPS list, PPS list.
        *nalLengthSize = nalLengthSizeOf(codec, data, size);
        size_t pos = 5;
        const size_t n = static_cast<size_t>(size);
        for (int list = 0; list < 2 && pos < n; ++list) {
            // The SPS count is the low five bits of byte 5; the PPS count after the SPS list is a
            // whole byte.
            const int count = list == 0 ? data[pos] & 0x1f : data[pos];
            ++pos;
            addLengthPrefixedUnits(pos, count, n);
        }
    } else if (codec == AV_CODEC_ID_HEVC && nalLengthSizeOf(codec, data, size) > 0) {
        // hvcC: 22 bytes of configuration, then arrays of NAL units by type.
        *nalLengthSize = nalLengthSizeOf(codec, data, size);
        const size_t n = static_cast<size_t>(size);
        // The array count is byte 22; each array then has a type byte and a two-byte big-endian
        // count before its length-prefixed units.
        const int arrays = data[22];
        size_t pos = 23;
        for (int a = 0; a < arrays && pos + 3 <= n; ++a) {
            const int count = (data[pos + 1] << 8) | data[pos + 2];
            pos += 3;
            addLengthPrefixedUnits(pos, count, n);
        }
    }
    // Sorted so that two parts holding the same sets in another order compare equal in
    // copyVerdicts.
    std::sort(sets.begin(), sets.end());
    return sets;
}

std::string annexB(const std::vector<std::string>& units) {
    std::string out;
    for (const std::string& u : units) {
        // Appended with an explicit length, because the literal's leading zero byte would end a
        // C-string copy.
        out.append("\0\0\0\1", 4);
        out += u;
    }
    return out;
}

bool storesLengthPrefixed(const AVOutputFormat* format) {
    static const std::set<std::string> iso = {"mp4",  "mov", "ipod", "3gp",      "3g2",  "psp",
                                              "ismv", "f4v", "flv",  "matroska", "webm", "mkv"};
    // Membership is by the muxer's short name.
    return iso.contains(format->name);
}

ParameterSetSwitch parameterSetSwitch(const AVOutputFormat* format) {
    const std::string name = format->name;
    // Order matters: the MP4 family and Matroska store length-prefixed units too but are answered
    // first; any other length-prefixed muxer, such as FLV, is Impossible, and every muxer using
    // start codes is InBand.
    if (name == "mp4" || name == "mov" || name == "ipod" || name == "3gp" || name == "3g2")
        return ParameterSetSwitch::InBandSampleEntry;
    if (name == "matroska" || name == "webm") return ParameterSetSwitch::InBand;
    if (!storesLengthPrefixed(format)) return ParameterSetSwitch::InBand;
    return ParameterSetSwitch::Impossible;
}

bool hidesLead(const AVOutputFormat* format, size_t part) {
    // Only part 0 written by an MP4/MOV-family muxer keeps its hidden pictures hidden.
    return part == 0 && parameterSetSwitch(format) == ParameterSetSwitch::InBandSampleEntry;
}

bool hidesLead(const std::string& outputName, size_t part) {
    // The name goes through copyJoinFormat, so a name with no known muxer is judged as AVI.
    return hidesLead(copyJoinFormat(outputName), part);
}

std::string aacConfigFor(const AVCodecParameters* par) {
    static const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                22050, 16000, 12000, 11025, 8000,  7350};
    // The position of the sample rate in this list is its four-bit rate index; a rate not listed
    // gives an empty string.
    int rateIndex = -1;
    for (int i = 0; i < 13; ++i) {
        if (rates[i] == par->sample_rate) rateIndex = i;
    }
    const int channels = par->ch_layout.nb_channels;
    // Eight channels are written as configuration 7; seven channels, none, or more than eight give
    // an empty string.
    const int channelConfig = channels == 8 ? 7 : channels;
    if (rateIndex < 0 || channels < 1 || channels > 8 || channels == 7) return {};
    // Object type = ADTS profile + 1; AAC-LC when the profile is not known.
    const int objectType = par->profile >= 0 && par->profile <= 3 ? par->profile + 1 : 2;
    // Five bits of object type, four of rate index and four of channel configuration fill the top
    // 13 of 16 bits, leaving the low three zero. Example: 48000 Hz (index 3), stereo, profile 1
    // gives (2<<11)|(3<<7)|(2<<3) = 0x1190, the bytes 0x11 0x90.
    const int v = (objectType << 11) | (rateIndex << 7) | (channelConfig << 3);
    return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xff)};
}
