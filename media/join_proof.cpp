#include "media/join_proof.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "media/audio_framing.h"
#include "media/av_handles.h"
#include "media/bitstream.h"
#include "media/media_file.h"
#include "media/packet_log.h"
#include "media/stream_compat.h"
#include "media/stream_facts.h"

namespace {

using K = ProofProblemKind;
// A step of the proof: nothing, or what is wrong.
using Step = std::optional<ProofProblem>;

ProofProblem problem(K kind, ProofStream stream = ProofStream::None, int part = -1,
                     double time = 0) {
    ProofProblem p;
    p.kind = kind;
    p.stream = stream;
    p.part = part;
    p.time = time;
    return p;
}

// Matroska keeps whole milliseconds: a join may be off by a tick on either side.
constexpr double kRounding = 0.0015;
// How far ahead of a differing packet the log is searched for it: a few packets missing are told
// as missing, anything else as changed.
constexpr size_t kLookAhead = 256;
constexpr int kNoPart = std::numeric_limits<int>::min();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// One packet the joiner wrote into a stream, in the order written.
struct Written {
    int part = 0;
    uint64_t digest = 0;
};

// A packet the joiner left out between two it wrote of the same part.
struct MiddleDrop {
    size_t before = 0;  // the written packet that follows it
    int part = 0;
    int64_t seq = 0;
};

struct LoggedStream {
    std::vector<Written> written;
    std::optional<MiddleDrop> drop;  // the first one
};

CodecContextPtr openDecoder(const AVStream* s) {
    const AVCodec* codec = avcodec_find_decoder(s->codecpar->codec_id);
    if (!codec) return nullptr;
    CodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), s->codecpar) < 0) return nullptr;
    // A decoder that conceals damage would hide exactly what the proof looks for.
    ctx->err_recognition = AV_EF_EXPLODE;
    ctx->thread_count = 0;
    ctx->pkt_timebase = s->time_base;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return nullptr;
    return ctx;
}

class Proof {
public:
    Proof(const ProofRequest& request, const std::atomic<bool>& cancel)
        : request_(request), cancel_(cancel) {}

    ProofOutcome run();

private:
    // One stream of the joined file as it is read.
    struct Track {
        AVStream* stream = nullptr;
        bool video = true;
        int nalLengthSize = 0;
        LoggedStream* logged = nullptr;  // null without a log
        double nominalFrame = 0.04;
        size_t count = 0;  // packets read
        int64_t lastDts = AV_NOPTS_VALUE;
        double lastTime = 0;
        double first = kInfinity;  // presentation span read so far
        double end = -kInfinity;
        double frame = 0;  // length of the latest packet
        // The current run of packets of one part.
        int part = kNoPart;
        int runs = 0;
        double runStart = 0;                            // its earliest presentation
        double endBefore = 0;                           // where the stream had reached before it
        double frameBefore = 0;                         // and the frame length there
        std::vector<std::optional<double>> partStarts;  // per part, where its presentation starts
        // Per part, where silence the joiner put right before the part's own sound starts: a part
        // whose sound starts late in its file has its start filled so.
        std::vector<std::optional<double>> silenceBefore;
        std::optional<double> silenceRun;  // the start of the silence run just ended
        // Sound: each packet's length in decoded samples, by the codec's framing.
        std::unique_ptr<AudioFraming> framing;
        // Decoding around the joins.
        CodecContextPtr decoder;
        bool decoding = false;
        int windowPart = 0;
        double decodeFrom = 0;   // pictures: decode time of the window's first packet
        double decodeUntil = 0;  // sound
        double latestShown = 0;  // pictures: the latest presentation sent in the window
        int frames = 0;
        std::deque<std::pair<double, PacketPtr>> recent;  // sound just before, with times

        ProofStream what() const { return video ? ProofStream::Picture : ProofStream::Sound; }
        double frameLength() const { return frame > 0 ? frame : nominalFrame; }
    };

    // Another track the joiner copied (a further sound track, subtitles, telemetry): its
    // packets are compared with the log, in order; nothing of it is decoded.
    struct OtherTrack {
        AVStream* stream = nullptr;
        const LoggedStream* logged = nullptr;
        size_t count = 0;
        int64_t lastDts = AV_NOPTS_VALUE;
        double end = 0;
        ProofStream what = ProofStream::DataTrack;
        int number = 0;  // among the tracks of its kind
    };

    ProofOutcome failed(const ProofProblem& problem) const { return {problem, result_}; }
    Step onOtherPacket(OtherTrack& t, const AVPacket* pkt);
    static ProofProblem outOfMemory() { return problem(K::OutOfMemory); }
    static ProofProblem other(K kind, const OtherTrack& t, int part, double time);
    static ProofProblem placed(ProofProblem p, const Track& t);
    Step readLog();
    Step placeJoinsByLength();
    Step openTracks();
    Step onPacket(Track& t, AVPacket* pkt);
    static double packetLength(Track& t, const AVPacket* pkt);
    Step differs(Track& t, size_t index, uint64_t digest, double time);
    void beginRun(Track& t, int part, double time);
    Step endRun(Track& t);
    Step decode(Track& t, AVPacket* pkt, double time, double decodeTime, bool newRun, bool hidden);
    Step send(Track& t, const AVPacket* pkt);
    Step receive(Track& t);
    Step closeWindow(Track& t);
    Step finish();
    int partByTime(const Track& t, double time, bool key) const;

    const ProofRequest& request_;
    const std::atomic<bool>& cancel_;
    ProofMeasures result_;
    LoggedStream logged_[2];
    std::map<int, LoggedStream> loggedTracks_;  // by the track's stream index
    std::map<int, OtherTrack> others_;          // the same
    bool logRead_ = false;
    std::vector<double> starts_;  // without a log: where each part starts, from the parts' lengths
    bool partsHaveAudio_ = false;
    InputContextPtr fmt_;
    double origin_ = 0;
    Track video_;
    Track audio_;
    FramePtr frame_{av_frame_alloc()};
};

ProofProblem Proof::other(K kind, const OtherTrack& t, int part, double time) {
    ProofProblem p = problem(kind, t.what, part, time);
    p.number = t.number;
    return p;
}

// A time in the joined file, and within the part when it is known.
ProofProblem Proof::placed(ProofProblem p, const Track& t) {
    if (p.part < 0) return p;
    p.where = t.part != p.part ? ProofWhere::PartStart : ProofWhere::IntoPart;
    p.intoPart = p.time - t.runStart;
    return p;
}

Step Proof::readLog() {
    const PacketLog log = readPacketLog(request_.packetLog);
    if (log.problem != PacketLog::Problem::None) {
        ProofProblem p = problem(K::LogUnreadable);
        p.detail =
            log.problem == PacketLog::Problem::Missing
                ? "the packet log \"" + request_.packetLog + "\" is missing or not one"
                : "line " + std::to_string(log.damagedLine) + " of the packet log is damaged";
        return p;
    }
    struct PartState {
        int64_t next = 0;
        bool wrote = false;
        std::optional<int64_t> droppedAfterWritten;
    };
    const int parts = static_cast<int>(request_.parts.size());
    std::vector<PartState> states[2] = {std::vector<PartState>(parts),
                                        std::vector<PartState>(parts)};
    std::map<int, std::vector<PartState>> trackStates;
    for (const LoggedPacket& p : log.packets) {
        const int s = p.stream == 'v' ? 0 : 1;
        const bool other = p.stream == 't';
        LoggedStream& stream = other ? loggedTracks_[p.track] : logged_[s];
        if (p.part >= parts) {
            ProofProblem unknown = problem(K::LogNamesUnknownPart, ProofStream::None, p.part);
            unknown.count = parts;
            return unknown;
        }
        if (p.part < 0) {
            if (p.written) stream.written.push_back({p.part, p.digest});
            continue;
        }
        if (other && !trackStates.contains(p.track)) trackStates[p.track].resize(parts);
        PartState& state = other ? trackStates[p.track][p.part] : states[s][p.part];
        if (p.seq != state.next) {
            ProofProblem skips = problem(K::LogSkipsPackets,
                                         other    ? ProofStream::LoggedTrack
                                         : s == 0 ? ProofStream::Picture
                                                  : ProofStream::Sound,
                                         p.part);
            skips.number = p.track;
            return skips;
        }
        ++state.next;
        if (!p.written) {
            if (state.wrote && !state.droppedAfterWritten) state.droppedAfterWritten = p.seq;
            continue;
        }
        if (state.droppedAfterWritten && !stream.drop)
            stream.drop = MiddleDrop{stream.written.size(), p.part, *state.droppedAfterWritten};
        state.wrote = true;
        stream.written.push_back({p.part, p.digest});
    }
    for (int k = 0; k < parts; ++k) {
        if (states[0][k].next == 0 && states[1][k].next == 0)
            return problem(K::LogHasNothingOfPart, ProofStream::None, k);
        for (int s = 0; s < 2; ++s)
            if (states[s][k].next > 0 && !states[s][k].wrote)
                return problem(K::NoneWritten, s == 0 ? ProofStream::Picture : ProofStream::Sound,
                               k);
    }
    return {};
}

Step Proof::placeJoinsByLength() {
    double total = 0;
    for (size_t k = 0; k < request_.parts.size(); ++k) {
        if (cancel_) return {};
        const StreamSpans spans = scanStreamSpans(request_.parts[k]);
        if (spans.problem != ReadProblem::None)
            return problem(K::PartUnreadable, ProofStream::None, static_cast<int>(k));
        starts_.push_back(total);
        total += spans.video.present ? spans.video.length() : spans.audio.length();
        partsHaveAudio_ |= spans.audio.present;
    }
    return {};
}

Step Proof::openTracks() {
    ReadProblem unread = ReadProblem::None;
    fmt_ = openForReading(request_.joined, &unread);
    if (!fmt_) return problem(unread == ReadProblem::CannotOpen ? K::CannotOpen : K::CannotRead);
    const StreamChoice streams = chooseStreams(fmt_.get());
    AVStream* const video = streams.video;
    AVStream* const audio = streams.audio;
    if (logRead_) {
        for (const auto& [stream, s] : {std::pair{video, 0}, {audio, 1}})
            if (!stream && !logged_[s].written.empty()) {
                ProofProblem missing =
                    problem(K::StreamMissing, s == 0 ? ProofStream::Picture : ProofStream::Sound);
                missing.count = static_cast<int64_t>(logged_[s].written.size());
                return missing;
            }
    } else {
        if (!video) return problem(K::NoPicture);
        if (partsHaveAudio_ && !audio) return problem(K::NoSound);
    }
    const int64_t start = video && video->start_time != AV_NOPTS_VALUE
                              ? av_rescale_q(video->start_time, video->time_base, AV_TIME_BASE_Q)
                              : fmt_->start_time;
    origin_ = start != AV_NOPTS_VALUE ? start / static_cast<double>(AV_TIME_BASE) : 0;
    for (Track* t : {&video_, &audio_}) {
        AVStream* const s = t == &video_ ? video : audio;
        t->video = t == &video_;
        if (!s) continue;
        t->stream = s;
        t->nalLengthSize = nalLengthSizeOf(s->codecpar->codec_id, s->codecpar->extradata,
                                           s->codecpar->extradata_size);
        t->logged = logRead_ ? &logged_[t->video ? 0 : 1] : nullptr;
        if (t->video && s->avg_frame_rate.num > 0 && s->avg_frame_rate.den > 0)
            t->nominalFrame = 1 / av_q2d(s->avg_frame_rate);
        if (!t->video && s->codecpar->sample_rate > 0)
            t->nominalFrame = std::max(s->codecpar->frame_size, 1024) /
                              static_cast<double>(s->codecpar->sample_rate);
        t->partStarts.resize(request_.parts.size());
        t->silenceBefore.resize(request_.parts.size());
        if (!t->video && s->codecpar->sample_rate > 0)
            t->framing = std::make_unique<AudioFraming>(s->codecpar);
        t->decoder = openDecoder(s);
        if (!t->decoder) return problem(K::CannotDecodeStream);
    }
    std::map<AVMediaType, int> numbers{{AVMEDIA_TYPE_AUDIO, 1}};
    for (auto& [index, logged] : loggedTracks_) {
        AVStream* const s =
            index < static_cast<int>(fmt_->nb_streams) ? fmt_->streams[index] : nullptr;
        if (!s || s == video || s == audio) {
            ProofProblem missing = problem(K::TrackMissing);
            missing.number = index + 1;
            missing.count = static_cast<int64_t>(logged.written.size());
            return missing;
        }
        OtherTrack& t = others_[index];
        t.stream = s;
        t.logged = &logged;
        const AVMediaType type = s->codecpar->codec_type;
        const int number = ++numbers[type];
        t.what = type == AVMEDIA_TYPE_AUDIO      ? ProofStream::SoundTrack
                 : type == AVMEDIA_TYPE_SUBTITLE ? ProofStream::SubtitleTrack
                                                 : ProofStream::DataTrack;
        t.number = number;
    }
    return {};
}

Step Proof::onOtherPacket(OtherTrack& t, const AVPacket* pkt) {
    const double tb = av_q2d(t.stream->time_base);
    const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    const double time = ts != AV_NOPTS_VALUE ? ts * tb - origin_ : t.end;
    const std::vector<Written>& w = t.logged->written;
    const size_t index = t.count++;
    const uint64_t digest = packetDigest(t.stream->codecpar->codec_id, 0, pkt->data, pkt->size);
    // An MP4 writer fills the time between timed-text cues with empty samples of its own, also
    // between the parts' cues: they show nothing and are no packet of a part.
    const bool emptyText = t.stream->codecpar->codec_id == AV_CODEC_ID_MOV_TEXT && pkt->size >= 2 &&
                           pkt->data[0] == 0 && pkt->data[1] == 0;
    if (emptyText && (index >= w.size() || digest != w[index].digest)) {
        --t.count;
        return {};
    }
    if (index >= w.size()) return other(K::MoreThanWritten, t, -1, time);
    if (t.logged->drop && t.logged->drop->before == index) {
        ProofProblem left = other(K::LeftOutInMiddle, t, t.logged->drop->part, time);
        left.count = t.logged->drop->seq + 1;
        return left;
    }
    if (digest != w[index].digest) return other(K::TrackPacketChanged, t, w[index].part, time);
    if (pkt->dts != AV_NOPTS_VALUE) {
        if (t.lastDts != AV_NOPTS_VALUE && pkt->dts < t.lastDts)
            return other(K::GoesBackInTime, t, w[index].part, time);
        t.lastDts = pkt->dts;
    }
    t.end = std::max(t.end, time);
    return {};
}

int Proof::partByTime(const Track& t, double time, bool key) const {
    // Parts follow one another: a packet never belongs to an earlier part than the one before it,
    // and a picture run starts at a key frame.
    int part = std::max(t.part, 0);
    const double tolerance = t.frameLength() / 2;
    while (part + 1 < static_cast<int>(starts_.size()) && time >= starts_[part + 1] - tolerance &&
           (!t.video || key))
        ++part;
    return part;
}

Step Proof::differs(Track& t, size_t index, uint64_t digest, double time) {
    const std::vector<Written>& w = t.logged->written;
    const int part = w[index].part;
    for (size_t k = index + 1; k < std::min(w.size(), index + kLookAhead); ++k) {
        if (w[k].digest != digest) continue;
        ProofProblem lacks = placed(problem(K::LacksPackets, t.what(), part, time), t);
        lacks.count = static_cast<int64_t>(k - index);
        return lacks;
    }
    if (index > 0 && w[index - 1].digest == digest)
        return placed(problem(K::HoldsTwice, t.what(), w[index - 1].part, time), t);
    return placed(problem(K::PacketChanged, t.what(), part, time), t);
}

// How long a packet plays. Sound is judged on the samples it decodes to, by the codec's own
// framing: the container's durations round (Matroska's milliseconds) or follow a parser that
// knows nothing of the joins, and Vorbis packets overlap by half a block.
double Proof::packetLength(Track& t, const AVPacket* pkt) {
    const double tb = av_q2d(t.stream->time_base);
    if (t.framing)
        return static_cast<double>(t.framing->next(pkt, t.stream->time_base)) /
               t.stream->codecpar->sample_rate;
    return pkt->duration > 0 ? pkt->duration * tb : t.nominalFrame;
}

void Proof::beginRun(Track& t, int part, double time) {
    t.endBefore = t.end;
    t.frameBefore = t.frameLength();
    t.part = part;
    t.runStart = time;
    ++t.runs;
}

Step Proof::endRun(Track& t) {
    if (t.part == kNoPart) return {};
    // A run of hidden packets only shows nothing; the decoding says so where it matters.
    if (t.runStart == kInfinity) return {};
    if (t.part >= 0 && t.part < static_cast<int>(t.partStarts.size()) && !t.partStarts[t.part]) {
        t.partStarts[t.part] = t.runStart;
        t.silenceBefore[t.part] = t.silenceRun;
    }
    t.silenceRun = t.part < 0 ? std::optional<double>(t.runStart) : std::nullopt;
    if (t.runs < 2) return {};
    // One frame either way is what whole frames on two timelines can come to.
    const double gap = t.runStart - t.endBefore;
    const double tolerance = std::max(t.frameBefore, t.frameLength()) + kRounding;
    if (gap > tolerance || gap < -tolerance) {
        ProofProblem p = problem(gap > 0 ? K::Gap : K::Overlap, t.what(), t.part, t.runStart);
        p.seconds = std::fabs(gap);
        return p;
    }
    return {};
}

Step Proof::onPacket(Track& t, AVPacket* pkt) {
    const double tb = av_q2d(t.stream->time_base);
    const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    const double time = ts != AV_NOPTS_VALUE ? ts * tb - origin_ : t.lastTime;
    const double decodeTime = pkt->dts != AV_NOPTS_VALUE ? pkt->dts * tb - origin_ : time;
    const double length = packetLength(t, pkt);
    t.lastTime = time;
    // Packets the file's edit list hides (the pictures before a cut, from its key frame) are
    // there to be decoded, not shown: they are compared with the log and decoded, and have no
    // place on the timeline.
    const bool hidden = pkt->flags & AV_PKT_FLAG_DISCARD;
    if (pkt->flags & AV_PKT_FLAG_CORRUPT) return problem(K::Damaged, t.what(), -1, time);

    const size_t index = t.count++;
    int part = 0;
    if (t.logged) {
        const LoggedStream& log = *t.logged;
        if (index >= log.written.size()) return problem(K::MoreThanWritten, t.what(), -1, time);
        part = log.written[index].part;
        if (log.drop && log.drop->before == index) {
            // Placed by the part of the packet read, as where the drop shows.
            ProofProblem left = placed(problem(K::LeftOutInMiddle, t.what(), part, time), t);
            left.part = log.drop->part;
            left.count = log.drop->seq + 1;
            return left;
        }
        const uint64_t digest =
            packetDigest(t.stream->codecpar->codec_id, t.nalLengthSize, pkt->data, pkt->size);
        if (digest != log.written[index].digest) return differs(t, index, digest, time);
    } else {
        part = partByTime(t, time, pkt->flags & AV_PKT_FLAG_KEY);
    }

    if (pkt->dts != AV_NOPTS_VALUE) {
        if (t.lastDts != AV_NOPTS_VALUE && pkt->dts <= t.lastDts)
            return problem(K::GoesBackInTime, t.what(), part, decodeTime);
        t.lastDts = pkt->dts;
    }
    // Sound comes in the order it plays: a packet that starts more than a frame before the last
    // one ended plays over it. At a join the run's check below says where.
    const bool newRun = part != t.part;
    if (!t.video && !newRun && !hidden && time < t.end - t.frameLength() - kRounding) {
        ProofProblem back = problem(K::SoundGoesBack, ProofStream::Sound, -1, time);
        back.seconds = t.end - time;
        return back;
    }

    if (newRun) {
        if (Step step = endRun(t)) return step;
        beginRun(t, part, hidden ? kInfinity : time);
    } else if (!hidden) {
        t.runStart = std::min(t.runStart, time);
    }
    if (!hidden) {
        t.first = std::min(t.first, time);
        t.end = std::max(t.end, time + length);
    }
    t.frame = length;
    return decode(t, pkt, time, decodeTime, newRun, hidden);
}

Step Proof::decode(Track& t, AVPacket* pkt, double time, double decodeTime, bool newRun,
                   bool hidden) {
    if (t.video) {
        // What a join can break: each part's first pictures, up to the first one shown after all
        // before it. Pictures that may refer to what precedes the part's key frame (leading
        // pictures of an open group) come before that one in decode order; later pictures
        // depend only on the part's own packets, which the digests prove. The next key frame or
        // a little while end the window anyway. Hidden pictures before the first shown one all
        // go in: the window ends after a picture is shown.
        if (newRun) {
            if (Step step = closeWindow(t)) return step;
            t.decoding = true;
            t.windowPart = t.part;
            t.decodeFrom = decodeTime;
            t.latestShown = hidden ? -kInfinity : time;
            t.frames = 0;
        } else if (t.decoding && !hidden && t.latestShown > -kInfinity &&
                   ((pkt->flags & AV_PKT_FLAG_KEY) ||
                    decodeTime - t.decodeFrom >= request_.decodeSeconds)) {
            if (Step step = closeWindow(t)) return step;
        }
        if (!t.decoding) return {};
        if (Step step = send(t, pkt)) return step;
        if (hidden) return {};
        if (newRun || time <= t.latestShown || t.latestShown == -kInfinity) {
            t.latestShown = std::max(t.latestShown, time);
            return {};
        }
        return closeWindow(t);
    }

    // Sound from a little before each join to a little after.
    if (newRun) {
        if (!t.decoding) {
            t.decoding = true;
            t.frames = 0;
            for (const auto& [when, before] : t.recent)
                if (Step step = send(t, before.get())) return step;
        }
        t.windowPart = t.part;
        t.decodeUntil = time + request_.decodeSeconds;
    }
    // Sound an edit list hides decodes to nothing: the window reaches past it.
    if (hidden && t.decoding)
        t.decodeUntil = std::max(t.decodeUntil, time + request_.decodeSeconds);
    if (t.decoding) {
        if (time >= t.decodeUntil) {
            if (Step step = closeWindow(t)) return step;
        } else if (Step step = send(t, pkt)) {
            return step;
        }
    }
    PacketPtr copy(av_packet_alloc());
    if (!copy || av_packet_ref(copy.get(), pkt) < 0) return outOfMemory();
    t.recent.emplace_back(time, std::move(copy));
    // Bounded also where the times stand still.
    constexpr size_t kMaxRecent = 500;
    while (!t.recent.empty() &&
           (t.recent.front().first < time - request_.decodeSeconds || t.recent.size() > kMaxRecent))
        t.recent.pop_front();
    return {};
}

Step Proof::send(Track& t, const AVPacket* pkt) {
    for (;;) {
        const int err = avcodec_send_packet(t.decoder.get(), pkt);
        if (err == AVERROR(EAGAIN)) {
            if (Step step = receive(t)) return step;
            continue;
        }
        if (err < 0 && err != AVERROR_EOF)
            return problem(K::DoesNotDecode, t.what(), t.windowPart, t.lastTime);
        return receive(t);
    }
}

Step Proof::receive(Track& t) {
    for (;;) {
        const int err = avcodec_receive_frame(t.decoder.get(), frame_.get());
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return {};
        const bool clean =
            err >= 0 && !frame_->decode_error_flags && !(frame_->flags & AV_FRAME_FLAG_CORRUPT);
        av_frame_unref(frame_.get());
        if (!clean) return problem(K::DoesNotDecodeCleanly, t.what(), t.windowPart, t.lastTime);
        ++t.frames;
    }
}

Step Proof::closeWindow(Track& t) {
    if (!t.decoding) return {};
    t.decoding = false;
    const Step sent = send(t, nullptr);
    avcodec_flush_buffers(t.decoder.get());
    if (!sent && t.frames == 0) return problem(K::ShowsNothing, t.what(), t.windowPart);
    return sent;
}

Step Proof::finish() {
    for (Track* t : {&video_, &audio_}) {
        if (!t->stream) continue;
        if (Step step = closeWindow(*t)) return step;
        if (Step step = endRun(*t)) return step;
        if (t->logged && t->count < t->logged->written.size()) {
            ProofProblem ends =
                problem(K::EndsWithout, t->what(), t->logged->written[t->count].part, t->end);
            ends.count = static_cast<int64_t>(t->logged->written.size() - t->count);
            return ends;
        }
        if (t->count > 0) {
            const double seconds = t->end - t->first;
            (t->video ? result_.videoSeconds : result_.audioSeconds) = seconds;
        }
    }
    for (const auto& [index, t] : others_) {
        if (t.count >= t.logged->written.size()) continue;
        ProofProblem ends = other(K::EndsWithout, t, t.logged->written[t.count].part, t.end);
        ends.count = static_cast<int64_t>(t.logged->written.size() - t.count);
        return ends;
    }
    const auto value = [](const auto& list, int k) {
        return k < static_cast<int>(list.size())
                   ? list[k]
                   : typename std::decay_t<decltype(list)>::value_type{};
    };
    for (int k = 0; k < static_cast<int>(request_.parts.size()); ++k) {
        const std::optional<double> picture = value(video_.partStarts, k);
        const std::optional<double> sound = value(audio_.partStarts, k);
        if (!logRead_ && video_.stream && !picture)
            return problem(K::NoPictureAtPartStart, ProofStream::Picture, k, value(starts_, k));
        if (!logRead_ && audio_.stream && !sound)
            return problem(K::NoSoundAtPartStart, ProofStream::Sound, k, value(starts_, k));
        // Sound that starts later in its file than the picture: the joiner's silence fills the
        // start, and the part's own sound follows it where the file has it.
        const std::optional<double> filled = value(audio_.silenceBefore, k);
        const bool filledFromPicture = picture && sound && filled &&
                                       *filled <= *picture + request_.maxStartOffset &&
                                       *sound >= *picture - request_.maxStartOffset;
        if (picture && sound && !filledFromPicture &&
            std::fabs(*sound - *picture) > request_.maxStartOffset) {
            ProofProblem apart =
                problem(K::NotTogether, ProofStream::None, k, std::min(*sound, *picture));
            apart.seconds = std::fabs(*sound - *picture);
            return apart;
        }
    }
    return {};
}

ProofOutcome Proof::run() {
    const auto stopped = [this] { return failed(problem(K::Stopped)); };
    if (!frame_) return failed(outOfMemory());
    if (!request_.packetLog.empty()) {
        if (Step step = readLog()) return failed(*step);
        logRead_ = true;
        result_.packetsCompared = true;
    } else {
        const Step placed = placeJoinsByLength();
        if (cancel_) return stopped();
        if (placed) return failed(*placed);
    }
    if (Step step = openTracks()) return failed(*step);

    PacketPtr pkt(av_packet_alloc());
    if (!pkt) return failed(outOfMemory());
    const int64_t size = fmt_->pb ? avio_size(fmt_->pb) : -1;
    for (;;) {
        if (request_.readPermille && size > 0)
            request_.readPermille->store(
                static_cast<int>(std::clamp<int64_t>(avio_tell(fmt_->pb) * 1000 / size, 0, 1000)));
        if (cancel_) return stopped();
        const int err = av_read_frame(fmt_.get(), pkt.get());
        // A stop that came while the read waited: whatever the read found is not the file's end.
        if (cancel_) return stopped();
        if (err == AVERROR_EOF) break;
        if (err < 0)
            return failed(problem(K::CannotReadBeyond, ProofStream::None, -1,
                                  std::max({0.0, video_.end, audio_.end})));
        Track* const t = video_.stream && pkt->stream_index == video_.stream->index   ? &video_
                         : audio_.stream && pkt->stream_index == audio_.stream->index ? &audio_
                                                                                      : nullptr;
        Step read = t ? onPacket(*t, pkt.get()) : Step();
        if (!t)
            if (const auto found = others_.find(pkt->stream_index); found != others_.end())
                read = onOtherPacket(found->second, pkt.get());
        av_packet_unref(pkt.get());
        if (read) return failed(*read);
    }
    if (Step step = finish()) return failed(*step);
    return {std::nullopt, result_};
}

}  // namespace

ProofOutcome proveJoinedFile(const ProofRequest& request, const std::atomic<bool>& cancel) {
    quietLibraryLog();
    return Proof(request, cancel).run();
}
