/*
 * Builds the source arguments and filter text that FilterChain takes. Video is retimed to the
 * output rate from time 0 and turned upright. It is then scaled inside the output size keeping its
 * shape, padded with centred bars, and given the output pixel shape and format. Audio is resampled
 * with gaps filled and overlaps trimmed, then converted to the output sample format and channel
 * layout.
 */
#include "filter_specs.h"

#include <algorithm>
#include <cmath>
#include <utility>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace {

std::string rational(AVRational r) { return std::to_string(r.num) + "/" + std::to_string(r.den); }

// Zero or negative parts mean unknown, and callers then use 1/1.
bool valid(AVRational r) { return r.num > 0 && r.den > 0; }

}  // namespace

FilterSpec videoFilterSpec(const VideoFilterInput& in, const VideoFilterOutput& out) {
    FilterSpec spec;
    const AVRational inSar = valid(in.sampleAspect) ? in.sampleAspect : AVRational{1, 1};
    spec.sourceArgs = "video_size=" + std::to_string(in.width) + "x" + std::to_string(in.height) +
                      ":pix_fmt=" + std::to_string(in.pixelFormat) +
                      ":time_base=" + rational(in.timeBase) + ":pixel_aspect=" + rational(inSar);

    std::string& f = spec.filters;
    // Duplicates or drops frames to hit the output rate, with timestamps counted from 0 and
    // rounded to the nearest frame.
    f = "fps=fps=" + rational(out.fps) + ":start_time=0:round=near,";
    int fw = in.width;
    int fh = in.height;
    AVRational sar = inSar;
    // Upright as the input shows it, then turned back by what the output asks players to do.
    const int turn = ((in.rotation - out.rotation) % 360 + 360) % 360;
    switch (turn) {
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
    // A quarter turn swaps the width and height and inverts the pixel shape.
    if (turn == 90 || turn == 270) {
        std::swap(fw, fh);
        sar = {sar.den, sar.num};
    }
    const AVRational outSar = valid(out.sampleAspect) ? out.sampleAspect : AVRational{1, 1};
    const double inDar = static_cast<double>(fw) * sar.num / (static_cast<double>(fh) * sar.den);
    const double outDar = static_cast<double>(out.width) * outSar.num /
                          (static_cast<double>(out.height) * outSar.den);
    int iw = out.width;
    int ih = out.height;
    // Picture sizes stay even for 4:2:0 and centred bars.
    if (inDar > outDar * 1.02)
        ih = std::max(2, static_cast<int>(std::lround(ih * outDar / inDar)) & ~1);
    else if (inDar < outDar / 1.02)
        iw = std::max(2, static_cast<int>(std::lround(iw * inDar / outDar)) & ~1);
    f += "scale=" + std::to_string(iw) + ":" + std::to_string(ih) + ":flags=bicubic";
    if (iw != out.width || ih != out.height)
        f += ",pad=" + std::to_string(out.width) + ":" + std::to_string(out.height) +
             ":(ow-iw)/2:(oh-ih)/2";
    // An unknown format name falls back to yuv420p.
    const char* pixName = av_get_pix_fmt_name(out.pixelFormat);
    f += ",setsar=" + rational(outSar) + ",format=" + (pixName ? pixName : "yuv420p");
    return spec;
}

FilterSpec audioFilterSpec(const AudioFilterInput& in, const AudioFilterOutput& out) {
    FilterSpec spec;
    const char* inFormat = av_get_sample_fmt_name(in.sampleFormat);
    const char* outFormat = av_get_sample_fmt_name(out.sampleFormat);
    // A time base of 1/sampleRate makes every pts a sample count.
    spec.sourceArgs = "time_base=1/" + std::to_string(in.sampleRate) +
                      ":sample_rate=" + std::to_string(in.sampleRate) +
                      ":sample_fmt=" + (inFormat ? inFormat : "s16") +
                      ":channel_layout=" + in.channelLayout;
    // async=1 only fills gaps with silence and trims overlaps, and first_pts=0 starts the output
    // at sample 0.
    spec.filters = "aresample=" + std::to_string(out.sampleRate) +
                   ":async=1:first_pts=0,aformat=sample_fmts=" + (outFormat ? outFormat : "s16") +
                   ":channel_layouts=" + out.channelLayout;
    return spec;
}
