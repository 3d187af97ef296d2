/*
 * Opens one part, describes its chosen streams and turns them into the PartFacts the take finder
 * compares: a text of its format, its length, its recording time, its timecode and frame count,
 * and for an MPEG transport stream its first and last timestamps and whether its first video
 * packet is a key frame. formatText puts the fields that must match between parts into one string,
 * so two parts compare by plain string equality. Each fact is set only when it can be read, so the
 * take finder can tell an unknown fact from a read one.
 */
#include "media/take_facts.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/timecode.h>
}

#include "media/media_file.h"
#include "media/stream_compat.h"

namespace {

// Gives null when the key is missing, so callers can chain lookups.
const char* tag(const AVDictionary* metadata, const char* key) {
    const AVDictionaryEntry* e = av_dict_get(metadata, key, nullptr, 0);
    return e ? e->value : nullptr;
}

// What the copy rules compare, in words: parts that differ here never go into one stream.
std::string formatText(const InputFacts& facts) {
    // Gives the video part first and then the sound part after ", ": a codec title, an optional
    // profile, size, pixel format ("?" when unknown) and the rate as a fraction, then the sound's
    // codec title, sample rate and channel count, as in "... 1920x1080 yuv420p 30000/1001 fps, ...
    // 48000 Hz 2 ch".
    std::string text;
    if (facts.video) {
        const AVCodecParameters* p = facts.video->par.get();
        const AVRational rate = facts.video->frameRate;
        const char* profile = avcodec_profile_name(p->codec_id, p->profile);
        const char* pixels = av_get_pix_fmt_name(static_cast<AVPixelFormat>(p->format));
        text += codecTitle(p->codec_id) + (profile ? std::string(" ") + profile : "") + ' ' +
                std::to_string(p->width) + 'x' + std::to_string(p->height) + ' ' +
                (pixels ? pixels : "?") + ' ' + std::to_string(rate.num) + '/' +
                std::to_string(rate.den) + " fps";
    }
    if (facts.audio) {
        const AVCodecParameters* p = facts.audio->par.get();
        text += (text.empty() ? "" : ", ") + codecTitle(p->codec_id) + ' ' +
                std::to_string(p->sample_rate) + " Hz " + std::to_string(p->ch_layout.nb_channels) +
                " ch";
    }
    return text;
}

}  // namespace

PartFacts readPartFacts(const std::string& path) {
    PartFacts facts;
    facts.path = path;
    OpenFailure failure;
    const InputContextPtr fmt = openMediaFile(path, &failure);
    // A part that cannot be opened keeps only its path, so judge finds nothing that joins or
    // splits it.
    if (!fmt) return facts;
    const StreamChoice streams = chooseStreams(fmt.get());
    const InputFacts described = describeStreams(path, fmt.get(), streams);
    facts.format = formatText(described);
    // A length of 0 or less leaves seconds unset.
    if (described.seconds > 0) facts.seconds = described.seconds;

    const AVStream* video = streams.video;
    if (const char* created = tag(fmt->metadata, "creation_time")) {
        int64_t us = 0;
        // Parsed as a date (the 0 flag), not as a duration; av_parse_time gives microseconds, so
        // recorded is in seconds. A tag that does not parse leaves recorded unset.
        if (av_parse_time(&us, created, 0) == 0) facts.recorded = static_cast<double>(us) / 1e6;
    }
    // The timecode: a tag of the file, or of the stream that carries it (an MP4 timecode track).
    const char* timecode = tag(fmt->metadata, "timecode");
    // The first stream carrying the tag is used.
    for (unsigned i = 0; !timecode && i < fmt->nb_streams; ++i)
        timecode = tag(fmt->streams[i]->metadata, "timecode");
    if (timecode && video) {
        const AVRational rate =
            av_guess_frame_rate(fmt.get(), const_cast<AVStream*>(video), nullptr);
        AVTimecode tc{};
        // The timecode is parsed at the guessed frame rate, and tc.start becomes the part's first
        // frame number. The frame count comes from the stream header, or else from the length: 10
        // seconds at 25 fps gives 250. Either way judge can check that the next part starts where
        // this one ends.
        if (rate.num > 0 && av_timecode_init_from_string(&tc, rate, timecode, nullptr) == 0) {
            facts.timecode = tc.start;
            if (video->nb_frames > 0)
                facts.frames = video->nb_frames;
            else if (facts.seconds)
                facts.frames = std::llround(*facts.seconds * av_q2d(rate));
        }
    }

    // Only the format named exactly "mpegts" counts as a transport stream.
    if (std::strcmp(fmt->iformat->name, "mpegts") == 0) {
        facts.transportStream = true;
        if (fmt->start_time != AV_NOPTS_VALUE) {
            // start_time and duration are in AV_TIME_BASE units, so the end is their sum divided
            // by it.
            facts.firstTimestamp = static_cast<double>(fmt->start_time) / AV_TIME_BASE;
            if (fmt->duration != AV_NOPTS_VALUE)
                facts.endTimestamp =
                    static_cast<double>(fmt->start_time + fmt->duration) / AV_TIME_BASE;
        }
        // A part cut out of one byte stream starts inside a group of pictures.
        if (video) {
            const PacketPtr packet = makePacket();
            // Reads until the first video packet and takes its key flag. Sound packets before it
            // are released and skipped. When no video packet is found, startsOnKeyFrame keeps its
            // default.
            while (av_read_frame(fmt.get(), packet.get()) >= 0) {
                const bool found = packet->stream_index == video->index;
                if (found) facts.startsOnKeyFrame = packet->flags & AV_PKT_FLAG_KEY;
                av_packet_unref(packet.get());
                if (found) break;
            }
        }
    }
    return facts;
}
