/*
 * Reads a media file's chosen video and audio streams into FileFacts: the codec parameters the
 * copy rules compare, the same as plain traits, and the file's other tracks, timecode, sound
 * language and length, with a joined-up timeline where one is read. traitsOf turns read codec
 * parameters into traits, and madeFacts goes the other way, building fresh codec parameters from
 * traits for a format no file holds yet. scanStreamSpans reads every packet to find where each
 * chosen stream really starts and ends. findCutOff opens only the header and compares the file's
 * size with the bytes it needs. openForReading is shared by the readers and turns an open failure
 * into a ReadProblem.
 */
#include "media/stream_facts.h"

#include <cstring>
#include <memory>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
}

#include "media/bitstream.h"
#include "media/cut_off.h"
#include "media/media_file.h"
#include "media/timeline_join.h"

namespace {

// Looks the codec up by its descriptor name, such as "h264". An unknown name gives
// AV_CODEC_ID_NONE instead of failing, so madeFacts still builds parameters for it.
AVCodecID codecIdOf(const std::string& name) {
    const AVCodecDescriptor* d = avcodec_descriptor_get_by_name(name.c_str());
    return d ? d->id : AV_CODEC_ID_NONE;
}

// Throws rather than returning null, so every VideoFacts or AudioFacts built by madeFacts holds
// parameters that traitsOf can read.
CodecParametersPtr newParameters() {
    CodecParametersPtr p(avcodec_parameters_alloc());
    if (!p) throw std::bad_alloc();
    return p;
}

// Empty data leaves extradata null and its size 0. Otherwise the buffer gets
// AV_INPUT_BUFFER_PADDING_SIZE zeroed bytes past the data, because FFmpeg's readers may read
// beyond extradata_size; 5 bytes of data give a size of 5.
void setExtradata(AVCodecParameters* p, const std::string& data) {
    if (data.empty()) return;
    p->extradata = static_cast<uint8_t*>(av_mallocz(data.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!p->extradata) throw std::bad_alloc();
    std::memcpy(p->extradata, data.data(), data.size());
    p->extradata_size = static_cast<int>(data.size());
}

FileFactsRead probeUncached(const std::string& path) {
    FileFactsRead read;
    FileFacts& f = read.facts;
    // A failed open leaves problem set by openForReading and facts empty.
    const InputContextPtr fmt = openForReading(path, &read.problem);
    if (!fmt) return read;
    const StreamChoice streams = chooseStreams(fmt.get());
    // Only a file with neither stream is refused; a file with sound only or pictures only is read.
    if (!streams.video && !streams.audio) {
        read.problem = ReadProblem::NoStreams;
        return read;
    }
    auto facts = std::make_shared<InputFacts>(describeStreams(path, fmt.get(), streams));
    if (facts->video) {
        f.video = traitsOf(*facts->video);
        f.hiddenFrames = facts->video->hiddenFrames;
        // hiddenLead is counted in the stream's time base: 3003 ticks at 1/30000 give 0.1001
        // seconds.
        f.hiddenLeadSeconds = facts->video->hiddenLead * av_q2d(facts->video->timeBase);
    }
    if (facts->audio) f.audio = traitsOf(*facts->audio);
    // Taken before the move on the next line, because facts is null afterwards.
    const AVRational frameRate = facts->video ? facts->video->frameRate : AVRational{0, 1};
    f.streams = std::move(facts);
    f.tracks = std::make_shared<const std::vector<TrackFacts>>(describeTracks(fmt.get(), streams));
    f.timecode = fileTimecode(fmt.get(), streams);
    // The tag "und" counts as no language named, so soundLanguage stays empty.
    if (streams.audio)
        if (const AVDictionaryEntry* e =
                av_dict_get(streams.audio->metadata, "language", nullptr, 0);
            e && std::strcmp(e->value, "und") != 0)
            f.soundLanguage = e->value;
    // The container's duration is in AV_TIME_BASE units (microseconds): 90,000,000 gives 90
    // seconds. An unset or non-positive duration leaves seconds at 0.
    if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0)
        f.seconds = fmt->duration / static_cast<double>(AV_TIME_BASE);
    // When a joined timeline is read, its length replaces the container's duration in seconds.
    if (const std::optional<JoinedTimeline> joined =
            readJoinedTimeline(fmt.get(), streams.video, streams.audio, frameRate)) {
        f.joinedSeconds = joined->seconds;
        f.timestampJumps = joined->jumps;
        f.seconds = joined->seconds;
    }
    return read;
}

}  // namespace

// Copies the codec parameters and stream facts field by field. A frame rate with a non-positive
// part is not copied, so the traits keep 0/1 and fps() gives 0. An unknown pixel format gives an
// empty name.
VideoTraits traitsOf(const VideoFacts& facts) {
    const AVCodecParameters* p = facts.par.get();
    VideoTraits v;
    v.codec = avcodec_get_name(p->codec_id);
    v.profile = p->profile;
    v.level = p->level;
    v.width = p->width;
    v.height = p->height;
    const char* pix = av_get_pix_fmt_name(static_cast<AVPixelFormat>(p->format));
    v.pixelFormat = pix ? pix : "";
    v.sarNum = facts.sampleAspect.num;
    v.sarDen = facts.sampleAspect.den;
    if (facts.frameRate.num > 0 && facts.frameRate.den > 0) {
        v.fpsNum = facts.frameRate.num;
        v.fpsDen = facts.frameRate.den;
    }
    v.rotation = facts.rotation;
    // The field order comes from effectiveFieldOrder and not straight from field_order, and it is
    // stored by name so that madeFacts can turn it back with fieldOrderFromName.
    v.fieldOrder = fieldOrderName(effectiveFieldOrder(p));
    v.parameterSets = facts.parameterSets;
    v.nalLengthSize = facts.nalLengthSize;
    return v;
}

// Reads the traits of a sound stream from its codec parameters.
AudioTraits traitsOf(const AudioFacts& facts) {
    const AVCodecParameters* p = facts.par.get();
    AudioTraits a;
    a.codec = avcodec_get_name(p->codec_id);
    a.profile = p->profile;
    a.sampleRate = p->sample_rate;
    a.channels = p->ch_layout.nb_channels;
    a.layout = layoutName(p->ch_layout);
    a.bitRate = p->bit_rate;
    if (const char* name = av_get_sample_fmt_name(static_cast<AVSampleFormat>(p->format)))
        a.sampleFormat = name;
    // The raw sample size wins when it is set: a raw size of 24 with a coded size of 32 gives 24;
    // a raw size of 0 falls back to the coded size.
    a.bitsPerSample =
        p->bits_per_raw_sample > 0 ? p->bits_per_raw_sample : p->bits_per_coded_sample;
    if (p->extradata && p->extradata_size > 0)
        a.setup.assign(reinterpret_cast<const char*>(p->extradata), p->extradata_size);
    return a;
}

// problem is written only when the open fails, so on success the caller's value (ReadProblem::None
// in the structs here) stays. A failure at the Open stage gives CannotOpen; any other stage gives
// CannotRead.
InputContextPtr openForReading(const std::string& path, ReadProblem* problem) {
    OpenFailure failure;
    InputContextPtr fmt = openMediaFile(path, &failure);
    if (!fmt)
        *problem = failure.stage == OpenFailure::Stage::Open ? ReadProblem::CannotOpen
                                                             : ReadProblem::CannotRead;
    return fmt;
}

// The traits themselves go into the result as given, next to the codec parameters built from them,
// so traitsOf on those parameters gives back what was passed in for the fields both carry. Tracks,
// timecode and the other read-only fields stay empty.
FileFacts madeFacts(const std::optional<VideoTraits>& video,
                    const std::optional<AudioTraits>& audio, double seconds) {
    auto made = std::make_shared<InputFacts>();
    InputFacts& f = *made;
    f.seconds = seconds;
    if (const auto& v = video) {
        VideoFacts facts;
        facts.par = newParameters();
        AVCodecParameters* p = facts.par.get();
        p->codec_type = AVMEDIA_TYPE_VIDEO;
        p->codec_id = codecIdOf(v->codec);
        p->profile = v->profile;
        p->level = v->level;
        p->width = v->width;
        p->height = v->height;
        // An empty name gives AV_PIX_FMT_NONE; av_get_pix_fmt also gives it for a name it does not
        // know.
        p->format =
            v->pixelFormat.empty() ? AV_PIX_FMT_NONE : av_get_pix_fmt(v->pixelFormat.c_str());
        p->field_order = fieldOrderFromName(v->fieldOrder);
        facts.sampleAspect = {v->sarNum, v->sarDen};
        facts.frameRate = {v->fpsNum, v->fpsDen};
        facts.rotation = v->rotation;
        facts.parameterSets = v->parameterSets;
        facts.nalLengthSize = v->nalLengthSize;
        f.video = std::move(facts);
    }
    if (const auto& a = audio) {
        AudioFacts facts;
        facts.par = newParameters();
        AVCodecParameters* p = facts.par.get();
        p->codec_type = AVMEDIA_TYPE_AUDIO;
        p->codec_id = codecIdOf(a->codec);
        p->profile = a->profile;
        p->sample_rate = a->sampleRate;
        // The named layout is used only when it parses and, if a channel count is given, has that
        // many channels. Otherwise the default layout for the count is used: "stereo" with 6
        // channels gives the default six-channel layout. A count of 0 accepts any layout that
        // parses.
        if (a->layout.empty() ||
            av_channel_layout_from_string(&p->ch_layout, a->layout.c_str()) < 0 ||
            (a->channels > 0 && p->ch_layout.nb_channels != a->channels)) {
            av_channel_layout_uninit(&p->ch_layout);
            av_channel_layout_default(&p->ch_layout, a->channels);
        }
        setExtradata(p, a->setup);
        p->format = a->sampleFormat.empty() ? AV_SAMPLE_FMT_NONE
                                            : av_get_sample_fmt(a->sampleFormat.c_str());
        // Stored as the raw sample size, which traitsOf reads first, so a positive bitsPerSample
        // comes back unchanged.
        p->bits_per_raw_sample = a->bitsPerSample;
        f.audio = std::move(facts);
    }
    FileFacts file;
    file.video = video;
    file.audio = audio;
    file.seconds = seconds;
    file.streams = std::move(made);
    return file;
}

// Every call opens and reads the file again.
FileFactsRead readFileFacts(const std::string& path) { return probeUncached(path); }

StreamSpans scanStreamSpans(const std::string& path) {
    StreamSpans spans;
    const InputContextPtr fmt = openForReading(path, &spans.problem);
    if (!fmt) return spans;
    const StreamChoice streams = chooseStreams(fmt.get());
    AVStream* video = streams.video;
    AVStream* audio = streams.audio;
    PacketPtr pkt = makePacket();
    // An allocation failure is reported as OutOfMemory instead of reading.
    if (!pkt) {
        spans.problem = ReadProblem::OutOfMemory;
        return spans;
    }
    for (;;) {
        const int err = av_read_frame(fmt.get(), pkt.get());
        // The end of the file ends the scan normally. Any other error returns what was read so far
        // with CannotReadToEnd.
        if (err == AVERROR_EOF) break;
        if (err < 0) {
            spans.problem = ReadProblem::CannotReadToEnd;
            return spans;
        }
        // Packets of streams other than the two chosen ones are only released.
        StreamSpan* span = nullptr;
        AVStream* st = nullptr;
        if (video && pkt->stream_index == video->index) {
            span = &spans.video;
            st = video;
        } else if (audio && pkt->stream_index == audio->index) {
            span = &spans.audio;
            st = audio;
        }
        // The presentation time is used when set and the decoding time otherwise; a packet with
        // neither is skipped.
        const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        if (span && ts != AV_NOPTS_VALUE) {
            const double tb = av_q2d(st->time_base);
            // A video packet without a duration counts as one frame at the average rate:
            // 30000/1001 fps gives about 0.0334 seconds. An audio packet without one counts as 0
            // seconds long.
            double duration = pkt->duration > 0 ? pkt->duration * tb : 0;
            if (duration <= 0 && st == video && st->avg_frame_rate.num > 0)
                duration = 1.0 / av_q2d(st->avg_frame_rate);
            const double start = ts * tb;
            // The first packet sets both ends; after it the span keeps the earliest start and the
            // latest start plus duration, so packets out of order still give the right span.
            if (!span->present || start < span->start) span->start = start;
            if (!span->present || start + duration > span->end) span->end = start + duration;
            // Holds the last positive packet duration read.
            if (duration > 0) span->frameSeconds = duration;
            span->present = true;
        }
        // Each packet is released before av_read_frame fills it again.
        av_packet_unref(pkt.get());
    }
    return spans;
}

std::optional<CutOff> findCutOff(const std::string& path) {
    AVFormatContext* raw = nullptr;
    // The header alone: no stream information is read.
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return std::nullopt;
    const InputContextPtr fmt(raw);
    // cutOffAt gives the byte count the header or index needs, or nothing when it finds the file
    // whole or cannot tell.
    const std::optional<int64_t> needed = cutOffAt(fmt.get());
    if (!needed) return std::nullopt;
    // Matroska's segment size and AVI's RIFF chunk sizes are in the header; MP4's sample
    // positions in its index.
    const char* name = fmt->iformat->name;
    // holds is the file's size as avio_size reports it. header is true for any format whose name
    // contains "matroska" (such as "matroska,webm") and for "avi"; any other format counts as
    // index-based.
    return CutOff{avio_size(fmt->pb), *needed,
                  std::strstr(name, "matroska") != nullptr || std::strcmp(name, "avi") == 0};
}
