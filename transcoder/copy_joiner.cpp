#include "copy_joiner.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>

extern "C" {
#include <libavcodec/bsf.h>
#include <libavutil/avstring.h>
#include <libavutil/samplefmt.h>
}

#include "copy_inputs.h"
#include "copy_output.h"
#include "join_metadata.h"
#include "media/audio_framing.h"
#include "media/packet_log.h"
#include "media/timeline_join.h"
#include "media_input.h"
#include "silence_encoder.h"
#include "sound_converter.h"
#include "status_line.h"
#include "transcode_error.h"
#include "user_data.h"

namespace {

constexpr AVRational kMicroseconds{1, 1000000};

// A chain such as "h264_mp4toannexb,dump_extra"; an empty chain passes packets through.
BsfHandle makeFilters(const std::string& chain, const AVStream* in) {
    AVBSFContext* raw = nullptr;
    int err = av_bsf_list_parse_str(chain.empty() ? nullptr : chain.c_str(), &raw);
    if (err < 0) throw TranscodeError("cannot set up the bitstream filters " + chain);
    BsfHandle bsf(raw);
    err = avcodec_parameters_copy(bsf->par_in, in->codecpar);
    if (err < 0) throw TranscodeError("out of memory");
    bsf->time_base_in = in->time_base;
    err = av_bsf_init(bsf.get());
    if (err < 0)
        throw TranscodeError("cannot start the bitstream filters " + chain + ": " +
                             avErrorText(err));
    return bsf;
}

// The NAL unit types present in an Annex B packet, as a set of parameter-set flags.
bool hasAllParameterSets(AVCodecID codec, const AVPacket* pkt) {
    bool vps = codec != AV_CODEC_ID_HEVC;
    bool sps = false;
    bool pps = false;
    const uint8_t* d = pkt->data;
    for (int i = 0; i + 3 < pkt->size; ++i) {
        if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1) continue;
        const NalRole role = nalRole(codec, d[i + 3]);
        vps |= role == NalRole::Vps;
        sps |= role == NalRole::Sps;
        pps |= role == NalRole::Pps;
        i += 2;
    }
    return vps && sps && pps;
}

// AAC from ADTS (MPEG-TS) needs its stream header where the container keeps one.
BsfHandle audioFilters(const AVStream* in, const AVOutputFormat* format) {
    const bool adts =
        in->codecpar->codec_id == AV_CODEC_ID_AAC && in->codecpar->extradata_size == 0;
    return makeFilters(adts && storesLengthPrefixed(format) ? "aac_adtstoasc" : "", in);
}

}  // namespace

void BsfDeleter::operator()(AVBSFContext* c) const { av_bsf_free(&c); }

bool CopyJoiner::requested(const Options& o) {
    const CopyMode mode = copyMode(o.videoCopy, o.videoRequested && !o.videoCopy, o.audioCopy,
                                   o.audioRequested && !o.audioCopy);
    if (mode == CopyMode::HalfCopy && o.videoCopy)
        throw TranscodeError(
            "-ovc copy needs -oac copy: audio cannot be encoded while the "
            "video is copied");
    if (mode == CopyMode::HalfCopy)
        throw TranscodeError(
            "-oac copy needs -ovc copy: video cannot be encoded while the "
            "audio is copied");
    return mode == CopyMode::Copy;
}

CopyJoiner::CopyJoiner(Options options)
    : options_(std::move(options)), file_(options_.output, !options_.noSync) {}
CopyJoiner::~CopyJoiner() = default;

void CopyJoiner::prepare() {
    refuseOutputAmongInputs(options_.inputs, options_.output);
    metadata_ = std::make_unique<JoinMetadata>(options_);
    CopyInputs read = readCopyInputs(options_.inputs, *metadata_);
    inputs_ = std::move(read.facts);
    inputTracks_ = std::move(read.tracks);
    opened_ = std::move(read.opened);
    totalSeconds_ = read.totalSeconds;
    estimatedSamples_ = read.estimatedSamples;

    AVFormatContext* raw = nullptr;
    avformat_alloc_output_context2(&raw, copyJoinFormat(options_.output), nullptr,
                                   options_.output.c_str());
    if (!raw) throw TranscodeError("cannot set up the output \"" + options_.output + "\"");
    out_.reset(raw);
    format_ = out_->oformat;
    checkInputs();
}

void CopyJoiner::checkInputs() {
    for (const InputFacts& f : inputs_) {
        if (!videoRef_ && f.video) videoRef_ = &f;
        if (!audioRef_ && f.audio) audioRef_ = &f;
    }
    const auto refuse = [](const InputFacts& in, const InputFacts& ref, const std::string& why) {
        return TranscodeError("cannot copy \"" + in.path + "\" into one stream with \"" + ref.path +
                              "\": " + why);
    };
    // The rules the engine's plan of a Copy job asks too, so a row it shows as Copy is copied.
    std::vector<const InputFacts*> parts;
    for (const InputFacts& f : inputs_) parts.push_back(&f);
    const std::vector<CopyVerdict> verdicts =
        copyVerdicts(parts, videoRef_ ? &*videoRef_->video : nullptr,
                     audioRef_ ? &*audioRef_->audio : nullptr, format_);
    for (size_t i = 0; i < inputs_.size(); ++i) {
        const InputFacts& f = inputs_[i];
        const bool audioRule = verdicts[i].obstacle >= CopyObstacle::AudioCodec;
        if (!verdicts[i].copies())
            throw refuse(f, audioRule ? *audioRef_ : *videoRef_, verdicts[i].why);
        if (audioRef_ && !f.audio) {
            if (const auto why = SilenceEncoder::unsupportedReason(audioRef_->audio->par.get()))
                throw refuse(f, *audioRef_, "it has no audio, and " + *why);
        }
    }

    const std::string container = format_->long_name ? format_->long_name : format_->name;
    // One input is often the reference for both streams: each stream is checked on its own.
    for (const bool video : {true, false}) {
        const InputFacts* ref = video ? videoRef_ : audioRef_;
        if (!ref) continue;
        const AVCodecParameters* p =
            ref == videoRef_ ? ref->video->par.get() : ref->audio->par.get();
        if (!containerHolds(format_, p->codec_id))
            throw TranscodeError("the " + container + " container cannot hold " +
                                 codecTitle(p->codec_id) + " (from \"" + ref->path + "\")");
    }

    if (videoRef_) {
        const VideoFacts& ref = *videoRef_->video;
        const AVCodecID codec = ref.par->codec_id;
        if (usesParameterSets(codec)) {
            const InputFacts* odd = nullptr;
            for (const InputFacts& f : inputs_) {
                if (!odd && (f.video->parameterSets != ref.parameterSets ||
                             f.video->nalLengthSize != ref.nalLengthSize))
                    odd = &f;
            }
            // Where the container cannot switch sets, copyVerdicts has refused the odd part.
            if (!storesLengthPrefixed(format_) || odd || ref.parameterSets.empty())
                videoInBand_ = true;
        } else if (codec == AV_CODEC_ID_MPEG4) {
            for (const InputFacts& f : inputs_) {
                const AVCodecParameters* p = f.video->par.get();
                if (p->extradata_size != ref.par->extradata_size ||
                    (p->extradata_size > 0 &&
                     std::memcmp(p->extradata, ref.par->extradata, p->extradata_size) != 0))
                    videoDumpExtra_ = true;
            }
        }
    }
    // A camera keeps its settings in the user data of its files; the first part's go with the
    // join (its chapters list excepted: the join has its own).
    if (parameterSetSwitch(format_) == ParameterSetSwitch::InBandSampleEntry)
        for (std::string& box : readUserDataBoxes(metadata_->source(0)))
            if (boxType(box) != "chpl") userData_.push_back(std::move(box));

    std::vector<const std::vector<TrackFacts>*> partTracks;
    for (const auto& t : inputTracks_) partTracks.push_back(&t);
    tracks_ = planTracks(partTracks, format_, metadata_->timecode());

    // Sound tracks: the join's sound, then the further ones the plan keeps.
    if (audioRef_) {
        AudioTrack t;
        t.ref = audioRef_->audio->par.get();
        audio_.push_back(std::move(t));
    }
    for (const PlannedTrack& planned : tracks_.tracks) {
        if (planned.kind != TrackKind::Audio) continue;
        AudioTrack t;
        for (const TrackFacts& f : inputTracks_[planned.refPart])
            if (f.index == planned.source[planned.refPart]) t.ref = f.par.get();
        audio_.push_back(std::move(t));
    }
    for (size_t k = 0; k < audio_.size(); ++k) {
        AudioTrack& t = audio_[k];
        // A part that lacks this track gets silence there, if the codec allows it.
        bool gaps = false;
        if (k == 0) {
            gaps = std::any_of(inputs_.begin(), inputs_.end(),
                               [](const InputFacts& f) { return !f.audio; });
        } else {
            const PlannedTrack* planned = nullptr;
            int n = 0;
            for (const PlannedTrack& p : tracks_.tracks)
                if (p.kind == TrackKind::Audio && ++n == static_cast<int>(k)) planned = &p;
            gaps = std::count(planned->source.begin(), planned->source.end(), -1) > 0;
        }
        // Needed for an input without audio; otherwise only to close gaps, when possible.
        try {
            if (gaps || !SilenceEncoder::unsupportedReason(t.ref))
                t.silence = std::make_unique<SilenceEncoder>(t.ref);
        } catch (const TranscodeError&) {
            // The join's own sound must be whole; a further track keeps its gaps as holes.
            if (gaps && k == 0) throw;
        }
        if (t.silence) t.frameSamples = t.silence->frameSamples();
        t.layout = AudioLayout(t.frameSamples, t.silence != nullptr);
    }
}

void CopyJoiner::openOutput() {
    AVFormatContext* fmt = out_.get();
    if (videoRef_) vost_ = addCopiedVideo(fmt, *videoRef_->video, videoInBand_);
    addTrackStreams();
    // FLAC and Opus in MP4 are standard, yet FFmpeg 5 still calls them experimental there.
    for (const AudioTrack& t : audio_)
        if (parameterSetSwitch(format_) == ParameterSetSwitch::InBandSampleEntry &&
            (t.ref->codec_id == AV_CODEC_ID_FLAC || t.ref->codec_id == AV_CODEC_ID_OPUS))
            fmt->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;

    metadata_->applyToHeader(fmt, vost_, aost_);
    // One timecode for the whole file, where the first part's starts: the ISO muxers make a
    // timecode track of it, Matroska a tag.
    if (vost_ && !tracks_.timecode.empty())
        av_dict_set(&vost_->metadata, "timecode", tracks_.timecode.c_str(), 0);

    if (const int err = file_.open(fmt); err < 0)
        throw TranscodeError("cannot create \"" + options_.output + "\": " + avErrorText(err));
    index_ = std::make_unique<FrontIndex>(format_, options_.indexRoom);
    AVDictionary* headerOptions =
        index_->headerOptions(estimatedSamples_, metadata_->chapterCount(), setupBytes());
    // Matroska's CRC-32 elements guard each cluster against damage that a copy does not cause and
    // that players do not check for; computing them took a fifth of an MKV copy's processor time.
    if (std::strcmp(format_->name, "matroska") == 0 || std::strcmp(format_->name, "webm") == 0)
        av_dict_set(&headerOptions, "write_crc32", "0", 0);
    const int err = avformat_write_header(fmt, &headerOptions);
    av_dict_free(&headerOptions);
    if (err < 0)
        throw TranscodeError("cannot start the output \"" + options_.output +
                             "\": " + avErrorText(err));
    index_->afterHeader(fmt);
}

void CopyJoiner::addTrackStreams() {
    AVFormatContext* fmt = out_.get();
    const auto inputStream = [&](const PlannedTrack& t) {
        const InputContextPtr& opened = opened_[t.refPart];
        InputContextPtr own;
        if (!opened) own = openInput(inputs_[t.refPart].path);
        const AVFormatContext* in = opened ? opened.get() : own.get();
        AVStream* from = in->streams[t.source[t.refPart]];
        return std::pair{std::move(own), from};
    };
    size_t audio = 0;
    for (AudioTrack& t : audio_) {
        t.ost = addCopiedStream(fmt, t.ref);
        addAacConfig(t.ost->codecpar, t.ref);
        t.ost->time_base = {1, t.ref->sample_rate};
        t.framing = std::make_unique<AudioFraming>(t.ost->codecpar);
        if (audio++ == 0) {
            neutralFlacHeader(t.ost->codecpar, inputs_);
            aost_ = t.ost;
            continue;
        }
        t.logTrack = t.ost->index;
    }
    audio = 1;
    for (const PlannedTrack& planned : tracks_.tracks) {
        const auto [own, from] = inputStream(planned);
        if (planned.kind == TrackKind::Audio) {
            copyTrackTags(audio_[audio++].ost, from);
            continue;
        }
        PlainTrack t;
        t.cover = planned.kind == TrackKind::Cover;
        t.ost = addCopiedStream(fmt, from->codecpar);
        // The data tracks' sample entries (telemetry's gpmd) are what their readers look for.
        if (planned.kind == TrackKind::Data) t.ost->codecpar->codec_tag = from->codecpar->codec_tag;
        t.ost->time_base = from->time_base;
        copyTrackTags(t.ost, from);
        plain_.push_back(std::move(t));
    }
}

void CopyJoiner::addUserData() {
    if (userData_.empty()) return;
    avio_flush(out_->pb);
    // What the muxer wrote there itself (tags, chapters) stays as it wrote it.
    const std::vector<std::string> own = boxTypes(readUserDataBoxes(file_.temporaryPath()));
    std::vector<std::string> boxes;
    for (const std::string& box : userData_) {
        const std::string type = boxType(box);
        if (std::find(own.begin(), own.end(), type) == own.end()) boxes.push_back(box);
    }
    if (addUserDataBoxes(file_.temporaryPath(), boxes)) {
        if (!boxes.empty())
            std::printf("User data of \"%s\" carried over: %zu boxes\n",
                        metadata_->source(0).c_str(), boxes.size());
    } else {
        std::printf(
            "Note: the user data of \"%s\" (camera settings) could not be carried over: "
            "no room before the media data\n",
            metadata_->source(0).c_str());
    }
}

int64_t CopyJoiner::setupBytes() const {
    int64_t bytes = 0;
    for (const std::string& box : userData_) bytes += static_cast<int64_t>(box.size()) + 8;
    for (unsigned i = 0; i < out_->nb_streams; ++i)
        bytes += out_->streams[i]->codecpar->extradata_size;
    return bytes;
}

OutputFile::Outcome CopyJoiner::run(const std::atomic<bool>& stop) {
    for (size_t i = 0; i < inputs_.size(); ++i)
        std::printf("Input %zu: %s\n", i + 1, describeInput(inputs_[i]).c_str());
    std::string streams;
    if (videoRef_)
        streams = codecTitle(videoRef_->video->par->codec_id) +
                  (videoInBand_ ? " with parameter sets at every key frame" : "");
    if (audioRef_)
        streams += (streams.empty() ? "" : " + ") + codecTitle(audioRef_->audio->par->codec_id);
    std::printf("Output: %s (%s, streams copied: %s)\n", options_.output.c_str(), format_->name,
                streams.c_str());
    // A profile's command line carries the encoding settings too; copied streams keep theirs.
    if (options_.size || options_.fps || options_.sampleRate || options_.channels ||
        options_.videoBitrate || options_.audioBitrate || options_.aspect)
        std::printf(
            "Note: size, frame rate, aspect, sample rate, channels and bitrates are "
            "kept as the inputs have them; those options do not apply to copying\n");
    std::fflush(stdout);

    started_ = lastReport_ = std::chrono::steady_clock::now();
    const auto writeInputs = [&] {
        if (!options_.packetLog.empty()) {
            try {
                log_ = std::make_unique<PacketLogWriter>(options_.packetLog);
            } catch (const std::runtime_error& e) {
                throw TranscodeError(e.what());
            }
        }
        openOutput();
        for (size_t i = 0; i < inputs_.size(); ++i) {
            if (stop) break;
            copyInput(static_cast<int>(i), inputs_[i], stop);
        }
    };
    const auto complete = [&] {
        const AVRational frame =
            videoRef_ ? av_inv_q(videoRef_->video->frameRate)
                      : AVRational{audio_.empty() ? 1024 : audio_[0].frameSamples, 48000};
        metadata_->addChapters(out_.get(), offsetUs_, av_rescale_q(1, frame, kMicroseconds));
        index_->beforeTrailer(out_.get(), videoPackets_ + audioPackets_ + plainPackets_,
                              static_cast<int>(out_->nb_chapters), setupBytes(), file_.url());
        const int err = av_write_trailer(out_.get());
        if (err < 0) throw TranscodeError("cannot finish the output: " + avErrorText(err));
        addUserData();
        // The log is whole before the output takes its name: a placed output always has one.
        if (log_) {
            try {
                log_->close();
            } catch (const std::runtime_error& e) {
                throw TranscodeError(e.what());
            }
        }
    };
    OutputFile::Outcome outcome = OutputFile::Outcome::Interrupted;
    try {
        outcome = file_.run(stop, options_.noClobber, writeInputs, complete);
    } catch (...) {
        std::fputs("\n", stdout);
        std::fflush(stdout);
        throw;
    }
    if (outcome != OutputFile::Outcome::Placed) return outcome;
    reportProgress(true);
    const double pos = offsetUs_ / 1e6;
    std::printf("\nVideo stream: %8.3f kbit/s  %lld frames, audio stream: %8.3f kbit/s\n",
                pos > 0 ? videoBytes_ * 8 / pos / 1000 : 0.0, static_cast<long long>(videoPackets_),
                pos > 0 ? audioBytes_ * 8 / pos / 1000 : 0.0);
    if (silencePackets_ > 0 || droppedAudio_ > 0)
        std::printf(
            "Audio at the joins: %lld silent frames added, %lld priming, overlapping or "
            "overhanging dropped\n",
            static_cast<long long>(silencePackets_), static_cast<long long>(droppedAudio_));
    if (timestampJumps_ > 0)
        std::printf("Timestamps restarted or leapt %d times; the timeline was joined up\n",
                    timestampJumps_);
    if (log_ || !options_.packetLog.empty())
        std::printf("Packet log: %s\n", options_.packetLog.c_str());
    std::printf("Done: %.3f s written to %s\n", pos, options_.output.c_str());
    std::fflush(stdout);
    return outcome;
}

int64_t CopyJoiner::samplesOf(const AudioTrack& t, int64_t us) const {
    return av_rescale_q(us, kMicroseconds, {1, t.ref->sample_rate});
}

void CopyJoiner::copyInput(int part, const InputFacts& facts, const std::atomic<bool>& stop) {
    InputContextPtr fmt = std::move(opened_[part]);
    if (!fmt) fmt = openInput(facts.path);
    const StreamChoice streams = chooseStreams(fmt.get());
    AVStream* vin = vost_ ? streams.video : nullptr;
    AVStream* ain = aost_ ? streams.audio : nullptr;
    part_ = part;
    metadata_->partStarts(static_cast<size_t>(part), offsetUs_);

    // Time 0 of this input: where its video starts, or its audio when there is no video.
    AVStream* lead = vin ? vin : ain;
    const bool leadStart = lead && lead->start_time != AV_NOPTS_VALUE;
    const int64_t originUs =
        leadStart ? av_rescale_q(lead->start_time, lead->time_base, kMicroseconds) : 0;
    // Pictures the input's edit list hides before its first shown one go into the join: before
    // the part's place under the output's own edit list where it hides them, else from the
    // part's place on, shown, with their sound.
    hiddenLeadUs_ =
        vin ? av_rescale_q(facts.video->hiddenLead, facts.video->timeBase, kMicroseconds) : 0;
    const bool hideLead = hiddenLeadUs_ > 0 && hidesLead(format_, static_cast<size_t>(part));
    partStartUs_ = offsetUs_ - (hideLead ? hiddenLeadUs_ : 0);
    shiftUs_ = partStartUs_ - (originUs - hiddenLeadUs_);
    inputVideoEndUs_ = offsetUs_;

    // Which of this input's streams goes into which track of the output.
    std::vector<AudioTrack*> audioOf(fmt->nb_streams, nullptr);
    std::vector<PlainTrack*> plainOf(fmt->nb_streams, nullptr);
    if (ain) audio_[0].in = ain;
    size_t extraAudio = 1;
    size_t plain = 0;
    for (const PlannedTrack& planned : tracks_.tracks) {
        const int index = planned.source[part];
        AVStream* in = index >= 0 ? fmt->streams[index] : nullptr;
        if (planned.kind != TrackKind::Audio) {
            plain_[plain++].in = in;
            continue;
        }
        AudioTrack& t = audio_[extraAudio++];
        t.in = in;
        if (in && planned.convert[part]) t.converter = std::make_unique<SoundConverter>(in, t.ref);
    }
    for (AudioTrack& t : audio_) {
        t.seq = 0;
        t.bsf.reset();
        // Where the input's time 0 and its first picture fall, in the track's samples.
        const AVRational samples{1, t.ref->sample_rate};
        const int64_t shift =
            samplesOf(t, partStartUs_ + hiddenLeadUs_) -
            (leadStart ? av_rescale_q(lead->start_time, lead->time_base, samples) : 0);
        t.layout.beginPart(shift, samplesOf(t, partStartUs_), hiddenLeadUs_ > 0, hideLead);
        if (!t.in) continue;
        audioOf[t.in->index] = &t;
        t.bsf = audioFilters(t.in, format_);
    }
    for (PlainTrack& t : plain_) {
        t.seq = 0;
        if (t.in) plainOf[t.in->index] = &t;
    }
    TimelineJoin timeline(fmt.get(), vin, ain, facts.video ? facts.video->frameRate : AVRational{});

    BsfHandle vbsf;
    std::string inBandSets;
    if (vin) {
        std::string chain;
        const AVCodecID codec = vin->codecpar->codec_id;
        videoNalLength_ = facts.video->nalLengthSize;
        if (videoInBand_) {
            if (facts.video->nalLengthSize > 0)
                chain = codec == AV_CODEC_ID_H264 ? "h264_mp4toannexb" : "hevc_mp4toannexb";
            inBandSets = annexB(facts.video->parameterSets);
            videoNalLength_ = 0;
        }
        if (codec == AV_CODEC_ID_MPEG4) {
            // AVI's packed B-frames are an AVI habit other containers do not expect.
            if (std::strcmp(fmt->iformat->name, "avi") == 0 && std::strcmp(format_->name, "avi"))
                chain = "mpeg4_unpack_bframes";
            if (videoDumpExtra_)
                chain += std::string(chain.empty() ? "" : ",") + "dump_extra=freq=keyframe";
        }
        vbsf = makeFilters(chain, vin);
    }

    // Packets are numbered in the order they come out of the (one-to-one) filters, which is
    // the order they were read.
    int64_t videoSeq = 0;
    PacketPtr pkt = makePacket();
    // Where in the input the packet read last lies, for the failures below.
    int64_t readUs = 0;
    const auto atText = [&] {
        char at[32];
        std::snprintf(at, sizeof at, "%.2f s", readUs / 1e6);
        return std::string(at);
    };
    const auto uncopied = [&](bool audio, int err) {
        return TranscodeError(std::string(audio ? "a sound" : "a picture") + " packet of \"" +
                              facts.path + "\" at " + atText() +
                              " cannot be copied: " + avErrorText(err));
    };
    // A packet the filters refuse would be missing from the join (and from its packet log):
    // the join fails instead, naming the input.
    const auto drain = [&](AVBSFContext* bsf, AudioTrack* audio) {
        for (;;) {
            const int err = av_bsf_receive_packet(bsf, pkt.get());
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
            if (err < 0) throw uncopied(audio != nullptr, err);
            if (!audio)
                queueVideo(pkt.get(), bsf->time_base_out, inBandSets, videoSeq++);
            else if (audio->converter)
                queueConverted(*audio, pkt.get(), bsf->time_base_out);
            else
                queueAudio(*audio, pkt.get(), bsf->time_base_out, audio->in->codecpar,
                           audio->seq++);
            av_packet_unref(pkt.get());
        }
    };

    while (!stop) {
        const int err = av_read_frame(fmt.get(), pkt.get());
        // The end, also where a demuxer calls the cut-off packet at the file's end invalid; an
        // error of the file itself, or one in the middle, leaves packets unread.
        const bool fileError = fmt->pb && fmt->pb->error < 0 && fmt->pb->error != AVERROR_EOF;
        if (!fileError && (err == AVERROR_EOF || (err < 0 && avio_feof(fmt->pb)))) break;
        if (err < 0)
            throw TranscodeError("\"" + facts.path + "\" cannot be read after " + atText() + ": " +
                                 avErrorText(fileError ? fmt->pb->error : err));
        const auto index = static_cast<size_t>(pkt->stream_index);
        if (const AVStream* st = fmt->streams[index]; pkt->dts != AV_NOPTS_VALUE)
            readUs = av_rescale_q(pkt->dts, st->time_base, kMicroseconds) - originUs;
        AVBSFContext* bsf = nullptr;
        AudioTrack* audio = index < audioOf.size() ? audioOf[index] : nullptr;
        if (vin && pkt->stream_index == vin->index) bsf = vbsf.get();
        if (audio) bsf = audio->bsf.get();
        if (!bsf) {
            if (PlainTrack* t = index < plainOf.size() ? plainOf[index] : nullptr)
                queuePlain(*t, pkt.get());
            av_packet_unref(pkt.get());
            continue;
        }
        timeline.apply(pkt.get());
        const int sent = av_bsf_send_packet(bsf, pkt.get());
        av_packet_unref(pkt.get());
        if (sent < 0) throw uncopied(audio != nullptr, sent);
        drain(bsf, audio);
    }
    if (vbsf) {
        av_bsf_send_packet(vbsf.get(), nullptr);
        drain(vbsf.get(), nullptr);
        releaseVideo(inBandSets, true);
    }
    recentPts_.clear();
    for (AudioTrack& t : audio_) {
        if (!t.bsf) continue;
        av_bsf_send_packet(t.bsf.get(), nullptr);
        drain(t.bsf.get(), &t);
        if (t.converter) queueConverted(t, nullptr, {1, t.ref->sample_rate});
        t.converter.reset();
    }
    timestampJumps_ += timeline.jumps();

    // Sound beyond this input's video is left out, a shortfall filled with silence; the same
    // holds for every sound track, so each part's tracks start together.
    // Without a picture, the join's sound sets the part's length.
    int64_t endUs = vost_ ? inputVideoEndUs_ : std::numeric_limits<int64_t>::max();
    for (size_t k = 0; k < audio_.size(); ++k) {
        AudioTrack& t = audio_[k];
        const bool bounded = vost_ || k > 0;
        const int64_t end = bounded ? samplesOf(t, endUs) : std::numeric_limits<int64_t>::max();
        releaseAudio(t, end);
        for (const PendingAudio& a : t.queue) dropAudio(t, a);
        t.queue.clear();
        if (bounded) fillSilence(t, end);
        t.layout.endPart(t.end);
        t.in = nullptr;
        if (k == 0 && !vost_) endUs = av_rescale_q(t.end, {1, t.ref->sample_rate}, kMicroseconds);
    }
    for (PlainTrack& t : plain_) {
        releasePlain(t, endUs, true);
        t.in = nullptr;
    }
    if (vost_)
        offsetUs_ = inputVideoEndUs_;
    else if (aost_)
        offsetUs_ = av_rescale_q(audio_[0].end, {1, audio_[0].ref->sample_rate}, kMicroseconds);
    reportProgress(false);
}

void CopyJoiner::queueVideo(AVPacket* pkt, AVRational tb, const std::string& inBandSets,
                            int64_t seq) {
    HeldVideo held{makePacket(), tb, seq};
    av_packet_move_ref(held.pkt.get(), pkt);
    heldVideo_.push_back(std::move(held));
    releaseVideo(inBandSets, false);
}

void CopyJoiner::releaseVideo(const std::string& inBandSets, bool end) {
    while (!heldVideo_.empty()) {
        AVPacket* front = heldVideo_.front().pkt.get();
        if (front->pts == AV_NOPTS_VALUE && front->dts != AV_NOPTS_VALUE && !derivePts(end)) return;
        HeldVideo held = std::move(heldVideo_.front());
        heldVideo_.pop_front();
        if (held.pkt->pts != AV_NOPTS_VALUE) {
            recentPts_.push_back(held.pkt->pts);
            if (recentPts_.size() > 64) recentPts_.pop_front();
        }
        writeVideo(held.pkt.get(), held.tb, inBandSets, held.seq);
    }
}

// The first picture held has a decoding time but no presentation time: it is shown at the first
// frame slot from its decoding time on that no picture around it takes, as a decoder's order
// gives it (a B-picture at once, a reference picture where the next one is decoded). A picture
// decoded k places later is shown no earlier than k frames later, so slot k is decided once k
// pictures after it are known. False while that needs pictures not read yet.
bool CopyJoiner::derivePts(bool end) {
    HeldVideo& held = heldVideo_.front();
    AVPacket* pkt = held.pkt.get();
    int64_t frame = pkt->duration;
    if (frame <= 0) frame = av_rescale_q(1, av_inv_q(videoRef_->video->frameRate), held.tb);
    if (frame <= 0) {
        pkt->pts = pkt->dts;
        return true;
    }
    const auto taken = [&](int64_t slot) {
        const auto near = [&](int64_t pts) {
            return pts != AV_NOPTS_VALUE && std::llabs(pts - slot) < frame / 2 + 1;
        };
        if (std::any_of(recentPts_.begin(), recentPts_.end(), near)) return true;
        return std::any_of(heldVideo_.begin() + 1, heldVideo_.end(),
                           [&](const HeldVideo& h) { return near(h.pkt->pts); });
    };
    // Beyond this many pictures no decoder reorders.
    constexpr size_t kMostReordered = 32;
    for (size_t k = 0; k < kMostReordered; ++k) {
        const int64_t slot = pkt->dts + static_cast<int64_t>(k) * frame;
        if (taken(slot)) continue;
        if (heldVideo_.size() - 1 < k && !end && heldVideo_.size() < kMostReordered) return false;
        pkt->pts = slot;
        return true;
    }
    pkt->pts = pkt->dts;
    return true;
}

void CopyJoiner::writeVideo(AVPacket* pkt, AVRational tb, const std::string& inBandSets,
                            int64_t seq) {
    const AVCodecID codec = vost_->codecpar->codec_id;
    if (videoInBand_ && (pkt->flags & AV_PKT_FLAG_KEY) && !inBandSets.empty() &&
        !hasAllParameterSets(codec, pkt)) {
        PacketPtr with = makePacket();
        if (av_new_packet(with.get(), static_cast<int>(inBandSets.size()) + pkt->size) < 0)
            throw TranscodeError("out of memory");
        std::memcpy(with->data, inBandSets.data(), inBandSets.size());
        std::memcpy(with->data + inBandSets.size(), pkt->data, pkt->size);
        av_packet_copy_props(with.get(), pkt);
        av_packet_unref(pkt);
        av_packet_move_ref(pkt, with.get());
    }

    const AVRational otb = vost_->time_base;
    const int64_t shift = av_rescale_q(shiftUs_, kMicroseconds, otb);
    int64_t pts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    // Matroska gives the first reordered packets no decode time; their presentation time would
    // push the decode order ahead of the packets after them.
    const bool guessDts = pkt->dts == AV_NOPTS_VALUE && lastVideoDts_ != AV_NOPTS_VALUE;
    int64_t dts = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
    int64_t dur = pkt->duration > 0 ? av_rescale_q(pkt->duration, tb, otb) : 0;
    if (dur <= 0)
        dur = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(videoRef_->video->frameRate), otb));
    if (pts == AV_NOPTS_VALUE) {
        pts = dts = av_rescale_q(inputVideoEndUs_, kMicroseconds, otb);
    } else {
        pts = av_rescale_q(pts, tb, otb) + shift;
        dts = av_rescale_q(dts, tb, otb) + shift;
    }
    if (guessDts) dts = lastVideoDts_ + 1;
    // Decode order must keep rising across a join, also when the inputs reorder differently.
    if (lastVideoDts_ != AV_NOPTS_VALUE && dts <= lastVideoDts_) dts = lastVideoDts_ + 1;
    if (pts < dts) pts = dts;
    lastVideoDts_ = dts;
    inputVideoEndUs_ = std::max(inputVideoEndUs_, av_rescale_q(pts + dur, otb, kMicroseconds));

    pkt->pts = pts;
    pkt->dts = dts;
    pkt->duration = dur;
    pkt->stream_index = vost_->index;
    ++videoPackets_;
    videoBytes_ += pkt->size;
    logPacket('v', vost_, -1, part_, seq, pkt, true);
    writePacket(pkt);
    releaseAll(inputVideoEndUs_);
    reportProgress(false);
}

void CopyJoiner::queueAudio(AudioTrack& t, AVPacket* pkt, AVRational tb,
                            const AVCodecParameters* par, int64_t seq) {
    PendingAudio a;
    a.seq = seq;
    a.samples = t.framing->next(pkt, tb);
    const AVRational samples{1, par->sample_rate};
    const int64_t rawTs = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    // The packet's place by its own clock, in samples of the input's timeline.
    const std::optional<int64_t> ts =
        rawTs == AV_NOPTS_VALUE ? std::nullopt
                                : std::optional<int64_t>(av_rescale_q(rawTs, tb, samples));
    a.pkt = makePacket();
    av_packet_move_ref(a.pkt.get(), pkt);

    // "Wholly" before the picture within what timestamps round to: 10 ms.
    const AudioLayout::Place place = t.layout.place(
        ts, a.samples, AudioFraming::isAllPriming(a.pkt.get(), a.samples), par->sample_rate / 100);
    if (place.drop) {
        dropAudio(t, a);
        return;
    }
    if (place.rewind) t.end = place.start;
    a.silenceFrames = place.silenceFrames;
    a.start = place.start;
    t.queue.push_back(std::move(a));
    // Held until the video shows whether the packet lies within this input's length.
    releaseAudio(t, vost_ ? samplesOf(t, inputVideoEndUs_) : std::numeric_limits<int64_t>::max());
}

// A part's sound converted into the track's format is laid out as copied sound is; the packets
// carry their place in samples of the track's rate.
void CopyJoiner::queueConverted(AudioTrack& t, const AVPacket* pkt, AVRational tb) {
    std::vector<PacketPtr> made;
    t.converter->convert(pkt, tb, made);
    for (PacketPtr& p : made) queueAudio(t, p.get(), {1, t.ref->sample_rate}, t.ref, t.seq++);
}

void CopyJoiner::releaseAudio(AudioTrack& t, int64_t limit) {
    while (!t.queue.empty() && t.queue.front().start + t.queue.front().samples / 2 < limit) {
        writeAudio(t, t.queue.front());
        t.queue.pop_front();
    }
}

void CopyJoiner::writeAudio(AudioTrack& t, PendingAudio& a) {
    for (int64_t i = 0; i < a.silenceFrames; ++i) writeSilence(t);
    // Without silence for the codec, a gap stays a gap in the timestamps.
    if (a.start > t.end) t.end = a.start;
    AVPacket* pkt = a.pkt.get();
    const AVRational samples{1, t.ref->sample_rate};
    pkt->pts = pkt->dts = av_rescale_q(t.end, samples, t.ost->time_base);
    pkt->duration = av_rescale_q(a.samples, samples, t.ost->time_base);
    pkt->stream_index = t.ost->index;
    t.end += a.samples;
    if (t.ost == aost_) audioBytes_ += pkt->size;
    ++audioPackets_;
    logPacket('a', t.ost, t.logTrack, part_, a.seq, pkt, true);
    writePacket(pkt);
}

void CopyJoiner::dropAudio(AudioTrack& t, const PendingAudio& a) {
    ++droppedAudio_;
    logPacket('a', t.ost, t.logTrack, part_, a.seq, a.pkt.get(), false);
}

void CopyJoiner::writeSilence(AudioTrack& t) {
    const AVRational samples{1, t.ref->sample_rate};
    PacketPtr pkt = t.silence->next();
    pkt->pts = pkt->dts = av_rescale_q(t.end, samples, t.ost->time_base);
    pkt->duration = av_rescale_q(t.frameSamples, samples, t.ost->time_base);
    pkt->stream_index = t.ost->index;
    t.end += t.frameSamples;
    if (t.ost == aost_) audioBytes_ += pkt->size;
    ++silencePackets_;
    ++audioPackets_;
    logPacket('a', t.ost, t.logTrack, -1, silencePackets_ - 1, pkt.get(), true);
    writePacket(pkt.get());
}

void CopyJoiner::fillSilence(AudioTrack& t, int64_t until) {
    if (!t.silence) return;
    while (until - t.end > t.frameSamples / 2) writeSilence(t);
}

void CopyJoiner::queuePlain(PlainTrack& t, AVPacket* pkt) {
    PendingPacket p;
    p.seq = t.seq++;
    const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    // A cover has no time: it belongs to the start.
    p.startUs = t.cover || ts == AV_NOPTS_VALUE
                    ? offsetUs_
                    : av_rescale_q(ts, t.in->time_base, kMicroseconds) + shiftUs_;
    p.pkt = makePacket();
    av_packet_move_ref(p.pkt.get(), pkt);
    t.queue.push_back(std::move(p));
    releasePlain(t, vost_ ? inputVideoEndUs_ : std::numeric_limits<int64_t>::max(), false);
}

// Packets that start within the input's picture so far are written; at the input's end
// (`end`), the rest lie beyond it and are left out.
void CopyJoiner::releasePlain(PlainTrack& t, int64_t limitUs, bool end) {
    while (!t.queue.empty()) {
        PendingPacket& p = t.queue.front();
        AVPacket* pkt = p.pkt.get();
        const bool within = p.startUs < limitUs || t.cover;
        if (!within && !end) return;
        if (!within) {
            logPacket('a', t.ost, t.ost->index, part_, p.seq, pkt, false);
            t.queue.pop_front();
            continue;
        }
        const AVRational tb = t.ost->time_base;
        const int64_t start = av_rescale_q(p.startUs, kMicroseconds, tb);
        const int64_t dts = pkt->dts != AV_NOPTS_VALUE && pkt->pts != AV_NOPTS_VALUE
                                ? start - av_rescale_q(pkt->pts - pkt->dts, t.in->time_base, tb)
                                : start;
        pkt->duration = av_rescale_q(pkt->duration, t.in->time_base, tb);
        pkt->pts = start;
        // Each track's times keep rising across the joins, as the muxers need.
        pkt->dts = t.lastDts != AV_NOPTS_VALUE ? std::max(dts, t.lastDts + 1) : dts;
        if (pkt->pts < pkt->dts) pkt->pts = pkt->dts;
        t.lastDts = pkt->dts;
        pkt->stream_index = t.ost->index;
        ++plainPackets_;
        // An MP4's cover goes into its header, not into a track: there is no packet to find.
        if (!t.cover) logPacket('a', t.ost, t.ost->index, part_, p.seq, pkt, true);
        writePacket(pkt);
        t.queue.pop_front();
    }
}

void CopyJoiner::releaseAll(int64_t limitUs) {
    for (AudioTrack& t : audio_) releaseAudio(t, samplesOf(t, limitUs));
    for (PlainTrack& t : plain_) releasePlain(t, limitUs, false);
}

void CopyJoiner::logPacket(char stream, const AVStream* ost, int track, int part, int64_t seq,
                           const AVPacket* pkt, bool written) {
    if (!log_) return;
    LoggedPacket p;
    // The join's picture and sound are 'v' and 'a'; any other track goes by its number.
    p.stream = track >= 0 ? 't' : stream;
    p.track = track >= 0 ? track : 0;
    p.part = part;
    p.seq = seq;
    const bool video = stream == 'v';
    p.digest =
        packetDigest(ost->codecpar->codec_id, video ? videoNalLength_ : 0, pkt->data, pkt->size);
    p.size = pkt->size;
    p.written = written;
    log_->add(p);
}

void CopyJoiner::writePacket(AVPacket* pkt) {
    // Side data of the source (skip samples, new extradata) and its edit list's marks describe
    // the source's timeline; the output's own timestamps say what is shown.
    av_packet_free_side_data(pkt);
    pkt->flags &= ~AV_PKT_FLAG_DISCARD;
    pkt->pos = -1;
    const int err = av_interleaved_write_frame(out_.get(), pkt);
    if (err < 0) throw TranscodeError("cannot write to the output: " + avErrorText(err));
}

void CopyJoiner::reportProgress(bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - lastReport_ < std::chrono::milliseconds(50)) return;
    lastReport_ = now;
    const double elapsed = std::chrono::duration<double>(now - started_).count();
    double pos = vost_ ? inputVideoEndUs_ / 1e6 : 0;
    const double audioPos =
        aost_ ? static_cast<double>(audio_[0].end) / audio_[0].ref->sample_rate : pos;
    if (!vost_ && aost_) pos = audioPos;
    const double fraction = totalSeconds_ > 0 ? std::clamp(pos / totalSeconds_, 0.0, 1.0) : 0.0;
    const int remaining =
        fraction > 0 ? static_cast<int>(elapsed / fraction * (1 - fraction) / 60) : 0;
    const int64_t bytes = out_->pb ? avio_tell(out_->pb) : 0;
    const std::string line =
        StatusLine::format(pos, videoPackets_, static_cast<int>(fraction * 100),
                           elapsed > 0 ? videoPackets_ / elapsed : 0, remaining,
                           bytes / (1024 * 1024), vost_ && aost_ ? audioPos - pos : 0.0,
                           pos > 0 ? static_cast<int>(videoBytes_ * 8 / pos / 1000) : 0,
                           pos > 0 ? static_cast<int>(audioBytes_ * 8 / pos / 1000) : 0);
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}
