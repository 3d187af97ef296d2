/*
 * Picks one video and one audio stream from an opened file, records their codec parameters,
 * aspect, frame rate, rotation, parameter sets and length, and compares such facts between files
 * to explain why a later file's stream cannot follow the first's packet for packet. Parameter sets
 * come out of avcC, hvcC or Annex B extradata, sorted so the list does not depend on their order
 * there, and annexB rewrites them with start codes. The container helpers tell how an output
 * format stores H.264/HEVC and whether it lets parameter sets change mid-stream; aacConfigFor
 * builds the two-byte AudioSpecificConfig for ADTS audio.
 */
#include "stream_compat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

namespace {

// The returned pointer owns a fresh copy; a failed allocation or copy is thrown as std::bad_alloc,
// and the half-made struct is freed by the pointer.
CodecParametersPtr copyParameters(const AVCodecParameters* from) {
    CodecParametersPtr p(avcodec_parameters_alloc());
    if (!p || avcodec_parameters_copy(p.get(), from) < 0) throw std::bad_alloc();
    return p;
}

// A zero or negative part means unknown and gives 1:1; otherwise the ratio is brought to lowest
// terms with both parts at most 2^30, e.g. 20:10 becomes 2:1.
AVRational reduced(AVRational r) {
    if (r.num <= 0 || r.den <= 0) return {1, 1};
    av_reduce(&r.num, &r.den, r.num, r.den, 1 << 30);
    return r;
}

std::string ratio(AVRational r, const char* sep) {
    return std::to_string(r.num) + sep + std::to_string(r.den);
}

// Three decimals, e.g. 30000/1001 prints "29.970 fps".
std::string frameRateText(AVRational r) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f fps", av_q2d(r));
    return buf;
}

std::string layoutText(const AVChannelLayout& layout) {
    char buf[128] = {};
    if (av_channel_layout_describe(&layout, buf, sizeof buf) < 0) return "unknown";
    return buf;
}

// A layout the file did not spell out is taken as the usual one for its channel count.
AVChannelLayout effectiveLayout(const AVChannelLayout& layout) {
    // The caller owns the returned layout and must release it with av_channel_layout_uninit, as
    // audioMismatch does.
    AVChannelLayout out{};
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&out, layout.nb_channels);
    else
        av_channel_layout_copy(&out, &layout);
    return out;
}

std::string differs(const std::string& what, const std::string& value, const std::string& ref) {
    return what + " " + value + " differs from " + ref;
}

// The six-bit type sits in bits 1 to 6 of the first header byte, e.g. 0x40 gives 32 (VPS).
int hevcNalType(uint8_t b) { return (b >> 1) & 0x3f; }

}  // namespace

// Cover art (an attached picture) and zero-sized video are not taken; the audio search names the
// video as its related stream, and audio without a sample rate or channels is not taken, so either
// field can stay null.
StreamChoice chooseStreams(AVFormatContext* fmt) {
    StreamChoice c;
    const int v = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (v >= 0 && !(fmt->streams[v]->disposition & AV_DISPOSITION_ATTACHED_PIC) &&
        fmt->streams[v]->codecpar->width > 0 && fmt->streams[v]->codecpar->height > 0)
        c.video = fmt->streams[v];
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
        v.sampleAspect = reduced(av_guess_sample_aspect_ratio(fmt, s, nullptr));
        v.frameRate = av_guess_frame_rate(fmt, s, nullptr);
        // When av_guess_frame_rate knows nothing (0/1), the average rate is used; that may be zero
        // too, and videoMismatch then skips the rate check.
        if (v.frameRate.num <= 0 || v.frameRate.den <= 0) v.frameRate = s->avg_frame_rate;
        size_t matrixSize = 0;
        if (const auto* matrix = reinterpret_cast<const int32_t*>(
                av_stream_get_side_data(s, AV_PKT_DATA_DISPLAYMATRIX, &matrixSize))) {
            v.displayMatrix.assign(reinterpret_cast<const char*>(matrix), matrixSize);
            // FFmpeg gives counterclockwise degrees; negated, rounded to a quarter turn and folded
            // into 0..359: 90 counterclockwise gives -90, then -90 % 360 + 360 = 270 clockwise. A
            // degenerate matrix yields NaN and leaves rotation 0.
            const double angle = -av_display_rotation_get(matrix);
            if (std::isfinite(angle))
                v.rotation = static_cast<int>(std::lround(angle / 90.0) * 90 % 360 + 360) % 360;
        }
        // For Annex B extradata nalLengthSize stays 0.
        if (usesParameterSets(s->codecpar->codec_id))
            v.parameterSets = parameterSetsOf(s->codecpar->codec_id, s->codecpar->extradata,
                                              s->codecpar->extradata_size, &v.nalLengthSize);
        f.video = std::move(v);
    }
    if (AVStream* s = streams.audio) f.audio = AudioFacts{copyParameters(s->codecpar)};

    // The length runs from the earliest start of the chosen streams to their latest end; a stream
    // without a start time counts from 0. Video 0..10 s and audio 0.2..10.5 s give 10.5. Without
    // any positive stream duration the container's AV_TIME_BASE duration is used, and seconds
    // stays 0 when that is unknown too.
    double start = 1e300;
    double end = 0;
    for (AVStream* s : {streams.video, streams.audio}) {
        if (!s) continue;
        const double tb = av_q2d(s->time_base);
        const double st = s->start_time != AV_NOPTS_VALUE ? s->start_time * tb : 0.0;
        start = std::min(start, st);
        if (s->duration != AV_NOPTS_VALUE && s->duration > 0)
            end = std::max(end, st + s->duration * tb);
    }
    if (end > 0)
        f.seconds = end - start;
    else if (fmt->duration != AV_NOPTS_VALUE)
        f.seconds = fmt->duration / static_cast<double>(AV_TIME_BASE);
    return f;
}

// Both facts must hold parameters. Checks run in a fixed order and only the first difference is
// reported, e.g. "video codec HEVC differs from H.264".
std::optional<std::string> videoMismatch(const VideoFacts& ref, const VideoFacts& in) {
    const AVCodecParameters* r = ref.par.get();
    const AVCodecParameters* p = in.par.get();
    if (p->codec_id != r->codec_id)
        return differs("video codec", codecTitle(p->codec_id), codecTitle(r->codec_id));
    if (p->width != r->width || p->height != r->height)
        return differs("video size", std::to_string(p->width) + "x" + std::to_string(p->height),
                       std::to_string(r->width) + "x" + std::to_string(r->height));
    if (p->format != r->format) {
        const char* a = av_get_pix_fmt_name(static_cast<AVPixelFormat>(p->format));
        const char* b = av_get_pix_fmt_name(static_cast<AVPixelFormat>(r->format));
        return differs("pixel format", a ? a : "unknown", b ? b : "unknown");
    }
    if (av_cmp_q(in.sampleAspect, ref.sampleAspect) != 0)
        return differs("sample aspect", ratio(in.sampleAspect, ":"), ratio(ref.sampleAspect, ":"));
    // Rates a hair apart (a phone's 29.87 against 30) still play right from their timestamps.
    const double rf = av_q2d(ref.frameRate);
    const double pf = av_q2d(in.frameRate);
    // Within 1% passes: 29.87 against 30 is 0.43% off, while 25 against 30 is 16.7% off and fails.
    // Skipped when either rate is unknown.
    if (rf > 0 && pf > 0 && std::fabs(pf / rf - 1.0) > 0.01)
        return differs("frame rate", frameRateText(in.frameRate), frameRateText(ref.frameRate));
    if (in.rotation != ref.rotation)
        return differs("rotation", std::to_string(in.rotation) + " degrees",
                       std::to_string(ref.rotation) + " degrees");
    return std::nullopt;
}

// Order: codec, AAC profile (only when both are known), sample rate, channel layout, then
// Vorbis/ALAC setup bytes; the first difference is the answer.
std::optional<std::string> audioMismatch(const AudioFacts& ref, const AudioFacts& in) {
    const AVCodecParameters* r = ref.par.get();
    const AVCodecParameters* p = in.par.get();
    if (p->codec_id != r->codec_id)
        return differs("audio codec", codecTitle(p->codec_id), codecTitle(r->codec_id));
    // AAC-LC frames in an HE-AAC stream (or the reverse) decode wrongly.
    if (p->codec_id == AV_CODEC_ID_AAC && p->profile != r->profile &&
        p->profile != FF_PROFILE_UNKNOWN && r->profile != FF_PROFILE_UNKNOWN) {
        const char* a = avcodec_profile_name(p->codec_id, p->profile);
        const char* b = avcodec_profile_name(r->codec_id, r->profile);
        return differs("audio profile", a ? a : "unknown", b ? b : "unknown");
    }
    if (p->sample_rate != r->sample_rate)
        return differs("sample rate", std::to_string(p->sample_rate) + " Hz",
                       std::to_string(r->sample_rate) + " Hz");
    // Two channels in unspecified order compare equal to stereo. The texts are taken before the
    // layouts are released.
    AVChannelLayout a = effectiveLayout(p->ch_layout);
    AVChannelLayout b = effectiveLayout(r->ch_layout);
    const bool same = av_channel_layout_compare(&a, &b) == 0;
    const std::string at = layoutText(a);
    const std::string bt = layoutText(b);
    av_channel_layout_uninit(&a);
    av_channel_layout_uninit(&b);
    if (!same) return differs("channel layout", at, bt);
    // Vorbis and ALAC packets only decode with their own stream's setup data.
    if ((p->codec_id == AV_CODEC_ID_VORBIS || p->codec_id == AV_CODEC_ID_ALAC) &&
        (p->extradata_size != r->extradata_size ||
         (p->extradata_size > 0 && std::memcmp(p->extradata, r->extradata, p->extradata_size))))
        return std::string("audio setup headers differ from the first part's");
    return std::nullopt;
}

bool usesParameterSets(AVCodecID codec) {
    return codec == AV_CODEC_ID_H264 || codec == AV_CODEC_ID_HEVC;
}

std::string codecTitle(AVCodecID codec) {
    if (codec == AV_CODEC_ID_H264) return "H.264";
    if (codec == AV_CODEC_ID_HEVC) return "HEVC";
    return avcodec_get_name(codec);
}

// H.264 keeps the type in the low five bits (0x67 gives 7, SPS); any other codec is read as HEVC,
// where 0x42 gives 33 (SPS).
bool isParameterSetNal(AVCodecID codec, uint8_t firstByte) {
    if (codec == AV_CODEC_ID_H264) {
        const int t = firstByte & 0x1f;
        return t == 7 || t == 8;  // SPS, PPS
    }
    const int t = hevcNalType(firstByte);
    return t >= 32 && t <= 34;  // VPS, SPS, PPS
}

// nalLengthSize is reset to 0 and set only from an avcC or hvcC header. Start codes are tested
// first, whatever the codec; under four bytes yields no sets.
std::vector<std::string> parameterSetsOf(AVCodecID codec, const uint8_t* data, int size,
                                         int* nalLengthSize) {
    std::vector<std::string> sets;
    *nalLengthSize = 0;
    if (!data || size < 4) return sets;
    // Units of other types, such as SEI, are dropped.
    const auto add = [&](const uint8_t* nal, size_t len) {
        if (len > 0 && isParameterSetNal(codec, nal[0]))
            sets.emplace_back(reinterpret_cast<const char*>(nal), len);
    };
    // `count` units, each after a two-byte length, from `pos` on: the lists of avcC and hvcC.
    const auto addLengthPrefixedUnits = [&](size_t& pos, int count, size_t n) {
        // Lengths are big-endian (00 19 is 25 bytes); a unit that would run past the end stops the
        // whole list.
        for (int k = 0; k < count && pos + 2 <= n; ++k) {
            const size_t len = (data[pos] << 8) | data[pos + 1];
            pos += 2;
            if (pos + len > n) return;
            add(data + pos, len);
            pos += len;
        }
    };
    const bool startCode = (data[0] == 0 && data[1] == 0 && data[2] == 1) ||
                           (data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1);
    if (startCode) {
        size_t i = 0;
        const size_t n = static_cast<size_t>(size);
        size_t nalStart = SIZE_MAX;
        // Each 00 00 01 starts a unit. Zeros before it are trimmed from the previous unit, which
        // also removes the extra leading zero of a four-byte start code. The last unit runs to the
        // end of the data.
        while (i + 3 <= n) {
            if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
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
        if (nalStart != SIZE_MAX && nalStart < n) add(data + nalStart, n - nalStart);
    } else if (codec == AV_CODEC_ID_H264 && data[0] == 1 && size >= 7) {
        // avcC: version, profile, compatibility, level, length size, SPS list, PPS list.
        *nalLengthSize = (data[4] & 3) + 1;
        size_t pos = 5;
        const size_t n = static_cast<size_t>(size);
        for (int list = 0; list < 2 && pos < n; ++list) {
            // The SPS count is the low five bits (0xE1 gives 1), the PPS count the whole byte.
            const int count = list == 0 ? data[pos] & 0x1f : data[pos];
            ++pos;
            addLengthPrefixedUnits(pos, count, n);
        }
    } else if (codec == AV_CODEC_ID_HEVC && size >= 23) {
        // hvcC: 22 bytes of configuration, then arrays of NAL units by type.
        *nalLengthSize = (data[21] & 3) + 1;
        const size_t n = static_cast<size_t>(size);
        const int arrays = data[22];
        size_t pos = 23;
        for (int a = 0; a < arrays && pos + 3 <= n; ++a) {
            const int count = (data[pos + 1] << 8) | data[pos + 2];
            pos += 3;
            addLengthPrefixedUnits(pos, count, n);
        }
    }
    // Sorting makes lists from two files comparable no matter how each ordered its units.
    std::sort(sets.begin(), sets.end());
    return sets;
}

// An empty list gives an empty string.
std::string annexB(const std::vector<std::string>& units) {
    std::string out;
    for (const std::string& u : units) {
        out.append("\0\0\0\1", 4);
        out += u;
    }
    return out;
}

// Matched on the format's exact name; any other, such as "mpegts", counts as Annex B.
bool storesLengthPrefixed(const AVOutputFormat* format) {
    static const std::set<std::string> iso = {"mp4",  "mov", "ipod", "3gp",      "3g2",  "psp",
                                              "ismv", "f4v", "flv",  "matroska", "webm", "mkv"};
    return iso.contains(format->name);
}

// MP4-family names and Matroska/WebM are matched first, then every Annex B format is InBand; what
// is left of the length-prefixed set (psp, ismv, f4v, flv, mkv) is Impossible.
ParameterSetSwitch parameterSetSwitch(const AVOutputFormat* format) {
    const std::string name = format->name;
    if (name == "mp4" || name == "mov" || name == "ipod" || name == "3gp" || name == "3g2")
        return ParameterSetSwitch::InBandSampleEntry;
    if (name == "matroska" || name == "webm") return ParameterSetSwitch::InBand;
    if (!storesLengthPrefixed(format)) return ParameterSetSwitch::InBand;
    return ParameterSetSwitch::Impossible;
}

// Two bytes: five bits object type, four bits rate index, four bits channel configuration, three
// zero bits. AAC-LC (profile 1) at 44100 Hz stereo gives 2, 4 and 2, so (2<<11)|(4<<7)|(2<<3) =
// 0x1210, bytes 12 10. Empty when the rate is not in the table or there is no channel
// configuration.
std::string aacConfigFor(const AVCodecParameters* par) {
    static const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                22050, 16000, 12000, 11025, 8000,  7350};
    int rateIndex = -1;
    for (int i = 0; i < 13; ++i) {
        if (rates[i] == par->sample_rate) rateIndex = i;
    }
    const int channels = par->ch_layout.nb_channels;
    // Eight channels (7.1) use configuration 7; seven channels have none and give an empty result.
    const int channelConfig = channels == 8 ? 7 : channels;
    if (rateIndex < 0 || channels < 1 || channels > 8 || channels == 7) return {};
    // Object type = ADTS profile + 1; AAC-LC when the profile is not known.
    const int objectType = par->profile >= 0 && par->profile <= 3 ? par->profile + 1 : 2;
    const int v = (objectType << 11) | (rateIndex << 7) | (channelConfig << 3);
    return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xff)};
}
