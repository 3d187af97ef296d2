/*
 * Decides which tracks beyond the chosen picture and sound survive a join into an output
 * container, and what each part gives them. describeTracks turns a file's streams into TrackFacts.
 * planTracks lines up the k-th track of each kind across the parts, asks containerHoldsTrack about
 * the container, and uses trackMismatch and soundEncodingObstacle to judge each part, recording
 * per-part notes and left-out tracks. fileTimecode supplies the timecode planTracks may keep, and
 * tracksText turns the finished plan into a short listing.
 */
#include "media/track_plan.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace {

// Deep copy of the codec parameters; a failed allocation or copy is thrown as std::bad_alloc, so
// callers never receive a null pointer.
CodecParametersPtr copyOf(const AVCodecParameters* from) {
    CodecParametersPtr p(avcodec_parameters_alloc());
    if (!p || avcodec_parameters_copy(p.get(), from) < 0) throw std::bad_alloc();
    return p;
}

// Empty for a missing key or a missing value, so callers test empty() rather than null.
std::string tag(const AVDictionary* metadata, const char* key) {
    const AVDictionaryEntry* e = av_dict_get(metadata, key, nullptr, 0);
    return e && e->value ? e->value : "";
}

// Reads the tag low byte first, the order MKTAG packs it, so MKTAG('g','p','m','d') gives "gpmd";
// bytes outside printable ASCII show as '.'.
std::string fourcc(uint32_t tag) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((tag >> (8 * i)) & 0xff);
        s += c >= 32 && c < 127 ? c : '.';
    }
    return s;
}

// Sound with no rate, no channels or no codec cannot become a track, and describeTracks skips it.
bool usableAudio(const AVCodecParameters* p) {
    return p->sample_rate > 0 && p->ch_layout.nb_channels > 0 && p->codec_id != AV_CODEC_ID_NONE;
}

// The three families named here get short names; every other format takes containerTitle's.
std::string containerName(const AVOutputFormat* format) {
    const std::string name = format->name;
    if (name == "matroska" || name == "webm") return "Matroska";
    if (name == "mp4") return "MP4";
    if (name == "mov") return "MOV";
    return containerTitle(format);
}

bool isIsoFile(const AVOutputFormat* format) {
    const std::string name = format->name;
    return name == "mp4" || name == "mov" || name == "ipod" || name == "3gp";
}

bool isMatroska(const AVOutputFormat* format) {
    const std::string name = format->name;
    return name == "matroska" || name == "webm";
}

// Whether a part's track goes into one track with the reference's, packet for packet.
std::optional<std::string> trackMismatch(const TrackFacts& ref, const TrackFacts& in) {
    // Sound is judged by audioMismatch on fresh copies of both parameter sets, wrapped as
    // AudioFacts. The other kinds are compared here, and a returned reason means the part's track
    // cannot share the reference's.
    if (ref.kind == TrackKind::Audio) {
        const AudioFacts r{copyOf(ref.par.get())};
        const AudioFacts p{copyOf(in.par.get())};
        return audioMismatch(r, p);
    }
    if (in.par->codec_id != ref.par->codec_id)
        return trackTitle(in) + " differ from " + trackTitle(ref);
    // Data tracks with the same codec id can still be different sample entries, which their codec
    // tags tell apart.
    if (ref.kind == TrackKind::Data && in.par->codec_tag != ref.par->codec_tag)
        return "its data track differs from the first part's";
    // Picture subtitles (VobSub) carry their palette and size in the stream header.
    if (ref.kind == TrackKind::Subtitle && ref.par->codec_id == AV_CODEC_ID_DVD_SUBTITLE &&
        (in.par->extradata_size != ref.par->extradata_size ||
         (in.par->extradata_size > 0 &&
          std::memcmp(in.par->extradata, ref.par->extradata, ref.par->extradata_size) != 0)))
        return "its VobSub palette differs from the first part's";
    return std::nullopt;
}

// Names a planned track in per-part notes, e.g. "sound track 2". planTracks only calls it for
// Audio, Subtitle and Data, because covers skip the notes.
std::string ordinal(TrackKind kind, int number) {
    switch (kind) {
        case TrackKind::Audio:
            return "sound track " + std::to_string(number);
        case TrackKind::Subtitle:
            return "subtitle track " + std::to_string(number);
        default:
            return "data track " + std::to_string(number);
    }
}

}  // namespace

// Null when no encoder for the codec is built in; soundEncodingObstacle turns that into a reason.
const AVCodec* soundEncoderFor(AVCodecID id) {
    // FFmpeg's own AAC encoder writes plain AAC-LC frames.
    if (id == AV_CODEC_ID_AAC) return avcodec_find_encoder_by_name("aac");
    // Opus packets carry their own configuration; FFmpeg's own encoder is experimental.
    if (id == AV_CODEC_ID_OPUS) return avcodec_find_encoder_by_name("libopus");
    return avcodec_find_encoder(id);
}

std::optional<std::string> soundEncodingObstacle(const AVCodecParameters* ref) {
    // Codecs whose frames an encoder can write to fit a copied stream. Other codecs pass only when
    // av_get_bits_per_sample reports a fixed sample width, as PCM codecs do.
    static const std::set<AVCodecID> frameCodecs = {
        AV_CODEC_ID_AAC,  AV_CODEC_ID_MP3,  AV_CODEC_ID_MP2, AV_CODEC_ID_AC3,
        AV_CODEC_ID_EAC3, AV_CODEC_ID_OPUS, AV_CODEC_ID_FLAC};
    const AVCodecID id = ref->codec_id;
    const std::string name = avcodec_get_name(id);
    if (!frameCodecs.contains(id) && av_get_bits_per_sample(id) <= 0)
        return "sound cannot be encoded to fit a copied " + name + " stream";
    if (id == AV_CODEC_ID_AAC && ref->profile != FF_PROFILE_UNKNOWN &&
        ref->profile != FF_PROFILE_AAC_LOW)
        return "sound can only be encoded as AAC-LC, not as the stream's profile";
    if (!soundEncoderFor(id)) return "no " + name + " encoder here";
    // Beyond two channels Opus needs the stream's own channel mapping, which the encoder's
    // packets may not follow.
    if (id == AV_CODEC_ID_OPUS && ref->ch_layout.nb_channels > 2)
        return "sound can only be encoded for mono or stereo Opus";
    return std::nullopt;
}

// Titles for notes and listings. Video reads "second picture track" because describeTracks never
// lists the chosen picture.
std::string trackTitle(const TrackFacts& t) {
    const AVCodecID id = t.par->codec_id;
    switch (t.kind) {
        case TrackKind::Audio:
            return codecTitle(id) + " sound track";
        case TrackKind::Subtitle:
            switch (id) {
                case AV_CODEC_ID_SUBRIP:
                case AV_CODEC_ID_TEXT:
                    return "SRT subtitles";
                case AV_CODEC_ID_ASS:
                case AV_CODEC_ID_SSA:
                    return "ASS subtitles";
                case AV_CODEC_ID_MOV_TEXT:
                    return "timed-text subtitles";
                case AV_CODEC_ID_HDMV_PGS_SUBTITLE:
                    return "PGS subtitles";
                case AV_CODEC_ID_DVB_SUBTITLE:
                    return "DVB subtitles";
                case AV_CODEC_ID_DVD_SUBTITLE:
                    return "VobSub subtitles";
                case AV_CODEC_ID_WEBVTT:
                    return "WebVTT subtitles";
                default:
                    return std::string(avcodec_get_name(id)) + " subtitles";
            }
        case TrackKind::Data:
            if (t.par->codec_tag == MKTAG('g', 'p', 'm', 'd')) return "telemetry";
            if (t.par->codec_tag) return "data track (" + fourcc(t.par->codec_tag) + ")";
            return "data track";
        case TrackKind::Timecode:
            return "timecode";
        case TrackKind::Cover:
            return "cover art";
        case TrackKind::Video:
            return "second picture track";
    }
    return "track";
}

// Lists every stream except the chosen picture and sound, in file order, with index set to the
// stream's number. Streams that cannot become a track (unusable sound, unknown subtitles, other
// media types) are dropped here, not refused later.
std::vector<TrackFacts> describeTracks(const AVFormatContext* fmt, StreamChoice primary) {
    std::vector<TrackFacts> tracks;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream* s = fmt->streams[i];
        if (s == primary.video || s == primary.audio) continue;
        const AVCodecParameters* p = s->codecpar;
        TrackFacts t;
        switch (p->codec_type) {
            case AVMEDIA_TYPE_AUDIO:
                if (!usableAudio(p)) continue;
                t.kind = TrackKind::Audio;
                break;
            case AVMEDIA_TYPE_SUBTITLE:
                if (p->codec_id == AV_CODEC_ID_NONE) continue;
                t.kind = TrackKind::Subtitle;
                break;
            case AVMEDIA_TYPE_VIDEO:
                t.kind = (s->disposition & AV_DISPOSITION_ATTACHED_PIC) ? TrackKind::Cover
                                                                        : TrackKind::Video;
                // The chapter track of a QuickTime file is the file's chapters, kept as such.
                if (t.kind == TrackKind::Video && p->width <= 0) continue;
                break;
            case AVMEDIA_TYPE_DATA:
                // A QuickTime text track read as data is the file's chapter list, which the
                // join keeps as chapters.
                if (p->codec_tag == MKTAG('t', 'e', 'x', 't') || s->discard == AVDISCARD_ALL)
                    continue;
                // A tmcd data track becomes a Timecode track carrying its stream's timecode tag,
                // which is empty when the tag is missing.
                if (p->codec_tag == MKTAG('t', 'm', 'c', 'd')) {
                    t.kind = TrackKind::Timecode;
                    t.timecode = tag(s->metadata, "timecode");
                } else {
                    t.kind = TrackKind::Data;
                }
                break;
            default:
                continue;
        }
        t.index = static_cast<int>(i);
        t.par = copyOf(p);
        t.language = tag(s->metadata, "language");
        // "und" is cleared so undetermined and missing languages read alike; tracksText shows
        // either as "?".
        if (t.language == "und") t.language.clear();
        t.title = tag(s->metadata, "title");
        t.disposition = s->disposition;
        tracks.push_back(std::move(t));
    }
    return tracks;
}

// Returns the first timecode found: the chosen picture's, then any stream's in file order, then
// the container's. Empty when there is none.
std::string fileTimecode(const AVFormatContext* fmt, StreamChoice primary) {
    if (primary.video) {
        const std::string tc = tag(primary.video->metadata, "timecode");
        if (!tc.empty()) return tc;
    }
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const std::string tc = tag(fmt->streams[i]->metadata, "timecode");
        if (!tc.empty()) return tc;
    }
    return tag(fmt->metadata, "timecode");
}

// Whether the output format can hold a track of this kind and codec. The Timecode case reads no
// codec parameters, so planTracks can ask with a bare TrackFacts.
bool containerHoldsTrack(const AVOutputFormat* format, const TrackFacts& track) {
    switch (track.kind) {
        case TrackKind::Audio:
            return containerHolds(format, track.par->codec_id);
        case TrackKind::Subtitle:
            // WebM takes only WebVTT. Other Matroska takes every subtitle codec except mov_text,
            // the one subtitle codec the QuickTime-style files take.
            if (std::string(format->name) == "webm")
                return track.par->codec_id == AV_CODEC_ID_WEBVTT;
            if (isMatroska(format)) return track.par->codec_id != AV_CODEC_ID_MOV_TEXT;
            if (isIsoFile(format)) return track.par->codec_id == AV_CODEC_ID_MOV_TEXT;
            return false;
        // When the format has a tag table, it must map the track's tag back to the same codec id;
        // otherwise the track is refused.
        case TrackKind::Data:
            // Matroska takes no data tracks; the QuickTime-style files take the sample entries
            // they know (telemetry's gpmd among them).
            return isIsoFile(format) && track.par->codec_tag != 0 &&
                   track.par->codec_id != AV_CODEC_ID_NONE &&
                   (!format->codec_tag ||
                    av_codec_get_id(format->codec_tag, track.par->codec_tag) ==
                        track.par->codec_id);
        case TrackKind::Cover:
            return isIsoFile(format) && (track.par->codec_id == AV_CODEC_ID_MJPEG ||
                                         track.par->codec_id == AV_CODEC_ID_PNG);
        case TrackKind::Timecode:
            return isIsoFile(format) || isMatroska(format);
        case TrackKind::Video:
            return false;
    }
    return false;
}

// parts holds one track list per part, null for a part without facts. Such a part gets no notes,
// and its source stays -1 in every planned track. Timecode comes from firstTimecode rather than
// from the lists, and Video is only reported as left out.
TrackPlan planTracks(const std::vector<const std::vector<TrackFacts>*>& parts,
                     const AVOutputFormat* format, const std::string& firstTimecode) {
    TrackPlan plan;
    plan.partNotes.resize(parts.size());
    const std::string container = containerName(format);
    // Drops repeated reasons, so several parts with the same unsupported track give one line.
    const auto leaveOut = [&](const std::string& text) {
        if (std::find(plan.leftOut.begin(), plan.leftOut.end(), text) == plan.leftOut.end())
            plan.leftOut.push_back(text);
    };

    // Per kind, the tracks each part has of it, in its file's order.
    const TrackKind kinds[] = {TrackKind::Audio, TrackKind::Subtitle, TrackKind::Data,
                               TrackKind::Cover};
    for (const TrackKind kind : kinds) {
        std::vector<std::vector<const TrackFacts*>> ofKind(parts.size());
        size_t most = 0;
        for (size_t p = 0; p < parts.size(); ++p) {
            if (!parts[p]) continue;
            for (const TrackFacts& t : *parts[p])
                if (t.kind == kind) ofKind[p].push_back(&t);
            most = std::max(most, ofKind[p].size());
        }
        // A file has one cover; the first part's is the joined file's.
        if (kind == TrackKind::Cover) most = std::min<size_t>(most, 1);
        // Example: extra sound tracks counted 1, 2 and 0 across three parts give most 2. Slot 0
        // takes part 0's track as its reference and slot 1 takes part 1's; each part lacking a
        // slot gets a silence note.
        for (size_t k = 0; k < most; ++k) {
            // refPart is the first part that has a k-th track of this kind; one always exists
            // because k < most.
            int refPart = -1;
            for (size_t p = 0; p < parts.size() && refPart < 0; ++p)
                if (k < ofKind[p].size()) refPart = static_cast<int>(p);
            const TrackFacts& ref = *ofKind[refPart][k];
            // When the container cannot hold the reference, the slot is dropped for every part.
            if (!containerHoldsTrack(format, ref)) {
                leaveOut(trackTitle(ref) + " cannot go into " + container + ": left out");
                continue;
            }
            PlannedTrack track;
            track.kind = kind;
            // Sound numbers start at 2 because the chosen sound is track 1; the other kinds start
            // at 1.
            track.number = static_cast<int>(k) + (kind == TrackKind::Audio ? 2 : 1);
            track.refPart = refPart;
            track.language = ref.language;
            track.title = trackTitle(ref);
            track.source.assign(parts.size(), -1);
            track.convert.assign(parts.size(), false);
            for (size_t p = 0; p < parts.size(); ++p) {
                // The cover comes only from its reference part; other parts' covers are ignored
                // without a note.
                if (kind == TrackKind::Cover) {
                    if (static_cast<int>(p) == refPart) track.source[p] = ref.index;
                    continue;
                }
                const std::string name = ordinal(kind, track.number);
                const std::string fill = kind == TrackKind::Audio ? "silence" : "nothing";
                if (!parts[p]) continue;
                if (k >= ofKind[p].size()) {
                    plan.partNotes[p].push_back("no " + name + ": " + fill + " there");
                    continue;
                }
                const auto why = trackMismatch(ref, *ofKind[p][k]);
                // Sound that does not match is converted into the track's format, as an odd
                // row's is; other tracks cannot be.
                const bool convert =
                    why && kind == TrackKind::Audio && !soundEncodingObstacle(ref.par.get());
                if (why && !convert) {
                    plan.partNotes[p].push_back(name + " left out (" + *why + "): " + fill +
                                                " there");
                    continue;
                }
                if (convert) plan.partNotes[p].push_back(name + " converted: " + *why);
                track.source[p] = ofKind[p][k]->index;
                track.convert[p] = convert;
            }
            plan.tracks.push_back(std::move(track));
        }
    }
    // Another picture track has no place beside the one joined picture.
    for (const auto* tracks : parts) {
        if (!tracks) continue;
        for (const TrackFacts& t : *tracks)
            if (t.kind == TrackKind::Video) leaveOut("a second picture track: left out");
    }
    if (!firstTimecode.empty()) {
        TrackFacts tc;
        tc.kind = TrackKind::Timecode;
        if (containerHoldsTrack(format, tc))
            plan.timecode = firstTimecode;
        else
            leaveOut("the timecode cannot go into " + container + ": left out");
    }
    return plan;
}

// Builds a one-line listing such as "picture, 3 sound tracks (en, de, ?), 2 subtitles (en, fr),
// telemetry". The chosen sound is counted with the planned sound tracks, and subtitles of every
// codec are grouped under one word. Other titles are grouped in first-seen order, and the timecode
// comes last.
std::string tracksText(const TrackPlan& plan, bool picture, bool sound,
                       const std::string& soundLanguage) {
    std::vector<std::string> items;
    if (picture) items.push_back("picture");
    // Sound tracks are told together, with their languages where any is known.
    std::vector<std::string> soundLanguages;
    int sounds = sound ? 1 : 0;
    if (sound) soundLanguages.push_back(soundLanguage);
    std::map<std::string, std::vector<std::string>> others;  // title -> languages
    std::vector<std::string> otherOrder;
    for (const PlannedTrack& t : plan.tracks) {
        if (t.kind == TrackKind::Audio) {
            ++sounds;
            soundLanguages.push_back(t.language);
            continue;
        }
        const std::string title =
            t.kind == TrackKind::Subtitle ? std::string("subtitles") : t.title;
        if (!others.contains(title)) otherOrder.push_back(title);
        others[title].push_back(t.language);
    }
    // Languages appear in parentheses only when at least one is known, with unknown ones as "?":
    // {"en", ""} gives " (en, ?)" and {"", ""} gives nothing.
    const auto languages = [](const std::vector<std::string>& langs) {
        std::string s;
        if (std::all_of(langs.begin(), langs.end(), [](const auto& l) { return l.empty(); }))
            return s;
        for (const std::string& l : langs) s += (s.empty() ? "" : ", ") + (l.empty() ? "?" : l);
        return " (" + s + ")";
    };
    if (sounds == 1) items.push_back("sound" + languages(soundLanguages));
    if (sounds > 1)
        items.push_back(std::to_string(sounds) + " sound tracks" + languages(soundLanguages));
    for (const std::string& title : otherOrder) {
        const auto& langs = others[title];
        // A count appears only for more than one track: one telemetry track shows as "telemetry",
        // two as "2 telemetry".
        const std::string count = langs.size() > 1 ? std::to_string(langs.size()) + " " : "";
        items.push_back(count + title + languages(langs));
    }
    if (!plan.timecode.empty()) items.push_back("timecode " + plan.timecode);
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}
