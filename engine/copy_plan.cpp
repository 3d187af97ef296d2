/*
 * Turns the probed stream formats of a job's rows into a copy-join plan. decide hands planCopyJoin
 * one pointer per row (null for an unreadable one) with its weight, then turns the verdicts into
 * per-row status texts, a cannot-convert reason and codec titles. planTracks runs after the rows
 * are filled because it reads each row's copy flag to choose whose extra tracks reach the join.
 * The plan then builds the encoder commands: per row either a stream copy or an encode into the
 * target format, and one join that copies every part and writes a packet log.
 */
#include "engine/copy_plan.h"

#include <QHash>
#include <algorithm>
#include <cmath>

#include "engine/job_folders.h"
#include "engine/join_job.h"
#include "media/copy_target.h"
#include "profiles/profile_file.h"
#include "tasks/time_text.h"

namespace {

// Splits the row side from the reference side in every difference text; differencesText splits on
// this exact string to compare the two sides, so both must use it.
const QString kArrow = QStringLiteral(" \u2192 ");
const QString kQuote = QStringLiteral("\"");

QString profileText(const std::string& codec, int profile) {
    return QString::fromStdString(profileName(codec, profile));
}

// Unknown codec names fall back to their upper-case form, so "prores" is shown as "PRORES".
QString codecText(const std::string& name) {
    const QString codec = QString::fromStdString(name);
    static const QHash<QString, QString> titles{
        {"h264", "H.264"},        {"hevc", "HEVC"},   {"mpeg4", "MPEG-4"}, {"mpeg2video", "MPEG-2"},
        {"mpeg1video", "MPEG-1"}, {"aac", "AAC"},     {"mp3", "MP3"},      {"mp2", "MP2"},
        {"ac3", "AC-3"},          {"eac3", "E-AC-3"}, {"opus", "Opus"},    {"vorbis", "Vorbis"},
        {"flac", "FLAC"},         {"vp8", "VP8"},     {"vp9", "VP9"},      {"av1", "AV1"}};
    return titles.value(codec, codec.toUpper());
}

// Four significant digits: 29.97002997 gives "29.97 fps" and 25 gives "25 fps".
QString fpsText(double fps) { return QString::number(fps, 'g', 4) + QStringLiteral(" fps"); }

// Hertz to kilohertz with four significant digits: 44100 gives "44.1 kHz" and 48000 gives "48
// kHz".
QString rateText(int rate) {
    return QString::number(rate / 1000.0, 'g', 4) + QStringLiteral(" kHz");
}

QString channelsText(int channels, const std::string& layout) {
    // Two channels other than left and right ("2 channels (FL+LFE)") are named as they are.
    if (channels == 1 && (layout.empty() || layout == "mono")) return QStringLiteral("mono");
    if (channels == 2 && (layout.empty() || layout == "stereo")) return QStringLiteral("stereo");
    // With no layout name the count is spelled out ("6 channels"); otherwise the layout's own name
    // is shown, such as "5.1".
    return layout.empty() ? QString::number(channels) + QStringLiteral(" channels")
                          : QString::fromStdString(layout);
}

// The rule a row breaks, in the plan's words: "what: row → ref".
QString differenceText(CopyObstacle obstacle, const StreamFormat& refFormat,
                       const StreamFormat& rowFormat, const QString& ext) {
    using O = CopyObstacle;
    // Both formats must carry video here, since the first switch dereferences them before knowing
    // the obstacle; callers reach this only for rows that have video.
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
            // The unit is written once, on the reference side, giving "25 → 29.97 fps".
            return QString::number(row.fps(), 'g', 4) + kArrow + fpsText(ref.fps());
        case O::PixelFormat:
            return QString::fromStdString(row.pixelFormat) + kArrow +
                   QString::fromStdString(ref.pixelFormat);
        case O::SampleAspect:
            return QStringLiteral("pixel shape %1:%2").arg(row.sarNum).arg(row.sarDen) + kArrow +
                   QStringLiteral("%1:%2").arg(ref.sarNum).arg(ref.sarDen);
        case O::VideoProfile:
            return profileText(row.codec, row.profile) + kArrow +
                   profileText(ref.codec, ref.profile);
        case O::FieldOrder:
            return QString::fromStdString(row.fieldOrder) + kArrow +
                   QString::fromStdString(ref.fieldOrder);
        case O::ParameterSets:
            // The container title comes from the output extension, because whether parameter sets
            // may change within one stream depends on the output's file type.
            return QStringLiteral("other %1 parameter sets (%2 cannot switch them)")
                .arg(codecText(ref.codec),
                     QString::fromStdString(copyJoinContainerTitle(ext.toStdString())));
        // Audio obstacles fall through to the second switch, which dereferences the audio of both
        // formats, so both must carry sound for those obstacles.
        default:
            break;
    }
    const AudioFormat& aref = *refFormat.audio;
    const AudioFormat& arow = *rowFormat.audio;
    switch (obstacle) {
        case O::AudioCodec:
            return codecText(arow.codec) + kArrow + codecText(aref.codec);
        case O::SampleRate:
            // As with frame rate, only the reference side carries the unit: "44.1 → 48 kHz".
            return QString::number(arow.sampleRate / 1000.0, 'g', 4) + kArrow +
                   rateText(aref.sampleRate);
        case O::ChannelLayout:
            return channelsText(arow.channels, arow.layout) + kArrow +
                   channelsText(aref.channels, aref.layout);
        case O::AudioProfile:
            return profileText(arow.codec, arow.profile) + kArrow +
                   profileText(aref.codec, aref.profile);
        case O::AudioSetup:
            return QStringLiteral("other %1 setup headers").arg(codecText(aref.codec));
        case O::SampleFormat:
            return QStringLiteral("%1-bit %2")
                       .arg(arow.bitsPerSample)
                       .arg(QString::fromStdString(arow.sampleFormat)) +
                   kArrow +
                   QStringLiteral("%1-bit %2")
                       .arg(aref.bitsPerSample)
                       .arg(QString::fromStdString(aref.sampleFormat));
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
        // For example a VideoSize obstacle between a rotated and an unrotated picture can read
        // "1080x1920 → 1080x1920"; such a text is dropped once an earlier text (the rotation)
        // already explains the row.
        const bool sameShown = sides.size() == 2 && sides[0] == sides[1];
        // Empty texts and repeats are skipped; a same-sided text is still kept when it is the
        // first one, so the row never ends up with no reason.
        if (!text.isEmpty() && !texts.contains(text) && (texts.isEmpty() || !sameShown))
            texts << text;
    }
    return texts.join(QStringLiteral(", "));
}

}  // namespace

CopyPlan::ProfileKind CopyPlan::profileKind(const ProfileFile& profile,
                                            const OutputChoices& choices) {
    // A profile file without this key reads as "mpeg4", so a missing entry counts as an encoding
    // profile, not as copy.
    const bool video = profile.Value(ProfileSection::VideoCodec, choices.vcodec,
                                     QStringLiteral("mpeg4")) == QLatin1String("copy");
    // MP3 and PCM name their encoder by caption; only the other captions read the value.
    const bool audio =
        choices.lavcAudio() && profile.Value(ProfileSection::AudioCodec, choices.acodec,
                                             QStringLiteral("ac3")) == QLatin1String("copy");
    // Each side is passed with its negation; copyMode alone decides whether the pair means copy,
    // half copy or encode.
    switch (copyMode(video, !video, audio, !audio)) {
        case CopyMode::Copy:
            return ProfileKind::Copy;
        case CopyMode::HalfCopy:
            return ProfileKind::HalfCopy;
        case CopyMode::Encode:
            break;
    }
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
        // A row's listed length weighs it when known; otherwise the probed duration, and an
        // unreadable row with no listed length weighs 0.
        seconds << (row.lengthSec > 0 ? row.lengthSec
                    : formats.last()  ? formats.last()->seconds
                                      : 0);
    }
    return decide(formats, seconds, outputExt);
}

CopyPlan CopyPlan::decide(const QList<Result<StreamFormat>>& formats, const QList<double>& seconds,
                          const QString& outputExt) {
    CopyPlan plan;
    std::vector<const StreamFormat*> rows;
    // The pointers point into `formats`, which outlives the planCopyJoin call; a failed probe
    // becomes null so the planner can mark that row unreadable.
    for (const Result<StreamFormat>& f : formats) rows.push_back(f ? &*f : nullptr);
    const CopyJoinPlan decided = planCopyJoin(
        rows, std::vector<double>(seconds.cbegin(), seconds.cend()), outputExt.toStdString());
    plan.target_ = decided.target;
    const CopyTarget& t = plan.target_;
    for (const std::string& codec : t.unheldCodecs) plan.unheldCodecs_ << codecText(codec);
    switch (t.cannotConvert) {
        case ConvertObstacle::None:
            break;
        case ConvertObstacle::NoEncoder:
            // For example a target codec "av1" with no encoder gives "no AV1 encoder here";
            // statusText then shows this reason on every row that is not copied.
            plan.cannotConvert_ =
                QStringLiteral("no %1 encoder here").arg(codecText(t.cannotConvertCodec));
            break;
        case ConvertObstacle::NoProfileEncoder:
            plan.cannotConvert_ = QStringLiteral("no encoder here for %1 %2")
                                      .arg(codecText(t.cannotConvertCodec),
                                           profileText(t.video.codec, t.video.profile));
            break;
        case ConvertObstacle::NoPixelFormatEncoder:
            plan.cannotConvert_ = QStringLiteral("no %1 encoder here for %2")
                                      .arg(codecText(t.cannotConvertCodec),
                                           QString::fromStdString(t.video.pixelFormat));
            break;
    }

    // The target is wrapped as a StreamFormat so differenceText can compare a row against it
    // exactly as it compares two rows.
    StreamFormat target;
    target.video = t.video;
    target.audio = t.audio;
    QString shared;
    // Prepared once and given to every row whose only reason to be converted is that the converted
    // rows share these setup headers or parameter sets.
    if (decided.sharedSetup == SharedSetup::VideoParameterSets)
        shared = QStringLiteral("the converted rows' %1 parameter sets (%2 cannot switch them)")
                     .arg(codecText(t.video.codec),
                          QString::fromStdString(copyJoinContainerTitle(outputExt.toStdString())));
    else if (decided.sharedSetup == SharedSetup::AudioSetup)
        shared =
            QStringLiteral("the converted rows' %1 setup headers").arg(codecText(t.audio->codec));
    // decided.rows is indexed in step with `formats`, one verdict per row.
    for (int i = 0; i < formats.size(); ++i) {
        const RowVerdict& v = decided.rows[i];
        RowPlan r;
        r.hasAudio = v.hasAudio;
        // The first matching case wins: unreadable, then no video, then differences from the
        // target, then from the first row, then shared setup; a row matching none keeps an empty
        // difference.
        if (!v.readable)
            r.difference = QStringLiteral("unknown format");
        else if (!formats[i]->video)
            r.difference = QStringLiteral("no video");
        else if (!v.obstacles.empty())
            r.difference = differencesText(v.obstacles, target, *formats[i], outputExt);
        else if (v.againstFirst != CopyObstacle::None)
            r.difference = differenceText(v.againstFirst, *formats[0], *formats[i], outputExt);
        else if (v.sharedSetup)
            r.difference = shared;
        // Whether the row copies comes from the verdict alone, independent of which difference
        // text was chosen above.
        r.copy = v.copies();
        plan.rows_ << r;
    }
    // Overwrites the ".mkv" default with the planner's choice for this output.
    plan.intermediateExt_ = QString::fromStdString(decided.intermediateExt);
    plan.planTracks(formats, outputExt);
    return plan;
}

// The copied rows' other tracks go into the joined file; a converted row's intermediate has
// its picture and first sound only, as the encoder makes it.
void CopyPlan::planTracks(const QList<Result<StreamFormat>>& formats, const QString& outputExt) {
    // One entry per row: a copied row's track list, or null for a converted or unprobed row, so
    // only copied rows contribute further tracks to the joined file.
    std::vector<const std::vector<TrackFacts>*> parts;
    // Cleared because the notes are rebuilt one list per row, keeping their index equal to the
    // row's.
    convertedTrackNotes_.clear();
    for (int i = 0; i < formats.size(); ++i) {
        const auto& f = formats[i];
        const std::vector<TrackFacts>* tracks = f && f->tracks ? f->tracks.get() : nullptr;
        const bool kept = rows_[i].copy && tracks;
        parts.push_back(kept ? tracks : nullptr);
        QStringList notes;
        // True when the row has any sound, subtitle or data track, which is what a converted row's
        // intermediate would drop.
        const bool others =
            tracks && std::any_of(tracks->begin(), tracks->end(), [](const TrackFacts& t) {
                return t.kind == TrackKind::Audio || t.kind == TrackKind::Subtitle ||
                       t.kind == TrackKind::Data;
            });
        if (!rows_[i].copy && others)
            notes << QStringLiteral("its further tracks are left out: it is converted");
        // A file cut with a stream copy: its edit list hides the pictures from the key frame to
        // the cut. Where the joined file cannot hide them too, they are shown, with their sound.
        if (f && rows_[i].copy && f->hiddenFrames > 0 &&
            !hidesLead(outputExt.toStdString(), size_t(i)))
            notes << QStringLiteral("starts at the key frame %1 s before its cut: %2 more %3 shown")
                         .arg(QString::number(f->hiddenLeadSeconds, 'f', 2))
                         .arg(f->hiddenFrames)
                         .arg(f->hiddenFrames == 1 ? QStringLiteral("frame")
                                                   : QStringLiteral("frames"));
        // A transport stream spliced from recordings: its parts follow one another.
        if (f && !f->timestampJumps.empty()) {
            QStringList at;
            // Each jump is written as time text and all of them joined with commas into one note.
            for (const double t : f->timestampJumps) at << SecondsToTimeText(t);
            notes << QStringLiteral("timestamps jump at %1; joined up")
                         .arg(at.join(QStringLiteral(", ")));
        }
        // Appended even when empty, so convertedTrackNotes_.value(row) matches rows_ one to one.
        convertedTrackNotes_ << notes;
    }
    // The joined file's timecode and sound language come from the first row's own file, also
    // when it is converted.
    const std::string timecode = !formats.isEmpty() && formats[0] ? formats[0]->timecode : "";
    // The first row in list order that has sound and a named language supplies it, so an unnamed
    // or silent first row is passed over.
    for (const auto& f : formats)
        if (f && f->audio && !f->soundLanguage.empty()) {
            soundLanguage_ = f->soundLanguage;
            break;
        }
    // The global qualifier reaches the free planTracks, which this member function of the same
    // name would otherwise hide.
    tracks_ = ::planTracks(parts, copyJoinFormat(outputExt.toStdString()), timecode);
}

QString CopyPlan::tracksText() const {
    // Empty means picture and sound only, with no timecode to mention.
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
    // value() gives an empty list for an out-of-range row, and the bounds check below guards the
    // track plan's notes the same way; this row's own notes come first.
    QStringList notes = convertedTrackNotes_.value(row);
    if (row >= 0 && static_cast<size_t>(row) < tracks_.partNotes.size())
        for (const std::string& n : tracks_.partNotes[row]) notes << QString::fromStdString(n);
    return notes;
}

QString CopyPlan::tracksSummary() const {
    QStringList lines;
    if (const QString tracks = tracksText(); !tracks.isEmpty())
        lines << QStringLiteral("Tracks: ") + tracks;
    // Each left-out text starts lower case for use inside sentences; here it opens its own line,
    // so its first letter is raised.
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
    // A cannot-convert reason applies to every non-copied row, because all of them would be
    // converted into the one target.
    if (!cannotConvert_.isEmpty()) return QStringLiteral("Cannot convert: ") + cannotConvert_;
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
    if (cannotConvert_.isEmpty()) return std::nullopt;
    // With a cannot-convert reason, the first non-copied row is the first that would need the
    // missing encoder.
    for (int i = 0; i < rows_.size(); ++i)
        if (!rows_[i].copy) return i;
    return std::nullopt;
}

QList<int> CopyPlan::convertCopiedRows() {
    QList<int> changed;
    for (int i = 0; i < rows_.size(); ++i) {
        // Only rows that were copied change; their indices are returned in ascending order.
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
    // Plain concatenation: folder "/tmp/job/", row 3 and ".mkv" give "/tmp/job/3.mkv", so the
    // folder must already end in its separator.
    return folder + QString::number(row) + intermediateExt_;
}

EncoderCommand CopyPlan::conversion(int row, const QString& inputPath,
                                    const QString& folder) const {
    EncoderCommand cmd;
    const QString file = intermediateFile(folder, row);
    // The input goes through inputArgument so a path starting with "-" is not read as an option.
    cmd.arguments << CommandLineBuilder::inputArgument(inputPath) << QStringLiteral("-o") << file;
    if (rows_.at(row).copy) {
        cmd.arguments << QStringLiteral("-ovc") << QStringLiteral("copy") << QStringLiteral("-oac")
                      << QStringLiteral("copy");
    } else {
        const VideoFormat& v = target_.video;
        QStringList vopts{QStringLiteral("vcodec=") + QString::fromStdString(target_.videoEncoder)};
        if (!target_.videoProfile.empty())
            vopts << QStringLiteral("vprofile=") + QString::fromStdString(target_.videoProfile);
        // A level is passed only for codecs that use profiles and only when known (above 0).
        if (usesProfiles(v.codec) && v.level > 0)
            vopts << QStringLiteral("vlevel=") + QString::number(v.level);
        if (!v.pixelFormat.empty())
            vopts << QStringLiteral("vpix_fmt=") + QString::fromStdString(v.pixelFormat);
        // Interlaced copied rows: the converted one is interlaced the same way.
        if (v.fieldOrder != "progressive")
            vopts << QStringLiteral("vfield_order=") + QString::fromStdString(v.fieldOrder);
        // The reference's display shape: the picture is letterboxed into it, and the pixel shape
        // comes out as the reference's.
        long long dw = static_cast<long long>(v.width) * v.sarNum;
        long long dh = static_cast<long long>(v.height) * v.sarDen;
        const long long g = std::gcd(dw, dh);
        // gcd is 0 only when both products are 0; the check avoids dividing by zero and leaves
        // "0:0".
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
        // Sound is encoded only when this row has sound and the target has a sound format;
        // otherwise no audio options are added.
        if (rows_.at(row).hasAudio && target_.audio) {
            const AudioFormat& a = *target_.audio;
            if (target_.audioEncoder == "pcm") {
                cmd.arguments << QStringLiteral("-oac") << QStringLiteral("pcm");
            } else {
                QString aopts =
                    QStringLiteral("acodec=") + QString::fromStdString(target_.audioEncoder);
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
    // The text is rebuilt from the arguments for display, each one after a blank; arguments equal
    // to the input argument or the intermediate path are quoted, while the process receives the
    // list unchanged.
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
        // Each part goes through inputArgument in the argument list so a part path starting with
        // "-" still names a file.
        cmd.arguments << CommandLineBuilder::inputArgument(file);
    }
    cmd.text += QStringLiteral(" -o ") + kQuote + outputPath + kQuote +
                QStringLiteral(" -ovc copy -oac copy");
    cmd.arguments << QStringLiteral("-o") << outputPath << QStringLiteral("-ovc")
                  << QStringLiteral("copy") << QStringLiteral("-oac") << QStringLiteral("copy");
    // The proof later reads this packet log; the option is added only when the log path is
    // non-empty.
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
    // The profile name is added only for codecs that use profiles and only when the profile is
    // known.
    if (usesProfiles(v.codec) && v.profile != kUnknownProfile)
        text += QLatin1Char(' ') + profileText(v.codec, v.profile);
    text += QLatin1Char(' ') + sizeText(v.shownWidth(), v.shownHeight()) + QLatin1Char(' ') +
            fpsText(v.fps());
    // Without a target sound format the line ends after the picture part.
    if (target_.audio) {
        const AudioFormat& a = *target_.audio;
        text += QStringLiteral(", ") + codecText(a.codec) + QLatin1Char(' ') +
                rateText(a.sampleRate) + QLatin1Char(' ') + channelsText(a.channels, a.layout);
    }
    return text;
}
