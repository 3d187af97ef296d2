#include "copy_output.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "transcode_error.h"

namespace {

// A fourcc the input had, kept when the output container knows it for the same codec (AVI's
// XVID/DIVX, MP4's avc1/hvc1); otherwise the muxer picks its own.
uint32_t keptTag(const AVOutputFormat* format, const AVCodecParameters* par) {
    const std::string name = format->name;
    if (!par->codec_tag || !format->codec_tag) return 0;
    if (name != "avi" && name != "mp4" && name != "mov") return 0;
    return av_codec_get_id(format->codec_tag, par->codec_tag) == par->codec_id ? par->codec_tag : 0;
}

// FLAC's stream information block within the stream header; null for other codecs.
uint8_t* flacStreamInfo(const AVCodecParameters* p) {
    if (p->codec_id != AV_CODEC_ID_FLAC || !p->extradata || p->extradata_size < 34) return nullptr;
    uint8_t* si = p->extradata;
    if (p->extradata_size >= 42 && std::memcmp(si, "fLaC", 4) == 0) si += 8;
    return si;
}

}  // namespace

AVStream* addCopiedVideo(AVFormatContext* fmt, const VideoFacts& ref, bool inBandSets) {
    const AVOutputFormat* format = fmt->oformat;
    AVStream* st = avformat_new_stream(fmt, nullptr);
    if (!st || avcodec_parameters_copy(st->codecpar, ref.par.get()) < 0)
        throw TranscodeError("out of memory");
    AVCodecParameters* p = st->codecpar;
    p->codec_tag = keptTag(format, ref.par.get());
    const std::string name = format->name;
    const bool isoFile = parameterSetSwitch(format) == ParameterSetSwitch::InBandSampleEntry;
    if (inBandSets) {
        // Annex B in the stream header too: the ISO muxers then write length-prefixed
        // packets and build avcC/hvcC from it.
        if (!ref.parameterSets.empty()) {
            const std::string sets = annexB(ref.parameterSets);
            av_freep(&p->extradata);
            p->extradata =
                static_cast<uint8_t*>(av_mallocz(sets.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!p->extradata) throw TranscodeError("out of memory");
            std::memcpy(p->extradata, sets.data(), sets.size());
            p->extradata_size = static_cast<int>(sets.size());
        }
        if (isoFile)
            p->codec_tag = p->codec_id == AV_CODEC_ID_H264 ? MKTAG('a', 'v', 'c', '3')
                                                           : MKTAG('h', 'e', 'v', '1');
    } else if (isoFile && p->codec_id == AV_CODEC_ID_HEVC) {
        // One set, all in the sample entry: the form every player takes.
        p->codec_tag = MKTAG('h', 'v', 'c', '1');
    }
    st->time_base = name == "avi" ? av_inv_q(ref.frameRate) : ref.timeBase;
    st->avg_frame_rate = ref.frameRate;
    st->r_frame_rate = ref.frameRate;
    st->sample_aspect_ratio = ref.sampleAspect;
    p->sample_aspect_ratio = ref.sampleAspect;
    if (!ref.displayMatrix.empty()) {
        uint8_t* m =
            av_stream_new_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, ref.displayMatrix.size());
        if (m) std::memcpy(m, ref.displayMatrix.data(), ref.displayMatrix.size());
    }
    return st;
}

AVStream* addCopiedStream(AVFormatContext* fmt, const AVCodecParameters* ref) {
    AVStream* st = avformat_new_stream(fmt, nullptr);
    if (!st || avcodec_parameters_copy(st->codecpar, ref) < 0)
        throw TranscodeError("out of memory");
    st->codecpar->codec_tag = keptTag(fmt->oformat, ref);
    return st;
}

void neutralFlacHeader(AVCodecParameters* p, const std::vector<InputFacts>& inputs) {
    uint8_t* si = flacStreamInfo(p);
    if (!si) return;
    // The block limits take in every part's, so no part's frames exceed them.
    int minBlock = (si[0] << 8) | si[1];
    int maxBlock = (si[2] << 8) | si[3];
    for (const InputFacts& f : inputs) {
        const uint8_t* other = f.audio ? flacStreamInfo(f.audio->par.get()) : nullptr;
        if (!other) continue;
        minBlock = std::min(minBlock, (other[0] << 8) | other[1]);
        maxBlock = std::max(maxBlock, (other[2] << 8) | other[3]);
    }
    si[0] = static_cast<uint8_t>(minBlock >> 8);
    si[1] = static_cast<uint8_t>(minBlock);
    si[2] = static_cast<uint8_t>(maxBlock >> 8);
    si[3] = static_cast<uint8_t>(maxBlock);
    std::memset(si + 4, 0, 6);    // minimum and maximum frame size
    si[13] &= 0xF0;               // total samples, top four bits
    std::memset(si + 14, 0, 4);   // total samples, the rest
    std::memset(si + 18, 0, 16);  // MD5 of the decoded audio
}

void addAacConfig(AVCodecParameters* p, const AVCodecParameters* ref) {
    if (p->codec_id != AV_CODEC_ID_AAC || p->extradata_size != 0) return;
    const std::string config = aacConfigFor(ref);
    if (config.empty()) return;
    p->extradata = static_cast<uint8_t*>(av_mallocz(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!p->extradata) throw TranscodeError("out of memory");
    std::memcpy(p->extradata, config.data(), config.size());
    p->extradata_size = static_cast<int>(config.size());
}

void copyTrackTags(AVStream* to, const AVStream* from) {
    for (const char* key : {"language", "title", "handler_name"})
        if (const AVDictionaryEntry* e = av_dict_get(from->metadata, key, nullptr, 0))
            av_dict_set(&to->metadata, key, e->value, 0);
    to->disposition =
        from->disposition &
        (AV_DISPOSITION_DEFAULT | AV_DISPOSITION_FORCED | AV_DISPOSITION_HEARING_IMPAIRED |
         AV_DISPOSITION_VISUAL_IMPAIRED | AV_DISPOSITION_COMMENT | AV_DISPOSITION_ATTACHED_PIC);
}
