#include "engine/copy_plan.h"

#include <QHash>
#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "engine/job_folders.h"
#include "engine/join_job.h"
#include "media/stream_compat.h"
#include "profiles/profile_file.h"
#include "tasks/time_text.h"

namespace {

const QString kArrow = QStringLiteral(" \u2192 ");
const QString kQuote = QStringLiteral("\"");

// The encoder's -lavcopts profile names for FFmpeg's H.264 and HEVC profile numbers.
QString encoderProfile(const QString& codec, int profile) {
    if (codec == QLatin1String("h264")) {
        switch (profile) {
            case FF_PROFILE_H264_BASELINE:
            case FF_PROFILE_H264_CONSTRAINED_BASELINE:
                return QStringLiteral("baseline");
            case FF_PROFILE_H264_MAIN:
                return QStringLiteral("main");
            case FF_PROFILE_H264_HIGH:
                return QStringLiteral("high");
            case FF_PROFILE_H264_HIGH_10:
                return QStringLiteral("high10");
            case FF_PROFILE_H264_HIGH_422:
                return QStringLiteral("high422");
            case FF_PROFILE_H264_HIGH_444_PREDICTIVE:
                return QStringLiteral("high444");
            default:
                return {};
        }
    }
    if (codec == QLatin1String("hevc")) {
        if (profile == FF_PROFILE_HEVC_MAIN) return QStringLiteral("main");
        if (profile == FF_PROFILE_HEVC_MAIN_10) return QStringLiteral("main10");
    }
    return {};
}

// The first of the encoder program's encoders for `codec` (its -lavcopts names) that this FFmpeg
// has; empty when there is none. The native Opus and Vorbis encoders are experimental, and the
// encoder program does not ask for those.
QString encoderFor(const QHash<QString, QStringList>& encoders, const QString& codec) {
    for (const QString& name : encoders.value(codec)) {
        if (name == QLatin1String("pcm") ||
            avcodec_find_encoder_by_name(name.toLatin1().constData()))
            return name;
    }
    return {};
}

QString videoEncoderFor(const QString& codec) {
    static const QHash<QString, QStringList> encoders{
        {"h264", {"libx264"}},          {"hevc", {"libx265"}},
        {"mpeg4", {"mpeg4"}},           {"mpeg2video", {"mpeg2video"}},
        {"mpeg1video", {"mpeg1video"}}, {"vp8", {"libvpx"}},
        {"vp9", {"libvpx-vp9"}},        {"av1", {"libsvtav1", "libaom-av1"}}};
    return encoderFor(encoders, codec);
}

QString audioEncoderFor(const QString& codec) {
    static const QHash<QString, QStringList> encoders{
        {"aac", {"aac"}},      {"mp3", {"libmp3lame"}},   {"mp2", {"mp2"}},
        {"ac3", {"ac3"}},      {"eac3", {"eac3"}},        {"pcm_s16le", {"pcm"}},
        {"opus", {"libopus"}}, {"vorbis", {"libvorbis"}}, {"flac", {"flac"}}};
    return encoderFor(encoders, codec);
}

// The container the encoder's copy join writes for this extension (AVI for one FFmpeg does not
// know, as the encoder program does).
const AVOutputFormat* outputFormat(const QString& ext) {
    if (const AVOutputFormat* f = outputFormatFor(ext.toStdString())) return f;
    return av_guess_format("avi", nullptr, nullptr);
}

bool containerHolds(const QString& ext, const QString& codec) {
    const AVCodecDescriptor* d = avcodec_descriptor_get_by_name(codec.toLatin1().constData());
    return d && containerHolds(outputFormat(ext), d->id);
}

bool usesProfiles(const QString& codec) {
    return codec == QLatin1String("h264") || codec == QLatin1String("hevc");
}

bool knownLevel(int level) { return level > 0; }
bool knownProfile(int profile) { return profile != FF_PROFILE_UNKNOWN; }

QString profileName(const QString& codec, int profile) {
    const AVCodecDescriptor* d = avcodec_descriptor_get_by_name(codec.toLatin1().constData());
    const char* name = d ? avcodec_profile_name(d->id, profile) : nullptr;
    return name ? QString::fromLatin1(name) : QString::number(profile);
}

QString codecText(const QString& codec) {
    static const QHash<QString, QString> titles{
        {"h264", "H.264"},        {"hevc", "HEVC"},   {"mpeg4", "MPEG-4"}, {"mpeg2video", "MPEG-2"},
        {"mpeg1video", "MPEG-1"}, {"aac", "AAC"},     {"mp3", "MP3"},      {"mp2", "MP2"},
        {"ac3", "AC-3"},          {"eac3", "E-AC-3"}, {"opus", "Opus"},    {"vorbis", "Vorbis"},
        {"flac", "FLAC"},         {"vp8", "VP8"},     {"vp9", "VP9"},      {"av1", "AV1"}};
    return titles.value(codec, codec.toUpper());
}

QString fpsText(double fps) { return QString::number(fps, 'g', 4) + QStringLiteral(" fps"); }

QString rateText(int rate) {
    return QString::number(rate / 1000.0, 'g', 4) + QStringLiteral(" kHz");
}

QString channelsText(int channels, const QString& layout) {
    if (channels == 1) return QStringLiteral("mono");
    if (channels == 2) return QStringLiteral("stereo");
    return layout.isEmpty() ? QString::number(channels) + QStringLiteral(" channels") : layout;
}

// The rule a row breaks, in the plan's words: "what: row → ref".
QString differenceText(CopyObstacle obstacle, const StreamFormat& refFormat,
                       const StreamFormat& rowFormat, const QString& ext) {
    using O = CopyObstacle;
    const VideoFormat& ref = *refFormat.video;
    const VideoFormat& row = *rowFormat.video;
    switch (obstacle) {
        case O::None:
            return {};
        case O::NoVideo:
            return QStringLiteral("no video");
        case O::VideoCodec:
            return codecText(row.codec) + kArrow + codecText(ref.codec);
        case O::Rotation:
            return QStringLiteral("rotated %1\u00b0").arg(row.rotation) + kArrow +
                   QStringLiteral("%1\u00b0").arg(ref.rotation);
        case O::VideoSize:
            return sizeText(row.shownWidth(), row.shownHeight()) + kArrow +
                   sizeText(ref.shownWidth(), ref.shownHeight());
        case O::FrameRate:
            return QString::number(row.fps(), 'g', 4) + kArrow + fpsText(ref.fps());
        case O::PixelFormat:
            return row.pixelFormat + kArrow + ref.pixelFormat;
        case O::SampleAspect:
            return QStringLiteral("pixel shape %1:%2").arg(row.sarNum).arg(row.sarDen) + kArrow +
                   QStringLiteral("%1:%2").arg(ref.sarNum).arg(ref.sarDen);
        case O::VideoProfile:
            return profileName(row.codec, row.profile) + kArrow +
                   profileName(ref.codec, ref.profile);
        case O::FieldOrder:
            return row.fieldOrder + kArrow + ref.fieldOrder;
        case O::ParameterSets:
            return QStringLiteral("other %1 parameter sets (%2 cannot switch them)")
                .arg(codecText(ref.codec),
                     QString::fromStdString(containerTitle(outputFormat(ext))));
        default:
            break;
    }
    const AudioFormat& aref = *refFormat.audio;
    const AudioFormat& arow = *rowFormat.audio;
    switch (obstacle) {
        case O::AudioCodec:
            return codecText(arow.codec) + kArrow + codecText(aref.codec);
        case O::SampleRate:
            return QString::number(arow.sampleRate / 1000.0, 'g', 4) + kArrow +
                   rateText(aref.sampleRate);
        case O::ChannelLayout:
            return channelsText(arow.channels, arow.layout) + kArrow +
                   channelsText(aref.channels, aref.layout);
        case O::AudioProfile:
            return profileName(arow.codec, arow.profile) + kArrow +
                   profileName(aref.codec, aref.profile);
        case O::AudioSetup:
            return QStringLiteral("other %1 setup headers").arg(codecText(aref.codec));
        case O::SampleFormat:
            return QStringLiteral("%1-bit %2").arg(arow.bitsPerSample).arg(arow.sampleFormat) +
                   kArrow +
                   QStringLiteral("%1-bit %2").arg(aref.bitsPerSample).arg(aref.sampleFormat);
        case O::ChannelMapping:
            return QStringLiteral("other Opus channel mapping");
        default:
            return {};
    }
}

// Every rule a row breaks, in the plan's words: "720p → 1080p, 25 → 29.97 fps".
QString differencesText(const std::vector<CopyObstacle>& obstacles, const StreamFormat& refFormat,
                        const StreamFormat& rowFormat, const QString& ext) {
    QStringList texts;
    for (const CopyObstacle o : obstacles) {
        const QString text = differenceText(o, refFormat, rowFormat, ext);
        // A turned picture's stored size differs where its shown size does not: the turn says it.
        const QStringList sides = text.split(kArrow);
        const bool sameShown = sides.size() == 2 && sides[0] == sides[1];
        if (!text.isEmpty() && !texts.contains(text) && (texts.isEmpty() || !sameShown))
            texts << text;
    }
    return texts.join(QStringLiteral(", "));
}

// The rules a job adds to the join's: see CopyRules.
constexpr CopyRules kJobRules{.sameVideoProfile = true, .sameFieldOrder = true};

// The media library's facts of one stream format alone.
InputFacts factsOfVideo(const VideoFormat& v) {
    StreamFormat f;
    f.video = v;
    return factsOf(f);
}

InputFacts factsOfAudio(const AudioFormat& a) {
    StreamFormat f;
    f.audio = a;
    return factsOf(f);
}

// The format that lets the most running time be copied, grouped by the copy rules themselves:
// each row's format is weighed as the reference by the rows it would copy; on a tie the one that
// comes first in the list. `copies(ref, row)` asks the rules.
template <typename Format, typename Copies>
std::optional<Format> mostRunningTime(const QList<std::optional<Format>>& formats,
                                      const QList<double>& seconds, Copies copies) {
    std::optional<int> best;
    double bestWeight = 0;
    for (int k = 0; k < formats.size(); ++k) {
        if (!formats[k]) continue;
        double weight = 0;
        for (int i = 0; i < formats.size(); ++i)
            // A row of unknown length still counts, a little.
            if (formats[i] && copies(k, i)) weight += std::max(seconds.value(i), 0.001);
        if (!best || weight > bestWeight) {
            best = k;
            bestWeight = weight;
        }
    }
    if (!best) return std::nullopt;
    Format chosen = *formats[*best];
    if constexpr (std::is_same_v<Format, VideoFormat>) {
        // The group's highest level, so every member fits within it (the rules leave it out).
        for (int i = 0; i < formats.size(); ++i)
            if (formats[i] && copies(*best, i))
                chosen.level = std::max(chosen.level, formats[i]->level);
    }
    return chosen;
}

}  // namespace

CopyPlan::ProfileKind CopyPlan::profileKind(const ProfileFile& profile,
                                            const OutputChoices& choices) {
    const bool video = profile.Value(ProfileSection::VideoCodec, choices.vcodec,
                                     QStringLiteral("mpeg4")) == QLatin1String("copy");
    // MP3 and PCM name their encoder by caption; only the other captions read the value.
    const bool audio =
        choices.lavcAudio() && profile.Value(ProfileSection::AudioCodec, choices.acodec,
                                             QStringLiteral("ac3")) == QLatin1String("copy");
    if (video && audio) return ProfileKind::Copy;
    if (video || audio) return ProfileKind::HalfCopy;
    return ProfileKind::Encode;
}

QString CopyPlan::halfCopyRefusal() {
    return QStringLiteral(
        "Copy (no re-encoding) needs both the video codec and the audio codec set to Copy. "
        "Please choose Copy for both, or a codec for both, in the output settings.");
}

CopyPlan CopyPlan::forRows(const QList<JobRow>& rows, const QString& outputExt) {
    QList<Result<StreamFormat>> formats;
    QList<double> seconds;
    for (const JobRow& row : rows) {
        formats << probeStreamFormat(row.path);
        seconds << (row.lengthSec > 0 ? row.lengthSec
                    : formats.last()  ? formats.last()->seconds
                                      : 0);
    }
    return decide(formats, seconds, outputExt);
}

CopyPlan CopyPlan::decide(const QList<Result<StreamFormat>>& formats, const QList<double>& seconds,
                          const QString& outputExt) {
    CopyPlan plan;
    QList<std::optional<VideoFormat>> videos;
    QList<std::optional<AudioFormat>> audios;
    for (const Result<StreamFormat>& f : formats) {
        videos << (f ? f->video : std::nullopt);
        audios << (f ? f->audio : std::nullopt);
    }
    const AVOutputFormat* container = outputFormat(outputExt);

    // Each row's facts once: the grouping below asks the rules for every pair of rows.
    std::vector<InputFacts> videoFacts;
    std::vector<InputFacts> audioFacts;
    for (int i = 0; i < formats.size(); ++i) {
        videoFacts.push_back(videos[i] ? factsOfVideo(*videos[i]) : InputFacts{});
        audioFacts.push_back(audios[i] ? factsOfAudio(*audios[i]) : InputFacts{});
    }
    std::optional<VideoFormat> ref = mostRunningTime(videos, seconds, [&](int k, int i) {
        return videoVerdict(*videoFacts[k].video, *videoFacts[i].video, kJobRules).copies();
    });
    Target& t = plan.target_;
    bool videoUsable = false;
    if (ref) {
        t.video = *ref;
        t.videoEncoder = videoEncoderFor(ref->codec);
        t.videoProfile = encoderProfile(ref->codec, ref->profile);
        videoUsable = containerHolds(outputExt, ref->codec);
        if (!videoUsable) {
            plan.unheldCodecs_ << codecText(ref->codec);
        } else if (t.videoEncoder.isEmpty()) {
            t.cannotConvert = QStringLiteral("no %1 encoder here").arg(codecText(ref->codec));
        } else if (usesProfiles(ref->codec) && t.videoProfile.isEmpty()) {
            t.cannotConvert =
                QStringLiteral("no encoder here for %1 %2")
                    .arg(codecText(ref->codec), profileName(ref->codec, ref->profile));
        } else if (ref->codec != QLatin1String("h264") && ref->codec != QLatin1String("hevc") &&
                   ref->pixelFormat != QLatin1String("yuv420p")) {
            // The other encoders write 4:2:0 only.
            t.cannotConvert = QStringLiteral("no %1 encoder here for %2")
                                  .arg(codecText(ref->codec), ref->pixelFormat);
        }
    }
    if (!videoUsable) {
        // Nothing to copy into: everything becomes H.264 of the reference's picture.
        VideoFormat v;
        v.codec = QStringLiteral("h264");
        v.profile = FF_PROFILE_H264_HIGH;
        v.width = ref ? ref->shownWidth() : 640;
        v.height = ref ? ref->shownHeight() : 480;
        v.pixelFormat = QStringLiteral("yuv420p");
        v.fpsNum = ref && ref->fpsNum > 0 ? ref->fpsNum : 25;
        v.fpsDen = ref && ref->fpsNum > 0 ? ref->fpsDen : 1;
        if (ref && ref->rotation % 180 == 0) {
            v.sarNum = ref->sarNum;
            v.sarDen = ref->sarDen;
        }
        t.video = v;
        t.videoEncoder = QStringLiteral("libx264");
        t.videoProfile = QStringLiteral("high");
    }

    // One row's verdict from the media library's rules, against the target as it stands: every
    // rule it breaks, the first deciding.
    const auto verdict = [&](int i) -> std::vector<CopyObstacle> {
        StreamFormat target;
        target.video = t.video;
        target.audio = t.audio;
        const InputFacts refFacts = factsOf(target);
        const InputFacts rowFacts = factsOf(*formats[i]);
        const auto verdicts =
            copyVerdicts({&rowFacts}, &*refFacts.video, refFacts.audio ? &*refFacts.audio : nullptr,
                         container, kJobRules);
        return verdicts.front().all;
    };

    // The sound of the reference is the sound of the rows whose picture already matches it, so
    // that those rows can be copied whole; the other rows' sound counts only when none of them
    // has any.
    QList<std::optional<AudioFormat>> matchingAudios;
    bool anyMatchingAudio = false;
    for (int i = 0; i < formats.size(); ++i) {
        const bool matches = videos[i] && verdict(i).empty();
        matchingAudios << (matches ? audios[i] : std::nullopt);
        anyMatchingAudio |= matches && audios[i].has_value();
    }
    const std::optional<AudioFormat> aref =
        mostRunningTime(anyMatchingAudio ? matchingAudios : audios, seconds, [&](int k, int i) {
            return audioVerdict(*audioFacts[k].audio, *audioFacts[i].audio).copies();
        });
    if (aref) {
        t.audio = *aref;
        t.audioEncoder = audioEncoderFor(aref->codec);
        const bool held = containerHolds(outputExt, aref->codec);
        if (!held) plan.unheldCodecs_ << codecText(aref->codec);
        const bool profileOk = aref->codec != QLatin1String("aac") ||
                               !knownProfile(aref->profile) || aref->profile == FF_PROFILE_AAC_LOW;
        if (held && t.audioEncoder.isEmpty() && t.cannotConvert.isEmpty())
            t.cannotConvert = QStringLiteral("no %1 encoder here").arg(codecText(aref->codec));
        if (!held || !profileOk) {
            AudioFormat a;
            a.codec = QStringLiteral("aac");
            a.profile = FF_PROFILE_AAC_LOW;
            a.sampleRate = aref->sampleRate;
            a.channels = std::min(aref->channels, 2);
            a.layout = a.channels == 1 ? QStringLiteral("mono") : QStringLiteral("stereo");
            t.audio = a;
            t.audioEncoder = QStringLiteral("aac");
        }
    }

    StreamFormat target;
    const auto decideRows = [&] {
        target.video = t.video;
        target.audio = t.audio;
        plan.rows_.clear();
        for (int i = 0; i < formats.size(); ++i) {
            const Result<StreamFormat>& f = formats[i];
            RowPlan r;
            r.hasAudio = f && f->audio.has_value();
            if (!f)
                r.difference = QStringLiteral("unknown format");
            else if (!f->video)
                r.difference = QStringLiteral("no video");
            else
                r.difference = differencesText(verdict(i), target, *f, outputExt);
            r.copy = r.difference.isEmpty();
            plan.rows_ << r;
        }
    };
    decideRows();
    // The encoder checks every part's picture against the first part's: row 0's own where it is
    // copied. The rules allow a little (frame rates within 1 %), so two copied rows can each
    // match the target and still not each other; the encoder would refuse the later one.
    if (!plan.rows_.isEmpty() && plan.rows_[0].copy) {
        StreamFormat first;
        first.video = videos[0];
        for (int i = 1; i < formats.size(); ++i) {
            RowPlan& r = plan.rows_[i];
            if (!r.copy) continue;
            const CopyObstacle obstacle =
                videoVerdict(*videoFacts[0].video, *videoFacts[i].video, kJobRules).obstacle;
            if (obstacle == CopyObstacle::None) continue;
            r.copy = false;
            r.difference = differenceText(obstacle, first, *formats[i], outputExt);
        }
    }
    const auto anyConverted = [&] {
        return std::any_of(plan.rows_.cbegin(), plan.rows_.cend(),
                           [](const RowPlan& r) { return !r.copy; });
    };

    // A conversion never reproduces the reference's parameter sets or Vorbis headers; where the
    // join needs every part to carry the very same ones, a converted row would break the join of
    // the copied ones, so every row is converted (and the conversions share one setup).
    if (anyConverted()) {
        const InputFacts refFacts = factsOf(target);
        QString why;
        if (copyNeedsIdenticalVideoSetup(*refFacts.video, container))
            why = QStringLiteral("the converted rows' %1 parameter sets (%2 cannot switch them)")
                      .arg(codecText(t.video.codec),
                           QString::fromStdString(containerTitle(container)));
        else if (refFacts.audio && copyNeedsIdenticalAudioSetup(*refFacts.audio))
            why = QStringLiteral("the converted rows' %1 setup headers")
                      .arg(codecText(t.audio->codec));
        if (!why.isEmpty()) {
            for (RowPlan& r : plan.rows_) {
                if (!r.copy) continue;
                r.copy = false;
                r.difference = why;
            }
        }
    }

    const QString ext = outputExt.toLower();
    const bool ownContainer = ext == QLatin1String(".mp4") || ext == QLatin1String(".mov") ||
                              ext == QLatin1String(".mkv");
    const bool holdsAudio = !t.audio || containerHolds(outputExt, t.audio->codec);
    if (ownContainer && containerHolds(outputExt, t.video.codec) && holdsAudio)
        plan.intermediateExt_ = ext;
    if (container) plan.planTracks(formats, container);
    // A turned picture needs a container that keeps the turn (FFmpeg's Matroska writer does not).
    if (t.video.rotation != 0 && plan.intermediateExt_ == QLatin1String(".mkv")) {
        for (const char* iso : {".mp4", ".mov"}) {
            const QString other = QString::fromLatin1(iso);
            if (containerHolds(other, t.video.codec) &&
                (!t.audio || containerHolds(other, t.audio->codec))) {
                plan.intermediateExt_ = other;
                break;
            }
        }
    }
    return plan;
}

// The copied rows' other tracks go into the joined file; a converted row's intermediate has
// its picture and first sound only, as the encoder makes it.
void CopyPlan::planTracks(const QList<Result<StreamFormat>>& formats,
                          const AVOutputFormat* container) {
    std::vector<const std::vector<TrackFacts>*> parts;
    convertedTrackNotes_.clear();
    for (int i = 0; i < formats.size(); ++i) {
        const auto& f = formats[i];
        const std::vector<TrackFacts>* tracks = f && f->tracks ? f->tracks.get() : nullptr;
        const bool kept = rows_[i].copy && tracks;
        parts.push_back(kept ? tracks : nullptr);
        QStringList notes;
        const bool others =
            tracks && std::any_of(tracks->begin(), tracks->end(), [](const TrackFacts& t) {
                return t.kind == TrackKind::Audio || t.kind == TrackKind::Subtitle ||
                       t.kind == TrackKind::Data;
            });
        if (!rows_[i].copy && others)
            notes << QStringLiteral("its further tracks are left out: it is converted");
        // A file cut with a stream copy: its edit list hides the pictures from the key frame to
        // the cut. Where the joined file cannot hide them too, they are shown, with their sound.
        if (f && rows_[i].copy && f->hiddenFrames > 0 && !hidesLead(container, i))
            notes << QStringLiteral("starts at the key frame %1 s before its cut: %2 more %3 shown")
                         .arg(QString::number(f->hiddenLeadSeconds, 'f', 2))
                         .arg(f->hiddenFrames)
                         .arg(f->hiddenFrames == 1 ? QStringLiteral("frame")
                                                   : QStringLiteral("frames"));
        // A transport stream spliced from recordings: its parts follow one another.
        if (f && !f->timestampJumps.empty()) {
            QStringList at;
            for (const double t : f->timestampJumps) at << SecondsToTimeText(t);
            notes << QStringLiteral("timestamps jump at %1; joined up")
                         .arg(at.join(QStringLiteral(", ")));
        }
        convertedTrackNotes_ << notes;
    }
    // The joined file's timecode and sound language come from the first row's own file, also
    // when it is converted.
    const std::string timecode = !formats.isEmpty() && formats[0] ? formats[0]->timecode : "";
    for (const auto& f : formats)
        if (f && f->audio && !f->soundLanguage.empty()) {
            soundLanguage_ = f->soundLanguage;
            break;
        }
    tracks_ = ::planTracks(parts, container, timecode);
}

QString CopyPlan::tracksText() const {
    if (tracks_.tracks.empty() && tracks_.timecode.empty()) return {};
    return QString::fromStdString(
        ::tracksText(tracks_, true, target_.audio.has_value(), soundLanguage_));
}

QStringList CopyPlan::leftOutTexts() const {
    QStringList texts;
    for (const std::string& t : tracks_.leftOut) texts << QString::fromStdString(t);
    return texts;
}

QStringList CopyPlan::rowTrackNotes(int row) const {
    QStringList notes = convertedTrackNotes_.value(row);
    if (row >= 0 && static_cast<size_t>(row) < tracks_.partNotes.size())
        for (const std::string& n : tracks_.partNotes[row]) notes << QString::fromStdString(n);
    return notes;
}

QString CopyPlan::tracksSummary() const {
    QStringList lines;
    if (const QString tracks = tracksText(); !tracks.isEmpty())
        lines << QStringLiteral("Tracks: ") + tracks;
    for (const QString& t : leftOutTexts()) lines << t.left(1).toUpper() + t.mid(1);
    for (int i = 0; i < rows_.size(); ++i)
        for (const QString& n : rowTrackNotes(i))
            lines << QStringLiteral("Row %1: %2").arg(i + 1).arg(n);
    return lines.join(QLatin1Char('\n'));
}

bool CopyPlan::anyCopied() const {
    for (const RowPlan& r : rows_)
        if (r.copy) return true;
    return false;
}

QString CopyPlan::statusText(int row) const {
    const RowPlan& r = rows_.at(row);
    if (r.copy) return QString::fromLatin1(StatusCopy);
    if (!target_.cannotConvert.isEmpty())
        return QStringLiteral("Cannot convert: ") + target_.cannotConvert;
    return QStringLiteral("Convert: ") + r.difference;
}

QString CopyPlan::summaryText(int copied, int converted, int cannot) {
    const auto videos = [](int n) {
        return n == 1 ? QStringLiteral("1 video") : QStringLiteral("%1 videos").arg(n);
    };
    QStringList parts;
    // The first count names what is counted; "none" says what the other half does not hold.
    if (copied > 0) parts << videos(copied) + QStringLiteral(" copied");
    if (converted > 0)
        parts << (parts.isEmpty() ? videos(converted) : QString::number(converted)) +
                     QStringLiteral(" converted");
    if (cannot > 0)
        parts << (parts.isEmpty() ? videos(cannot) : QString::number(cannot)) +
                     QStringLiteral(" cannot be converted");
    if (parts.isEmpty()) return QString();
    if (converted == 0 && cannot == 0) parts << QStringLiteral("none converted");
    if (copied == 0) parts << QStringLiteral("none copied");
    return parts.join(QStringLiteral(", "));
}

std::optional<int> CopyPlan::rowThatCannotConvert() const {
    if (target_.cannotConvert.isEmpty()) return std::nullopt;
    for (int i = 0; i < rows_.size(); ++i)
        if (!rows_[i].copy) return i;
    return std::nullopt;
}

QList<int> CopyPlan::convertCopiedRows() {
    QList<int> changed;
    for (int i = 0; i < rows_.size(); ++i) {
        if (!rows_[i].copy) continue;
        rows_[i].copy = false;
        rows_[i].difference = QStringLiteral("copy failed the check");
        changed << i;
    }
    // Converted, the rows keep their picture and first sound only.
    const std::string timecode = tracks_.timecode;
    tracks_ = TrackPlan{};
    tracks_.timecode = timecode;
    return changed;
}

QString CopyPlan::intermediateFile(const QString& folder, int row) const {
    return folder + QString::number(row) + intermediateExt_;
}

EncoderCommand CopyPlan::conversion(int row, const QString& inputPath,
                                    const QString& folder) const {
    EncoderCommand cmd;
    const QString file = intermediateFile(folder, row);
    cmd.arguments << CommandLineBuilder::inputArgument(inputPath) << QStringLiteral("-o") << file;
    if (rows_.at(row).copy) {
        cmd.arguments << QStringLiteral("-ovc") << QStringLiteral("copy") << QStringLiteral("-oac")
                      << QStringLiteral("copy");
    } else {
        const VideoFormat& v = target_.video;
        QStringList vopts{QStringLiteral("vcodec=") + target_.videoEncoder};
        if (!target_.videoProfile.isEmpty())
            vopts << QStringLiteral("vprofile=") + target_.videoProfile;
        if (usesProfiles(v.codec) && knownLevel(v.level))
            vopts << QStringLiteral("vlevel=") + QString::number(v.level);
        if (!v.pixelFormat.isEmpty()) vopts << QStringLiteral("vpix_fmt=") + v.pixelFormat;
        // Interlaced copied rows: the converted one is interlaced the same way.
        if (v.fieldOrder != QLatin1String("progressive"))
            vopts << QStringLiteral("vfield_order=") + v.fieldOrder;
        // The reference's display shape: the picture is letterboxed into it, and the pixel shape
        // comes out as the reference's.
        long long dw = static_cast<long long>(v.width) * v.sarNum;
        long long dh = static_cast<long long>(v.height) * v.sarDen;
        const long long g = std::gcd(dw, dh);
        if (g > 0) {
            dw /= g;
            dh /= g;
        }
        vopts << QStringLiteral("aspect=%1:%2").arg(dw).arg(dh);
        cmd.arguments << QStringLiteral("-ovc") << QStringLiteral("lavc")
                      << QStringLiteral("-lavcopts") << vopts.join(QLatin1Char(':'))
                      << QStringLiteral("-ofps")
                      << QStringLiteral("%1/%2").arg(v.fpsNum).arg(v.fpsDen)
                      << QStringLiteral("-vf")
                      << QStringLiteral("scale=%1:%2").arg(v.width).arg(v.height);
        // A turned reference: the converted picture is stored turned the same way.
        if (v.rotation != 0)
            cmd.arguments << QStringLiteral("-rotate") << QString::number(v.rotation);
        if (rows_.at(row).hasAudio && target_.audio) {
            const AudioFormat& a = *target_.audio;
            if (target_.audioEncoder == QLatin1String("pcm")) {
                cmd.arguments << QStringLiteral("-oac") << QStringLiteral("pcm");
            } else {
                QString aopts = QStringLiteral("acodec=") + target_.audioEncoder;
                if (a.bitRate > 0)
                    aopts += QStringLiteral(":abitrate=") +
                             QString::number(std::max(8LL, (a.bitRate + 500) / 1000));
                cmd.arguments << QStringLiteral("-oac") << QStringLiteral("lavc")
                              << QStringLiteral("-lavcopts") << aopts;
            }
            cmd.arguments << QStringLiteral("-srate") << QString::number(a.sampleRate)
                          << QStringLiteral("-channels") << QString::number(a.channels);
        }
    }
    for (const QString& a : cmd.arguments) {
        const bool path = a == CommandLineBuilder::inputArgument(inputPath) || a == file;
        cmd.text += QLatin1Char(' ') + (path ? kQuote + a + kQuote : a);
    }
    return cmd;
}

Result<EncoderCommand> CopyPlan::join(const QStringList& parts, const QString& folder,
                                      const QString& outputPath) const {
    EncoderCommand cmd;
    for (const QString& file : parts) {
        cmd.text += QLatin1Char(' ') + kQuote + file + kQuote;
        cmd.arguments << CommandLineBuilder::inputArgument(file);
    }
    cmd.text += QStringLiteral(" -o ") + kQuote + outputPath + kQuote +
                QStringLiteral(" -ovc copy -oac copy");
    cmd.arguments << QStringLiteral("-o") << outputPath << QStringLiteral("-ovc")
                  << QStringLiteral("copy") << QStringLiteral("-oac") << QStringLiteral("copy");
    if (const QString log = packetLogFile(folder); !log.isEmpty()) {
        cmd.text += QStringLiteral(" -packetlog ") + kQuote + log + kQuote;
        cmd.arguments << QStringLiteral("-packetlog") << log;
    }
    return cmd;
}

QString CopyPlan::packetLog(const QString& folder) {
    return folder + QLatin1String(JobFolders::PacketLogName);
}

QString CopyPlan::referenceText() const {
    const VideoFormat& v = target_.video;
    QString text = codecText(v.codec);
    if (usesProfiles(v.codec) && knownProfile(v.profile))
        text += QLatin1Char(' ') + profileName(v.codec, v.profile);
    text += QLatin1Char(' ') + sizeText(v.shownWidth(), v.shownHeight()) + QLatin1Char(' ') +
            fpsText(v.fps());
    if (target_.audio) {
        const AudioFormat& a = *target_.audio;
        text += QStringLiteral(", ") + codecText(a.codec) + QLatin1Char(' ') +
                rateText(a.sampleRate) + QLatin1Char(' ') + channelsText(a.channels, a.layout);
    }
    return text;
}
