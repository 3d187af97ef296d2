/*
 * Checks a joined file against the parts it was made from by reading the file once, packet by
 * packet. With a packet log, the joiner's log gives the order of written packets for the picture,
 * the sound and any other copied track, and each packet read must have the logged digest at the
 * same position. Without a log, each part's start is worked out from the parts' lengths, and
 * packets are assigned to parts by their time. In both cases timestamps must move forward, the
 * joins may show no gap or overlap beyond a frame, and a short window around each join is decoded
 * with damage reported rather than hidden. `finish` then checks for missing packets and for parts
 * whose picture and sound start apart, and records each stream's span; `checkStreamLengths` is a
 * lighter check that only compares lengths.
 */
#include "engine/join_proof.h"

#include <QFile>
#include <QList>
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

#include "engine/stream_format.h"
#include "media/audio_framing.h"
#include "media/av_handles.h"
#include "media/packet_log.h"
#include "media/stream_compat.h"
#include "platform/paths.h"
#include "tasks/time_text.h"

namespace {

// Negative times, such as a packet just before the origin, are shown as zero.
QString at(double seconds) { return SecondsToTimeText(std::max(seconds, 0.0)); }
// Gaps and offsets in messages are shown with two decimals, e.g. 0.05 shows as "0.05".
QString secondsText(double seconds) { return QString::number(seconds, 'f', 2); }

// Matroska keeps whole milliseconds: a join may be off by a tick on either side.
constexpr double kRounding = 0.0015;
// How far ahead of a differing packet the log is searched for it: a few packets missing are told
// as missing, anything else as changed.
constexpr size_t kLookAhead = 256;
// Marks a track that has read no packet yet; negative part numbers above it stand for the joiner's
// silence, so `endRun` can tell "no run yet" apart from a silence run.
constexpr int kNoPart = std::numeric_limits<int>::min();
// `first` starts at +infinity and `end` at -infinity, so the first packet's min and max set both.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// One packet the joiner wrote into a stream, in the order written.
struct Written {
    // Negative for silence the joiner made itself, which belongs to no part.
    int part = 0;
    // The digest the joiner logged; compared with `packetDigest` of the packet read back.
    uint64_t digest = 0;
};

// A packet the joiner left out between two it wrote of the same part.
struct MiddleDrop {
    // An index into `written`: the failure is reported when the read reaches this packet.
    size_t before = 0;  // the written packet that follows it
    int part = 0;
    // The part's own sequence number of the left-out packet; messages show it plus one.
    int64_t seq = 0;
};

// One stream of the packet log: the packets written, in order, and only the first drop in the
// middle of a part.
struct LoggedStream {
    std::vector<Written> written;
    std::optional<MiddleDrop> drop;  // the first one
};

// Returns null when there is no decoder for the codec, or the parameters cannot be copied, or the
// decoder will not open; `openTracks` turns a null into a failure.
CodecContextPtr openDecoder(const AVStream* s) {
    const AVCodec* codec = avcodec_find_decoder(s->codecpar->codec_id);
    if (!codec) return nullptr;
    CodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), s->codecpar) < 0) return nullptr;
    // A decoder that conceals damage would hide exactly what the proof looks for.
    ctx->err_recognition = AV_EF_EXPLODE;
    // Zero lets the library choose the thread count.
    ctx->thread_count = 0;
    // Set so the decoder reads the packets' timestamps in the stream's time base.
    ctx->pkt_timebase = s->time_base;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return nullptr;
    return ctx;
}

// One run of the proof. It keeps references to the request and the cancel flag, so both must
// outlive it. `run` calls `readLog` or `placeJoinsByLength`, then `openTracks`, then `onPacket` or
// `onOtherPacket` per packet, then `finish`.
class Proof {
public:
    Proof(const JoinProofRequest& request, const std::atomic<bool>& cancel)
        : request_(request), cancel_(cancel) {}

    JoinProofResult run();

private:
    // One stream of the joined file as it is read.
    struct Track {
        AVStream* stream = nullptr;
        bool video = true;
        // Handed to `packetDigest`; it is taken from the stream's extradata.
        int nalLengthSize = 0;
        LoggedStream* logged = nullptr;  // null without a log
        // Used until `openTracks` sets it from the frame rate or sample rate, and whenever a
        // packet has no length.
        double nominalFrame = 0.04;
        size_t count = 0;  // packets read
        // Decode timestamps must rise strictly; `AV_NOPTS_VALUE` until the first timed packet.
        int64_t lastDts = AV_NOPTS_VALUE;
        // The time given to a packet that has no timestamp of its own.
        double lastTime = 0;
        double first = kInfinity;  // presentation span read so far
        double end = -kInfinity;
        double frame = 0;  // length of the latest packet
        // The current run of packets of one part.
        int part = kNoPart;
        // Counts runs; `endRun` checks the gap only from the second run on, because the first has
        // nothing before it.
        int runs = 0;
        double runStart = 0;                      // its earliest presentation
        // Taken from `end` when the run begins; `endRun` measures the gap from here to `runStart`.
        double endBefore = 0;                     // where the stream had reached before it
        double frameBefore = 0;                   // and the frame length there
        // Set by `endRun` from the first run of each part; a part whose run never ends stays
        // unset.
        QList<std::optional<double>> partStarts;  // per part, where its presentation starts
        // Per part, where silence the joiner put right before the part's own sound starts: a part
        // whose sound starts late in its file has its start filled so.
        QList<std::optional<double>> silenceBefore;
        // Set only while the run that just ended was silence, so `silenceBefore` records only
        // silence that comes right before a part.
        std::optional<double> silenceRun;  // the start of the silence run just ended
        // Sound: each packet's length in decoded samples, by the codec's framing.
        std::unique_ptr<AudioFraming> framing;
        // Decoding around the joins.
        CodecContextPtr decoder;
        // True while packets are being fed to the decoder around a join.
        bool decoding = false;
        // The part named in decode failures.
        int windowPart = 0;
        double decodeFrom = 0;   // pictures: decode time of the window's first packet
        double decodeUntil = 0;  // sound
        double latestShown = 0;  // pictures: the latest presentation sent in the window
        // Frames decoded cleanly in the current window; a window that closes with none fails.
        int frames = 0;
        // Copies of recent sound packets with their times, replayed into the decoder when a join
        // arrives so that decoding starts before the join.
        std::deque<std::pair<double, PacketPtr>> recent;  // sound just before, with times

        QString what() const { return video ? QStringLiteral("picture") : QStringLiteral("sound"); }
        // Falls back to the nominal length before the first packet and after a packet of zero
        // length.
        double frameLength() const { return frame > 0 ? frame : nominalFrame; }
    };

    // Another track the joiner copied (a further sound track, subtitles, telemetry): its
    // packets are compared with the log, in order; nothing of it is decoded.
    struct OtherTrack {
        AVStream* stream = nullptr;
        // Points into `loggedTracks_`, which outlives the track.
        const LoggedStream* logged = nullptr;
        size_t count = 0;
        int64_t lastDts = AV_NOPTS_VALUE;
        // Starts at zero; a packet without a timestamp is placed here.
        double end = 0;
        // Set by `openTracks` from the stream type and its number among other tracks.
        QString what;  // "sound track 2", "subtitle track 1", "data track 1"
    };

    ProofFailure failed(const Failure& problem);
    Result<void> onOtherPacket(OtherTrack& t, const AVPacket* pkt);
    // The display name when the request gives one, otherwise the joined file's path.
    QString name() const { return request_.name.isEmpty() ? request_.joined : request_.name; }
    Failure outOfMemory() const {
        return Failure(QStringLiteral("Out of memory while checking \"%1\".").arg(name()));
    }
    QString partName(int part) const;
    QString where(const Track& t, int part, double time) const;
    Result<void> readLog();
    Result<void> placeJoinsByLength();
    Result<void> openTracks();
    Result<void> onPacket(Track& t, AVPacket* pkt);
    static double packetLength(Track& t, const AVPacket* pkt);
    Result<void> differs(Track& t, size_t index, uint64_t digest, double time);
    void beginRun(Track& t, int part, double time);
    Result<void> endRun(Track& t);
    Result<void> decode(Track& t, AVPacket* pkt, double time, double decodeTime, bool newRun);
    Result<void> send(Track& t, const AVPacket* pkt);
    Result<void> receive(Track& t);
    Result<void> closeWindow(Track& t);
    Result<void> finish();
    // `key` matters only for pictures: a picture run moves to the next part only at a key frame.
    int partByTime(const Track& t, double time, bool key) const;

    const JoinProofRequest& request_;
    const std::atomic<bool>& cancel_;
    // Collects the measured seconds and whether packets were compared; `run` returns it on
    // success.
    JoinProof result_;
    // Index 0 is the picture, index 1 the sound.
    LoggedStream logged_[2];
    // Logged tracks other than the main picture and sound, keyed by their stream index in the
    // joined file.
    std::map<int, LoggedStream> loggedTracks_;  // by the track's stream index
    std::map<int, OtherTrack> others_;          // the same
    bool logRead_ = false;
    // Cumulative: parts of 10 s and 12.5 s give starts 0 and 10.
    QList<double> starts_;  // without a log: where each part starts, from the parts' lengths
    bool partsHaveAudio_ = false;
    InputContextPtr fmt_;
    // Subtracted from every time, so the joined file's first picture stands at zero.
    double origin_ = 0;
    Track video_;
    Track audio_;
    // One frame reused for each decode; `run` fails at once when it could not be allocated.
    FramePtr frame_{av_frame_alloc()};
};

// Wraps a failure into the result type `proveJoin` returns.
ProofFailure Proof::failed(const Failure& problem) { return {problem}; }

// Numbers are 1-based: part 0 named "a.mp4" reads `part 1 ("a.mp4")`. A part without a name falls
// back to the file name of its path.
QString Proof::partName(int part) const {
    if (part < 0) return QStringLiteral("the silence the joiner added");
    const QString name = part < request_.names.size() ? request_.names[part]
                                                      : extractFileName(request_.parts.value(part));
    return QStringLiteral("part %1 (\"%2\")").arg(QString::number(part + 1), name);
}

// A time in the joined file, and within the part when it is known.
QString Proof::where(const Track& t, int part, double time) const {
    // Silence belongs to no part, so only the time in the joined file is given.
    if (part < 0) return at(time);
    // A packet of a part whose run has not begun yet stands at that part's start.
    if (t.part != part) return QStringLiteral("%1 (where the part starts)").arg(at(time));
    // Also gives the offset from the run's start: a run starting at 10 s and a packet at 12.5 s
    // give 2.5 s into the part.
    return QStringLiteral("%1 (%2 into the part)").arg(at(time), at(time - t.runStart));
}

// Reads the packet log into `logged_` and `loggedTracks_` and fails when the log itself cannot be
// trusted: a part number out of range, a sequence that skips or repeats, a part with nothing
// logged, or a stream of a part with nothing written.
Result<void> Proof::readLog() {
    const QString cannot = QStringLiteral("The joined file \"%1\" cannot be proven: %2.");
    const PacketLog log = readPacketLog(QFile::encodeName(request_.packetLog).toStdString());
    if (!log.error.empty()) return Failure(cannot.arg(name(), QString::fromStdString(log.error)));
    // Per part and stream: `next` is the sequence number expected next; `droppedAfterWritten` is
    // the first packet left out after one was written.
    struct PartState {
        int64_t next = 0;
        bool wrote = false;
        std::optional<int64_t> droppedAfterWritten;
    };
    const auto parts = request_.parts.size();
    // `states[0]` is for pictures and `states[1]` for sound, one entry per part.
    std::vector<PartState> states[2] = {std::vector<PartState>(parts),
                                        std::vector<PartState>(parts)};
    // Created on first use for each other track, sized to the number of parts.
    std::map<int, std::vector<PartState>> trackStates;
    for (const LoggedPacket& p : log.packets) {
        // 'v' goes to slot 0 and anything else to slot 1; a 't' packet goes to `loggedTracks_`
        // instead.
        const int s = p.stream == 'v' ? 0 : 1;
        const bool other = p.stream == 't';
        LoggedStream& stream = other ? loggedTracks_[p.track] : logged_[s];
        // Checked before `states` is indexed by the part.
        if (p.part >= parts)
            return Failure(cannot.arg(
                name(), QStringLiteral("its packet log names part %1, but %2 were joined")
                            .arg(p.part + 1)
                            .arg(parts)));
        // Silence the joiner made has no sequence of its own; only the written packets count.
        if (p.part < 0) {
            if (p.written) stream.written.push_back({p.part, p.digest});
            continue;
        }
        if (other && !trackStates.contains(p.track)) trackStates[p.track].resize(parts);
        PartState& state = other ? trackStates[p.track][p.part] : states[s][p.part];
        // Each part's packets must be logged as 0, 1, 2, … in each stream.
        if (p.seq != state.next)
            return Failure(cannot.arg(
                name(), QStringLiteral("its packet log skips or repeats packets of the %1 of %2")
                            .arg(other    ? QStringLiteral("track %1").arg(p.track)
                                 : s == 0 ? QStringLiteral("picture")
                                          : QStringLiteral("sound"),
                                 partName(p.part))));
        ++state.next;
        // Packets left out before a part's first written one count as trimmed from its start, not
        // dropped.
        if (!p.written) {
            if (state.wrote && !state.droppedAfterWritten) state.droppedAfterWritten = p.seq;
            continue;
        }
        // A drop counts as in the middle only once a later packet of the same part is written, so
        // packets left out at a part's end never set it. `before` is the index that packet will
        // take.
        if (state.droppedAfterWritten && !stream.drop)
            stream.drop = MiddleDrop{stream.written.size(), p.part, *state.droppedAfterWritten};
        state.wrote = true;
        stream.written.push_back({p.part, p.digest});
    }
    // Other tracks are not part of this check; only the picture and the sound are.
    for (int k = 0; k < parts; ++k) {
        if (states[0][k].next == 0 && states[1][k].next == 0)
            return Failure(cannot.arg(
                name(), QStringLiteral("its packet log has nothing of %1").arg(partName(k))));
        for (int s = 0; s < 2; ++s)
            if (states[s][k].next > 0 && !states[s][k].wrote)
                return Failure(
                    QStringLiteral("None of the %1 of %2 went into the joined file \"%3\".")
                        .arg(s == 0 ? QStringLiteral("picture") : QStringLiteral("sound"),
                             partName(k), name()));
    }
    return {};
}

// Without a log, finds where each part starts from the lengths of the parts. A part counts by its
// picture's length when it has one, otherwise by its sound's. On cancel it returns early with
// `starts_` incomplete, and `run` checks the flag right after.
Result<void> Proof::placeJoinsByLength() {
    double total = 0;
    for (const QString& part : request_.parts) {
        if (cancel_) return {};
        const Result<StreamSpans> spans = scanStreamSpans(part);
        if (!spans)
            return Failure(
                QStringLiteral("The part \"%1\" of the joined file \"%2\" cannot be read.")
                    .arg(part, name()));
        starts_ << total;
        total += spans->video.present ? spans->video.length() : spans->audio.length();
        // Decides in `openTracks` whether the joined file must have sound at all.
        partsHaveAudio_ |= spans->audio.present;
    }
    return {};
}

Result<void> Proof::openTracks() {
    ReadProblem problem = ReadProblem::None;
    // `problem` tells a file that cannot be opened apart from one that cannot be read.
    fmt_ = openForReading(request_.joined.toStdString(), &problem);
    if (!fmt_)
        return Failure(QStringLiteral("The joined file \"%1\" %2.")
                           .arg(name(), problem == ReadProblem::CannotOpen
                                            ? QStringLiteral("cannot be opened")
                                            : QStringLiteral("cannot be read")));
    // One picture stream and one sound stream, either of which may be null.
    const StreamChoice streams = chooseStreams(fmt_.get());
    AVStream* const video = streams.video;
    AVStream* const audio = streams.audio;
    // With a log, a missing stream fails only when the joiner wrote packets of it.
    if (logRead_) {
        for (const auto& [stream, s] : {std::pair{video, 0}, {audio, 1}})
            if (!stream && !logged_[s].written.empty())
                return Failure(
                    QStringLiteral(
                        "The joined file \"%1\" has no %2, though the joiner wrote %3 packets "
                        "of it.")
                        .arg(name(), s == 0 ? QStringLiteral("picture") : QStringLiteral("sound"),
                             QString::number(logged_[s].written.size())));
    } else {
        // Without a log, a picture is always required, and sound only when some part had sound.
        if (!video)
            return Failure(QStringLiteral("The joined file \"%1\" has no picture.").arg(name()));
        if (partsHaveAudio_ && !audio)
            return Failure(QStringLiteral("The joined file \"%1\" has no sound.").arg(name()));
    }
    // The picture's start time converted to `AV_TIME_BASE` units, or the container's when there is
    // no timed picture.
    const int64_t start = video && video->start_time != AV_NOPTS_VALUE
                              ? av_rescale_q(video->start_time, video->time_base, AV_TIME_BASE_Q)
                              : fmt_->start_time;
    // Zero when neither is known.
    origin_ = start != AV_NOPTS_VALUE ? start / static_cast<double>(AV_TIME_BASE) : 0;
    // `video` is set even for a missing stream, so `what()` names it correctly.
    for (Track* t : {&video_, &audio_}) {
        AVStream* const s = t == &video_ ? video : audio;
        t->video = t == &video_;
        if (!s) continue;
        t->stream = s;
        t->nalLengthSize = nalLengthSizeOf(s->codecpar->codec_id, s->codecpar->extradata,
                                           s->codecpar->extradata_size);
        t->logged = logRead_ ? &logged_[t->video ? 0 : 1] : nullptr;
        // 25 fps gives a nominal frame of 0.04 s.
        if (t->video && s->avg_frame_rate.num > 0 && s->avg_frame_rate.den > 0)
            t->nominalFrame = 1 / av_q2d(s->avg_frame_rate);
        // At least 1024 samples: 48000 Hz with no frame size gives 1024 / 48000, about 0.021 s.
        if (!t->video && s->codecpar->sample_rate > 0)
            t->nominalFrame = std::max(s->codecpar->frame_size, 1024) /
                              static_cast<double>(s->codecpar->sample_rate);
        // One slot per part, filled by `endRun`; `finish` reads them by part.
        t->partStarts.resize(request_.parts.size());
        t->silenceBefore.resize(request_.parts.size());
        if (!t->video && s->codecpar->sample_rate > 0)
            t->framing = std::make_unique<AudioFraming>(s->codecpar);
        // Each present stream must decode, because `decode` feeds it around every join.
        t->decoder = openDecoder(s);
        if (!t->decoder)
            return Failure(
                QStringLiteral("The joined file \"%1\" has a stream that cannot be decoded.")
                    .arg(name()));
    }
    // The main sound is sound track 1, so the first other sound track is "sound track 2";
    // subtitles and data count from 1.
    std::map<AVMediaType, int> numbers{{AVMEDIA_TYPE_AUDIO, 1}};
    for (auto& [index, logged] : loggedTracks_) {
        // The logged index must be a stream of the file, and not the picture or sound already
        // chosen.
        AVStream* const s =
            index < static_cast<int>(fmt_->nb_streams) ? fmt_->streams[index] : nullptr;
        if (!s || s == video || s == audio)
            return Failure(QStringLiteral("The joined file \"%1\" lacks its track %2, though the "
                                          "joiner wrote %3 packets of it.")
                               .arg(name(), QString::number(index + 1),
                                    QString::number(logged.written.size())));
        OtherTrack& t = others_[index];
        t.stream = s;
        t.logged = &logged;
        const AVMediaType type = s->codecpar->codec_type;
        const int number = ++numbers[type];
        t.what = (type == AVMEDIA_TYPE_AUDIO      ? QStringLiteral("sound track %1")
                  : type == AVMEDIA_TYPE_SUBTITLE ? QStringLiteral("subtitle track %1")
                                                  : QStringLiteral("data track %1"))
                     .arg(number);
    }
    return {};
}

// Compares a packet of another track with the log by position and digest only; nothing is decoded.
// The decode timestamp may repeat here, but it may not go back.
Result<void> Proof::onOtherPacket(OtherTrack& t, const AVPacket* pkt) {
    const double tb = av_q2d(t.stream->time_base);
    const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    // The timestamp in seconds less the origin; with none, the track's end so far.
    const double time = ts != AV_NOPTS_VALUE ? ts * tb - origin_ : t.end;
    const std::vector<Written>& w = t.logged->written;
    const size_t index = t.count++;
    // Other tracks carry no NAL length prefix, so 0 is passed.
    const uint64_t digest = packetDigest(t.stream->codecpar->codec_id, 0, pkt->data, pkt->size);
    // An MP4 writer fills the time between timed-text cues with empty samples of its own, also
    // between the parts' cues: they show nothing and are no packet of a part.
    const bool emptyText = t.stream->codecpar->codec_id == AV_CODEC_ID_MOV_TEXT && pkt->size >= 2 &&
                           pkt->data[0] == 0 && pkt->data[1] == 0;
    // An empty sample that does not match the expected log entry is not counted and takes no log
    // position; one that matches is treated as logged.
    if (emptyText && (index >= w.size() || digest != w[index].digest)) {
        --t.count;
        return {};
    }
    if (index >= w.size())
        return Failure(QStringLiteral("The joined file \"%1\" holds more of its %2 than the "
                                      "joiner wrote, from %3 on.")
                           .arg(name(), t.what, at(time)));
    // The drop is reported when the read reaches the written packet that follows it.
    if (t.logged->drop && t.logged->drop->before == index)
        return Failure(QStringLiteral("The joiner left out packet %1 of the %2 of %3 in the "
                                      "middle of the part, at %4 in the joined file \"%5\".")
                           .arg(QString::number(t.logged->drop->seq + 1), t.what,
                                partName(t.logged->drop->part), at(time), name()));
    if (digest != w[index].digest)
        return Failure(
            QStringLiteral("A packet of the %1 of %2 is changed or missing in the joined file "
                           "\"%3\", at %4.")
                .arg(t.what, partName(w[index].part), name(), at(time)));
    if (pkt->dts != AV_NOPTS_VALUE) {
        if (t.lastDts != AV_NOPTS_VALUE && pkt->dts < t.lastDts)
            return Failure(QStringLiteral("The %1 of the joined file \"%2\" goes back in time at "
                                          "%3, in %4.")
                               .arg(t.what, name(), at(time), partName(w[index].part)));
        t.lastDts = pkt->dts;
    }
    // The end is the latest start seen; other tracks get no packet lengths.
    t.end = std::max(t.end, time);
    return {};
}

// Without a log, gives the part a packet belongs to. With starts 0 and 10 and a frame of 0.04 s
// (tolerance 0.02), a key picture at 9.99 moves to part 1, one at 9.97 stays in part 0, and a
// non-key picture at 10.5 stays in the current part. Several parts can be passed at once.
int Proof::partByTime(const Track& t, double time, bool key) const {
    // Parts follow one another: a packet never belongs to an earlier part than the one before it,
    // and a picture run starts at a key frame.
    int part = std::max(t.part, 0);
    const double tolerance = t.frameLength() / 2;
    while (part + 1 < starts_.size() && time >= starts_[part + 1] - tolerance && (!t.video || key))
        ++part;
    return part;
}

// Says why a packet's digest does not match. When it matches a log entry up to 255 places ahead,
// packets before it are missing: at index 40, matching index 43 means 3 missing. When it matches
// the previous entry, a packet is doubled. Otherwise the packet is changed.
Result<void> Proof::differs(Track& t, size_t index, uint64_t digest, double time) {
    const std::vector<Written>& w = t.logged->written;
    const int part = w[index].part;
    const QString kind = t.what();
    for (size_t k = index + 1; k < std::min(w.size(), index + kLookAhead); ++k) {
        if (w[k].digest != digest) continue;
        const size_t missing = k - index;
        return Failure(QStringLiteral("The joined file \"%1\" lacks %2 of %3 at %4.")
                           .arg(name(),
                                missing == 1
                                    ? QStringLiteral("a %1 packet").arg(kind)
                                    : QStringLiteral("%1 %2 packets").arg(missing).arg(kind),
                                partName(part), where(t, part, time)));
    }
    if (index > 0 && w[index - 1].digest == digest)
        return Failure(
            QStringLiteral("The joined file \"%1\" holds a %2 packet of %3 twice, at %4.")
                .arg(name(), kind, partName(w[index - 1].part), where(t, w[index - 1].part, time)));
    return Failure(QStringLiteral("A %1 packet of %2 is changed in the joined file \"%3\", at %4.")
                       .arg(kind, partName(part), name(), where(t, part, time)));
}

// How long a packet plays. Sound is judged on the samples it decodes to, by the codec's own
// framing: the container's durations round (Matroska's milliseconds) or follow a parser that
// knows nothing of the joins, and Vorbis packets overlap by half a block.
double Proof::packetLength(Track& t, const AVPacket* pkt) {
    // Needed only for the duration fallback.
    const double tb = av_q2d(t.stream->time_base);
    // Samples over the sample rate: 1024 samples at 48000 Hz are about 0.021 s.
    if (t.framing)
        return static_cast<double>(t.framing->next(pkt, t.stream->time_base)) /
               t.stream->codecpar->sample_rate;
    // The container's duration when given, otherwise the nominal frame.
    return pkt->duration > 0 ? pkt->duration * tb : t.nominalFrame;
}

// Saves where the stream stood and its frame length there, so `endRun` can measure the gap into
// this run once the run is over.
void Proof::beginRun(Track& t, int part, double time) {
    t.endBefore = t.end;
    t.frameBefore = t.frameLength();
    t.part = part;
    t.runStart = time;
    ++t.runs;
}

// Called when a run is over, either at the next run or at `finish`, so every run is checked once.
// The run's earliest presentation is compared with where the stream stood before it. Example:
// stream at 10.00, run at 10.05, frames of 0.04 give a tolerance of 0.0415, so the 0.05 gap fails.
Result<void> Proof::endRun(Track& t) {
    if (t.part == kNoPart) return {};
    // Only a part's first run sets its start, along with any silence run right before it.
    if (t.part >= 0 && t.part < t.partStarts.size() && !t.partStarts[t.part]) {
        t.partStarts[t.part] = t.runStart;
        t.silenceBefore[t.part] = t.silenceRun;
    }
    // Left set only when the ending run was silence, so it reaches the next part's
    // `silenceBefore`.
    t.silenceRun = t.part < 0 ? std::optional<double>(t.runStart) : std::nullopt;
    if (t.runs < 2) return {};
    // One frame either way is what whole frames on two timelines can come to.
    const double gap = t.runStart - t.endBefore;
    const double tolerance = std::max(t.frameBefore, t.frameLength()) + kRounding;
    if (gap > tolerance)
        return Failure(
            QStringLiteral("The %1 of the joined file \"%2\" has a gap of %3 s at %4, before %5.")
                .arg(t.what(), name(), secondsText(gap), at(t.runStart), partName(t.part)));
    if (gap < -tolerance)
        return Failure(
            QStringLiteral(
                "The %1 of the joined file \"%2\" goes back %3 s at %4, where %5 starts.")
                .arg(t.what(), name(), secondsText(-gap), at(t.runStart), partName(t.part)));
    return {};
}

Result<void> Proof::onPacket(Track& t, AVPacket* pkt) {
    const double tb = av_q2d(t.stream->time_base);
    const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    // The timestamp in seconds less the origin; with none, the previous packet's time.
    const double time = ts != AV_NOPTS_VALUE ? ts * tb - origin_ : t.lastTime;
    // Falls back to the presentation time when there is no decode timestamp.
    const double decodeTime = pkt->dts != AV_NOPTS_VALUE ? pkt->dts * tb - origin_ : time;
    const double length = packetLength(t, pkt);
    t.lastTime = time;
    if (pkt->flags & AV_PKT_FLAG_CORRUPT)
        return Failure(QStringLiteral("The %1 of the joined file \"%2\" is damaged at %3.")
                           .arg(t.what(), name(), at(time)));

    // Counted before the checks, so it always matches the log position of this packet.
    const size_t index = t.count++;
    int part = 0;
    if (t.logged) {
        const LoggedStream& log = *t.logged;
        if (index >= log.written.size())
            return Failure(
                QStringLiteral("The joined file \"%1\" holds more %2 than the joiner wrote, "
                               "from %3 on.")
                    .arg(name(), t.what(), at(time)));
        // The log decides the part, not the time.
        part = log.written[index].part;
        if (log.drop && log.drop->before == index)
            return Failure(
                QStringLiteral(
                    "The joiner left out packet %1 of the %2 of %3 in the middle of the part, "
                    "at %4 in the joined file \"%5\".")
                    .arg(QString::number(log.drop->seq + 1), t.what(), partName(log.drop->part),
                         where(t, part, time), name()));
        const uint64_t digest =
            packetDigest(t.stream->codecpar->codec_id, t.nalLengthSize, pkt->data, pkt->size);
        // Any digest mismatch ends the proof with `differs` saying how.
        if (digest != log.written[index].digest) return differs(t, index, digest, time);
    } else {
        // `partByTime` receives only the key flag.
        part = partByTime(t, time, pkt->flags & AV_PKT_FLAG_KEY);
    }

    if (pkt->dts != AV_NOPTS_VALUE) {
        // Decode timestamps must rise strictly; an equal one counts as going back.
        if (t.lastDts != AV_NOPTS_VALUE && pkt->dts <= t.lastDts)
            return Failure(
                QStringLiteral("The %1 of the joined file \"%2\" goes back in time at %3, in %4.")
                    .arg(t.what(), name(), at(decodeTime), partName(part)));
        t.lastDts = pkt->dts;
    }
    // Sound comes in the order it plays: a packet that starts more than a frame before the last
    // one ended plays over it. At a join the run's check below says where.
    const bool newRun = part != t.part;
    // Within a run: with end 20.00, frame 0.021 and a packet at 19.97, the limit is 19.9775, so
    // the packet plays over the last one and fails.
    if (!t.video && !newRun && time < t.end - t.frameLength() - kRounding)
        return Failure(QStringLiteral("The sound of the joined file \"%1\" goes back %2 s at %3.")
                           .arg(name(), secondsText(t.end - time), at(time)));

    // `endRun` checks the run just ended before the new one replaces its state.
    if (newRun) {
        if (Result<void> step = endRun(t); !step) return step;
        beginRun(t, part, time);
    } else {
        // Pictures come in decode order, so a later packet can present earlier; the run's start is
        // its earliest presentation.
        t.runStart = std::min(t.runStart, time);
    }
    t.first = std::min(t.first, time);
    // The stream's end is the furthest that any packet plays to.
    t.end = std::max(t.end, time + length);
    t.frame = length;
    return decode(t, pkt, time, decodeTime, newRun);
}

// Pictures: a window opens at each run and decodes until the first picture shown after all earlier
// ones, the next key frame, or `decodeSeconds` of decode time. Sound: the packets from up to
// `decodeSeconds` before a join to `decodeSeconds` after it are decoded.
Result<void> Proof::decode(Track& t, AVPacket* pkt, double time, double decodeTime, bool newRun) {
    if (t.video) {
        // What a join can break: each part's first pictures, up to the first one shown after all
        // before it. Pictures that may refer to what precedes the part's key frame (leading
        // pictures of an open group) come before that one in decode order; later pictures
        // depend only on the part's own packets, which the digests prove. The next key frame or
        // a little while end the window anyway.
        if (newRun) {
            // A window still open from the previous part is finished before this one starts.
            if (Result<void> step = closeWindow(t); !step) return step;
            t.decoding = true;
            t.windowPart = t.part;
            t.decodeFrom = decodeTime;
            t.latestShown = time;
            t.frames = 0;
        } else if (t.decoding && ((pkt->flags & AV_PKT_FLAG_KEY) ||
                                  decodeTime - t.decodeFrom >= request_.decodeSeconds)) {
            if (Result<void> step = closeWindow(t); !step) return step;
        }
        if (!t.decoding) return {};
        if (Result<void> step = send(t, pkt); !step) return step;
        // Packets keep feeding while each one presents at or before the latest seen. Example: a
        // key frame at 10.08, then 10.00 and 10.04 are fed; 10.12 is fed and then the window
        // closes.
        if (newRun || time <= t.latestShown) {
            t.latestShown = std::max(t.latestShown, time);
            return {};
        }
        return closeWindow(t);
    }

    // Sound from a little before each join to a little after.
    if (newRun) {
        // When an earlier join's window is still open, it is extended rather than replayed again.
        if (!t.decoding) {
            t.decoding = true;
            t.frames = 0;
            for (const auto& [when, before] : t.recent)
                if (Result<void> step = send(t, before.get()); !step) return step;
        }
        t.windowPart = t.part;
        // The window runs to `decodeSeconds` after this join's start.
        t.decodeUntil = time + request_.decodeSeconds;
    }
    if (t.decoding) {
        // The packet past the window is not sent; only the window is closed.
        if (time >= t.decodeUntil) {
            if (Result<void> step = closeWindow(t); !step) return step;
        } else if (Result<void> step = send(t, pkt); !step) {
            return step;
        }
    }
    // Every sound packet is kept as a reference for replay at a later join.
    PacketPtr copy(av_packet_alloc());
    if (!copy || av_packet_ref(copy.get(), pkt) < 0) return outOfMemory();
    t.recent.emplace_back(time, std::move(copy));
    // Bounded also where the times stand still.
    constexpr size_t kMaxRecent = 500;
    // Packets older than `decodeSeconds` are dropped, and at most 500 are kept.
    while (!t.recent.empty() &&
           (t.recent.front().first < time - request_.decodeSeconds || t.recent.size() > kMaxRecent))
        t.recent.pop_front();
    return {};
}

// `EAGAIN` means the decoder is full: its frames are drained and the packet is sent again. `EOF`
// is accepted, as after the null packet of `closeWindow`.
Result<void> Proof::send(Track& t, const AVPacket* pkt) {
    for (;;) {
        const int err = avcodec_send_packet(t.decoder.get(), pkt);
        if (err == AVERROR(EAGAIN)) {
            if (Result<void> step = receive(t); !step) return step;
            continue;
        }
        if (err < 0 && err != AVERROR_EOF)
            return Failure(
                QStringLiteral("The %1 of the joined file \"%2\" does not decode near the "
                               "start of %3 (at %4).")
                    .arg(t.what(), name(), partName(t.windowPart), at(t.lastTime)));
        return receive(t);
    }
}

// Drains every ready frame; each one must decode without error flags, and each counts toward the
// window's frames.
Result<void> Proof::receive(Track& t) {
    for (;;) {
        const int err = avcodec_receive_frame(t.decoder.get(), frame_.get());
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return {};
        const bool clean =
            err >= 0 && !frame_->decode_error_flags && !(frame_->flags & AV_FRAME_FLAG_CORRUPT);
        // Unreferenced before the check, so the shared frame is left empty in every case.
        av_frame_unref(frame_.get());
        if (!clean)
            return Failure(
                QStringLiteral("The %1 of the joined file \"%2\" does not decode cleanly near "
                               "the start of %3 (at %4).")
                    .arg(t.what(), name(), partName(t.windowPart), at(t.lastTime)));
        ++t.frames;
    }
}

// The null packet draws out delayed frames, and the flush resets the decoder, so the next window
// starts without state from this one. A window with no clean frame fails only when sending worked.
Result<void> Proof::closeWindow(Track& t) {
    if (!t.decoding) return {};
    t.decoding = false;
    const Result<void> sent = send(t, nullptr);
    avcodec_flush_buffers(t.decoder.get());
    if (sent && t.frames == 0)
        return Failure(
            QStringLiteral("The %1 of the joined file \"%2\" shows nothing where %3 starts.")
                .arg(t.what(), name(), partName(t.windowPart)));
    return sent;
}

// Closes the last window and ends the last run of each track, then checks for logged packets never
// read, records each stream's span, and checks how each part's picture and sound start.
Result<void> Proof::finish() {
    for (Track* t : {&video_, &audio_}) {
        if (!t->stream) continue;
        if (Result<void> step = closeWindow(*t); !step) return step;
        if (Result<void> step = endRun(*t); !step) return step;
        if (t->logged && t->count < t->logged->written.size()) {
            const size_t missing = t->logged->written.size() - t->count;
            return Failure(
                QStringLiteral("The joined file \"%1\" ends at %2 without %3 %4 packets of %5.")
                    .arg(name(), at(t->end), QString::number(missing), t->what(),
                         partName(t->logged->written[t->count].part)));
        }
        if (t->count > 0) {
            // From the earliest presentation to the furthest end: first 0 and end 60.02 give 60.02
            // s.
            const double seconds = t->end - t->first;
            (t->video ? result_.videoSeconds : result_.audioSeconds) = seconds;
        }
    }
    for (const auto& [index, t] : others_) {
        if (t.count >= t.logged->written.size()) continue;
        return Failure(
            QStringLiteral("The joined file \"%1\" ends at %2 without %3 packets of its %4, of "
                           "%5.")
                .arg(name(), at(t.end), QString::number(t.logged->written.size() - t.count), t.what,
                     partName(t.logged->written[t.count].part)));
    }
    // `value` returns an empty optional for a track without a stream.
    for (int k = 0; k < request_.parts.size(); ++k) {
        const std::optional<double> picture = video_.partStarts.value(k);
        const std::optional<double> sound = audio_.partStarts.value(k);
        // Without a log, each part must have started a picture run and a sound run; with a log, a
        // stream may have nothing of a part.
        if (!logRead_ && video_.stream && !picture)
            return Failure(
                QStringLiteral("The joined file \"%1\" shows no picture where %2 starts (%3).")
                    .arg(name(), partName(k), at(starts_.value(k))));
        if (!logRead_ && audio_.stream && !sound)
            return Failure(
                QStringLiteral("The joined file \"%1\" has no sound where %2 starts (%3).")
                    .arg(name(), partName(k), at(starts_.value(k))));
        // Sound that starts later in its file than the picture: the joiner's silence fills the
        // start, and the part's own sound follows it where the file has it.
        const std::optional<double> filled = audio_.silenceBefore.value(k);
        // Sound that starts late is accepted when the joiner's silence starts with the picture.
        // Example: picture at 10.0, silence from 10.0, sound at 10.6, offset 0.1: accepted, though
        // 0.6 s apart. Without the silence it fails.
        const bool filledFromPicture = picture && sound && filled &&
                                       *filled <= *picture + request_.maxStartOffset &&
                                       *sound >= *picture - request_.maxStartOffset;
        if (picture && sound && !filledFromPicture &&
            std::fabs(*sound - *picture) > request_.maxStartOffset)
            return Failure(
                QStringLiteral(
                    "The picture and the sound of %1 do not start together in the joined file "
                    "\"%2\" (%3 s apart, at %4).")
                    .arg(partName(k), name(), secondsText(std::fabs(*sound - *picture)),
                         at(std::min(*sound, *picture))));
    }
    return {};
}

JoinProofResult Proof::run() {
    // Unlike `failed`, the second field of the result is set to true.
    const auto stopped = [this] {
        return ProofFailure{
            Failure(QStringLiteral("The check of the joined file \"%1\" was stopped.").arg(name())),
            true};
    };
    if (!frame_) return failed(outOfMemory());
    // With a log, packets are compared digest by digest; without one, parts are placed by length.
    if (!request_.packetLog.isEmpty()) {
        if (Result<void> step = readLog(); !step) return failed(step.failure());
        logRead_ = true;
        result_.packetsCompared = true;
    } else {
        const Result<void> placed = placeJoinsByLength();
        // Checked before the failure, so a stop during the scan is reported as stopped.
        if (cancel_) return stopped();
        if (!placed) return failed(placed.failure());
    }
    if (Result<void> step = openTracks(); !step) return failed(step.failure());

    PacketPtr pkt(av_packet_alloc());
    if (!pkt) return failed(outOfMemory());
    // -1 when the file has no byte stream or its size is unknown; progress is then not reported.
    const int64_t size = fmt_->pb ? avio_size(fmt_->pb) : -1;
    for (;;) {
        // Thousandths of the file read: 250 MB of 1000 MB stores 250.
        if (request_.readPermille && size > 0)
            request_.readPermille->store(
                static_cast<int>(std::clamp<int64_t>(avio_tell(fmt_->pb) * 1000 / size, 0, 1000)));
        if (cancel_) return stopped();
        const int err = av_read_frame(fmt_.get(), pkt.get());
        // A stop that came while the read waited: whatever the read found is not the file's end.
        if (cancel_) return stopped();
        if (err == AVERROR_EOF) break;
        if (err < 0)
            return failed(Failure(QStringLiteral("The joined file \"%1\" cannot be read beyond %2.")
                                      .arg(name(), at(std::max({0.0, video_.end, audio_.end})))));
        // Packets of the chosen picture and sound go to `onPacket`, logged other tracks to
        // `onOtherPacket`, and all others are skipped.
        Track* const t = video_.stream && pkt->stream_index == video_.stream->index   ? &video_
                         : audio_.stream && pkt->stream_index == audio_.stream->index ? &audio_
                                                                                      : nullptr;
        Result<void> read = t ? onPacket(*t, pkt.get()) : Result<void>();
        if (!t)
            if (const auto other = others_.find(pkt->stream_index); other != others_.end())
                read = onOtherPacket(other->second, pkt.get());
        // Unreferenced on each pass, so the same packet can be reused by the next read.
        av_packet_unref(pkt.get());
        if (!read) return failed(read.failure());
    }
    if (Result<void> step = finish(); !step) return failed(step.failure());
    return result_;
}

}  // namespace

// Turns off the library's logging for the whole process, then runs one proof.
JoinProofResult proveJoin(const JoinProofRequest& request, const std::atomic<bool>& cancel) {
    av_log_set_level(AV_LOG_QUIET);
    return Proof(request, cancel).run();
}

// Fails only when a present stream is shorter than expected by more than `tolerance`; a longer
// stream passes. Example: 60 s expected, picture 59.5 s, tolerance 0.2: fails. A stream that is
// absent is skipped.
Result<void> checkStreamLengths(const QString& joined, const QString& name, double expectedSeconds,
                                double tolerance) {
    av_log_set_level(AV_LOG_QUIET);
    const Result<StreamSpans> spans = scanStreamSpans(joined);
    if (!spans)
        return Failure(
            QStringLiteral("The joined file \"%1\" cannot be read to its end.").arg(name));
    for (const auto& [span, what] : {std::pair{&spans->video, QStringLiteral("picture")},
                                     {&spans->audio, QStringLiteral("sound")}}) {
        if (!span->present) continue;
        if (expectedSeconds - span->length() > tolerance)
            return Failure(
                QStringLiteral("The %1 of the joined file \"%2\" lasts only %3, but the videos "
                               "add up to %4.")
                    .arg(what, name, at(span->length()), at(expectedSeconds)));
    }
    return {};
}
