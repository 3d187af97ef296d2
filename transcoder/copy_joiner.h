#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "audio_layout.h"
#include "media/av_handles.h"
#include "media/stream_compat.h"
#include "media/track_plan.h"
#include "options.h"
#include "output_file.h"

struct AVBSFContext;
class AudioFraming;
class FrontIndex;
class JoinMetadata;
class PacketLogWriter;
class SilenceEncoder;
class SoundConverter;

// Joins the inputs without re-encoding (-ovc copy / -oac copy): their packets are written
// unchanged, one input after another on one timeline. Each input's audio and video start
// together where the previous input's video ended. Within an input, audio packets follow one
// another by their sample counts on the input's own clock (never by timestamps a container
// rounded), so every packet is kept; packets are dropped only at an input's start (priming,
// overlap with the previous input by more than half a frame) and end (overhang beyond its
// video). Encoded silence fills an input without audio and gaps its own timestamps show
// (more than a frame). Timestamps that restart or leap inside an input (MPEG-TS splices) are
// joined up first. Inputs are opened one at a time and packets streamed, so memory stays
// small. With -packetlog every packet read is logged with a digest and whether it was written.
struct BsfDeleter {
    void operator()(AVBSFContext* c) const;
};
using BsfHandle = std::unique_ptr<AVBSFContext, BsfDeleter>;

class CopyJoiner {
public:
    // True when the options ask for stream copy; throws TranscodeError when they mix copy for
    // one stream with encoding for the other.
    static bool requested(const Options& options);

    explicit CopyJoiner(Options options);
    ~CopyJoiner();
    // Probes every input and refuses, before anything is written, what cannot be copied into
    // one stream; throws TranscodeError naming the input and the parameter.
    void prepare();
    // NameTaken: with -noclobber a file appeared at the output's name; the finished file is kept
    // under keptPath().
    OutputFile::Outcome run(const std::atomic<bool>& stop);
    const std::string& keptPath() const { return file_.keptPath(); }

private:
    struct PendingAudio {
        PacketPtr pkt;
        int64_t start = 0;  // on the output timeline, in samples
        int64_t samples = 0;
        int64_t silenceFrames = 0;  // encoded silence written before it (a gap in its input)
        int64_t seq = 0;            // its number among its input's audio packets
    };
    // One sound track of the output. The first is the join's sound; the others are the inputs'
    // further sound tracks, matched by their order, laid out the same way.
    struct AudioTrack {
        AVStream* ost = nullptr;
        const AVCodecParameters* ref = nullptr;  // the format every part's packets have
        int logTrack = -1;  // -1: logged as the sound; else its stream index in the output
        std::unique_ptr<SilenceEncoder> silence;
        // Counts each packet's samples by the codec's framing, across the joins.
        std::unique_ptr<AudioFraming> framing;
        int frameSamples = 1024;
        int64_t end = 0;  // end of the audio written, in samples
        // Where the packets go, set up once frameSamples and the silence are known.
        AudioLayout layout{1024, false};
        std::deque<PendingAudio> queue;
        // The current input's stream, its filters and its packets' numbering; a converter where
        // its sound does not match the track's.
        AVStream* in = nullptr;
        BsfHandle bsf;
        int64_t seq = 0;
        std::unique_ptr<SoundConverter> converter;
    };
    // A subtitle, data or cover track: packets keep their bytes and their own times, moved by
    // their input's place; those beyond the input's picture are left out.
    struct PendingPacket {
        PacketPtr pkt;
        int64_t startUs = 0;  // on the output timeline
        int64_t seq = 0;
    };
    struct PlainTrack {
        AVStream* ost = nullptr;
        bool cover = false;
        AVStream* in = nullptr;
        int64_t seq = 0;
        int64_t lastDts = AV_NOPTS_VALUE;
        std::deque<PendingPacket> queue;
    };

    void checkInputs();
    void openOutput();
    void addTrackStreams();
    void copyInput(int part, const InputFacts& facts, const std::atomic<bool>& stop);
    void queueVideo(AVPacket* pkt, AVRational tb, const std::string& inBandSets, int64_t seq);
    void releaseVideo(const std::string& inBandSets, bool end);
    bool derivePts(bool end);
    void writeVideo(AVPacket* pkt, AVRational tb, const std::string& inBandSets, int64_t seq);
    void queueAudio(AudioTrack& t, AVPacket* pkt, AVRational tb, const AVCodecParameters* par,
                    int64_t seq);
    void queueConverted(AudioTrack& t, const AVPacket* pkt, AVRational tb);
    void releaseAudio(AudioTrack& t, int64_t limit);
    void writeAudio(AudioTrack& t, PendingAudio& a);
    void dropAudio(AudioTrack& t, const PendingAudio& a);
    void writeSilence(AudioTrack& t);
    void fillSilence(AudioTrack& t, int64_t until);
    void queuePlain(PlainTrack& t, AVPacket* pkt);
    void releasePlain(PlainTrack& t, int64_t limitUs, bool end);
    void releaseAll(int64_t limitUs);
    void logPacket(char stream, const AVStream* ost, int track, int part, int64_t seq,
                   const AVPacket* pkt, bool written);
    void writePacket(AVPacket* pkt);
    void reportProgress(bool force);
    int64_t samplesOf(const AudioTrack& t, int64_t us) const;
    int64_t setupBytes() const;
    void addUserData();

    Options options_;
    std::vector<InputFacts> inputs_;
    // Inputs still open from reading their facts, by position (null: opened again to copy).
    std::vector<InputContextPtr> opened_;
    const InputFacts* videoRef_ = nullptr;
    const InputFacts* audioRef_ = nullptr;
    double totalSeconds_ = 0;
    std::unique_ptr<JoinMetadata> metadata_;
    std::unique_ptr<FrontIndex> index_;
    int64_t estimatedSamples_ = 0;  // video frames and audio packets the inputs say they hold

    const AVOutputFormat* format_ = nullptr;
    OutputContextPtr out_;
    // The output is written under a temporary name and moved into place only when complete.
    // After the muxer, which it closes before it goes.
    OutputFile file_;
    AVStream* vost_ = nullptr;
    AVStream* aost_ = nullptr;  // the first sound track's stream
    // The other tracks the inputs share (further sound, subtitles, telemetry, cover art).
    TrackPlan tracks_;
    std::vector<std::vector<TrackFacts>> inputTracks_;  // per input
    // Deques: the tracks hold queues, which do not move cheaply.
    std::deque<AudioTrack> audio_;  // the first is aost_'s
    std::deque<PlainTrack> plain_;
    std::vector<std::string> userData_;  // the first part's moov/udta boxes, whole
    // H.264/HEVC packets normalised to Annex B, with the parameter sets at every key frame.
    bool videoInBand_ = false;
    // MPEG-4 Part 2 headers that differ between inputs, repeated at every key frame.
    bool videoDumpExtra_ = false;
    std::unique_ptr<PacketLogWriter> log_;
    int part_ = 0;            // the input being copied, from 0
    int videoNalLength_ = 0;  // length field size of the video packets handed to the muxer

    int64_t offsetUs_ = 0;  // where the current input starts on the output timeline
    int64_t shiftUs_ = 0;   // added to the current input's timestamps
    // Where the current input's first picture (the key frame before what it shows) lies on the
    // output timeline: before offsetUs_ where the output hides the pictures its edit list hides.
    int64_t partStartUs_ = 0;
    int64_t hiddenLeadUs_ = 0;     // how long those hidden pictures play; 0 when none
    int64_t inputVideoEndUs_ = 0;  // end of the current input's video on the output timeline
    int64_t lastVideoDts_ = AV_NOPTS_VALUE;
    // A picture without a presentation time (MPEG program streams give one only to the first
    // picture of each packet of theirs) waits, with the pictures after it, until the pictures
    // decoded after it show which time is left for it.
    struct HeldVideo {
        PacketPtr pkt;
        AVRational tb;
        int64_t seq = 0;
    };
    std::deque<HeldVideo> heldVideo_;
    std::deque<int64_t> recentPts_;  // of the current input's pictures written last, in their tb

    int64_t videoPackets_ = 0;
    int64_t audioPackets_ = 0;  // of every sound track
    int64_t plainPackets_ = 0;
    int64_t videoBytes_ = 0;
    int64_t audioBytes_ = 0;
    int64_t silencePackets_ = 0;
    int64_t droppedAudio_ = 0;
    int timestampJumps_ = 0;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point lastReport_;
};
