/*
 * Turns the media library's proof of a stream-copied join into the result the job shows. proveJoin
 * converts the request's Qt paths into the library's ProofRequest and calls proveJoinedFile. A
 * problem it returns is worded by ProofWording as one sentence, naming the joined file and the
 * parts as the user knows them, and it becomes a ProofFailure; otherwise the measures are
 * returned. checkStreamLengths is a separate check that scans the joined file's stream spans and
 * compares the picture and sound lengths with the expected total. The helpers at and secondsText
 * format every time that appears in these sentences.
 */
#include <QFile>
#include <utility>

#include "engine/join_proof.h"
#include "engine/stream_format.h"
#include "media/join_proof.h"
#include "media/media_file.h"
#include "platform/paths.h"
#include "tasks/time_text.h"

// The proof itself is the media library's; here its findings become the sentences the job shows.

namespace {

// Negative times are clamped to zero before formatting, so -0.3 s prints as the zero time rather
// than a negative one.
QString at(double seconds) { return SecondsToTimeText(std::max(seconds, 0.0)); }
// Always two decimals, so 1.5 prints as "1.50"; used for gap, overlap and offset lengths given in
// seconds.
QString secondsText(double seconds) { return QString::number(seconds, 'f', 2); }

// Says what the media library found, naming the joined file and the parts as the request does.
class ProofWording {
public:
    // Only a reference to the request is kept, so the request must outlive the wording; proveJoin
    // builds it as a temporary within the same expression that uses it.
    explicit ProofWording(const JoinProofRequest& request) : request_(request) {}

    QString text(const ProofProblem& p) const;

private:
    // An empty display name falls back to the joined path.
    QString name() const { return request_.name.isEmpty() ? request_.joined : request_.name; }
    // Part indices are zero-based but shown one-based, so index 0 named "a.mp4" reads part 1
    // ("a.mp4"). A display name is used when `names` reaches that index; otherwise the file name
    // of the part path is used. `value` yields an empty string for an index beyond `parts`.
    QString partName(int part) const {
        if (part < 0) return QStringLiteral("the silence the joiner added");
        const QString name = part < request_.names.size()
                                 ? request_.names[part]
                                 : extractFileName(request_.parts.value(part));
        return QStringLiteral("part %1 (\"%2\")").arg(QString::number(part + 1), name);
    }
    // A time in the joined file, and within the part when it is known.
    static QString where(const ProofProblem& p) {
        // Any placement other than PartStart or IntoPart falls through to the plain joined-file
        // time.
        switch (p.where) {
            case ProofWhere::At:
                break;
            case ProofWhere::PartStart:
                return QStringLiteral("%1 (where the part starts)").arg(at(p.time));
            case ProofWhere::IntoPart:
                return QStringLiteral("%1 (%2 into the part)").arg(at(p.time), at(p.intoPart));
        }
        return at(p.time);
    }
    // ProofStream::None yields an empty string, so sentences that use it read with a blank where
    // the stream would be named.
    static QString what(const ProofProblem& p) {
        switch (p.stream) {
            case ProofStream::Picture:
                return QStringLiteral("picture");
            case ProofStream::Sound:
                return QStringLiteral("sound");
            case ProofStream::SoundTrack:
                return QStringLiteral("sound track %1").arg(p.number);
            case ProofStream::SubtitleTrack:
                return QStringLiteral("subtitle track %1").arg(p.number);
            case ProofStream::DataTrack:
                return QStringLiteral("data track %1").arg(p.number);
            case ProofStream::LoggedTrack:
                return QStringLiteral("track %1").arg(p.number);
            case ProofStream::None:
                break;
        }
        return {};
    }
    // Any stream other than picture or sound counts, including None. For these, sentences say "its
    // sound track 2" rather than "more picture".
    static bool furtherTrack(const ProofProblem& p) {
        return p.stream != ProofStream::Picture && p.stream != ProofStream::Sound;
    }

    const JoinProofRequest& request_;
};

// Each problem kind maps to one sentence. The template's %N placeholders are filled in order by
// the chained or multi-argument `arg` calls. For that reason, part and stream names go through
// `arg` rather than string concatenation.
QString ProofWording::text(const ProofProblem& p) const {
    using K = ProofProblemKind;
    // Shared frame for problems that make the proof impossible, rather than faults found in the
    // file; the reason fills %2.
    const QString cannot = QStringLiteral("The joined file \"%1\" cannot be proven: %2.");
    const QString count = QString::number(p.count);
    switch (p.kind) {
        case K::OutOfMemory:
            return QStringLiteral("Out of memory while checking \"%1\".").arg(name());
        case K::Stopped:
            return QStringLiteral("The check of the joined file \"%1\" was stopped.").arg(name());
        case K::LogUnreadable:
            return cannot.arg(name(), QString::fromStdString(p.detail));
        // The named part is shown one-based. For example, index 3 with a count of 3 reads "names
        // part 4, but 3 were joined".
        case K::LogNamesUnknownPart:
            return cannot.arg(name(),
                              QStringLiteral("its packet log names part %1, but %2 were joined")
                                  .arg(p.part + 1)
                                  .arg(p.count));
        case K::LogSkipsPackets:
            return cannot.arg(
                name(), QStringLiteral("its packet log skips or repeats packets of the %1 of %2")
                            .arg(what(p), partName(p.part)));
        case K::LogHasNothingOfPart:
            return cannot.arg(
                name(), QStringLiteral("its packet log has nothing of %1").arg(partName(p.part)));
        case K::NoneWritten:
            return QStringLiteral("None of the %1 of %2 went into the joined file \"%3\".")
                .arg(what(p), partName(p.part), name());
        case K::PartUnreadable:
            // Unlike the other sentences, this one shows the part's path from `parts`, not its
            // display name from partName.
            return QStringLiteral("The part \"%1\" of the joined file \"%2\" cannot be read.")
                .arg(request_.parts.value(p.part), name());
        case K::CannotOpen:
            return QStringLiteral("The joined file \"%1\" cannot be opened.").arg(name());
        case K::CannotRead:
            return QStringLiteral("The joined file \"%1\" cannot be read.").arg(name());
        case K::StreamMissing:
            return QStringLiteral(
                       "The joined file \"%1\" has no %2, though the joiner wrote %3 packets of "
                       "it.")
                .arg(name(), what(p), count);
        case K::NoPicture:
            return QStringLiteral("The joined file \"%1\" has no picture.").arg(name());
        case K::NoSound:
            return QStringLiteral("The joined file \"%1\" has no sound.").arg(name());
        case K::CannotDecodeStream:
            return QStringLiteral("The joined file \"%1\" has a stream that cannot be decoded.")
                .arg(name());
        case K::TrackMissing:
            return QStringLiteral(
                       "The joined file \"%1\" lacks its track %2, though the joiner "
                       "wrote %3 packets of it.")
                .arg(name(), QString::number(p.number), count);
        // The two templates differ only in grammar: further tracks read "more of its subtitle
        // track 1", while picture and sound read "more sound".
        case K::MoreThanWritten:
            return (furtherTrack(p)
                        ? QStringLiteral("The joined file \"%1\" holds more of its %2 "
                                         "than the joiner wrote, from %3 on.")
                        : QStringLiteral("The joined file \"%1\" holds more %2 than the "
                                         "joiner wrote, from %3 on."))
                .arg(name(), what(p), at(p.time));
        case K::LeftOutInMiddle:
            return QStringLiteral(
                       "The joiner left out packet %1 of the %2 of %3 in the middle of "
                       "the part, at %4 in the joined file \"%5\".")
                .arg(count, what(p), partName(p.part), where(p), name());
        case K::TrackPacketChanged:
            return QStringLiteral(
                       "A packet of the %1 of %2 is changed or missing in the joined "
                       "file \"%3\", at %4.")
                .arg(what(p), partName(p.part), name(), at(p.time));
        case K::GoesBackInTime:
            return QStringLiteral(
                       "The %1 of the joined file \"%2\" goes back in time at %3, in %4.")
                .arg(what(p), name(), at(p.time), partName(p.part));
        // A count of 1 reads "a sound packet"; any other count reads, for example, "3 sound
        // packets".
        case K::LacksPackets:
            return QStringLiteral("The joined file \"%1\" lacks %2 of %3 at %4.")
                .arg(name(),
                     p.count == 1 ? QStringLiteral("a %1 packet").arg(what(p))
                                  : QStringLiteral("%1 %2 packets").arg(count, what(p)),
                     partName(p.part), where(p));
        case K::HoldsTwice:
            return QStringLiteral("The joined file \"%1\" holds a %2 packet of %3 twice, at %4.")
                .arg(name(), what(p), partName(p.part), where(p));
        case K::PacketChanged:
            return QStringLiteral("A %1 packet of %2 is changed in the joined file \"%3\", at %4.")
                .arg(what(p), partName(p.part), name(), where(p));
        case K::Gap:
            return QStringLiteral(
                       "The %1 of the joined file \"%2\" has a gap of %3 s at %4, before %5.")
                .arg(what(p), name(), secondsText(p.seconds), at(p.time), partName(p.part));
        case K::Overlap:
            return QStringLiteral(
                       "The %1 of the joined file \"%2\" goes back %3 s at %4, where %5 starts.")
                .arg(what(p), name(), secondsText(p.seconds), at(p.time), partName(p.part));
        case K::Damaged:
            return QStringLiteral("The %1 of the joined file \"%2\" is damaged at %3.")
                .arg(what(p), name(), at(p.time));
        case K::SoundGoesBack:
            return QStringLiteral("The sound of the joined file \"%1\" goes back %2 s at %3.")
                .arg(name(), secondsText(p.seconds), at(p.time));
        case K::DoesNotDecode:
            return QStringLiteral(
                       "The %1 of the joined file \"%2\" does not decode near the start "
                       "of %3 (at %4).")
                .arg(what(p), name(), partName(p.part), at(p.time));
        case K::DoesNotDecodeCleanly:
            return QStringLiteral(
                       "The %1 of the joined file \"%2\" does not decode cleanly near "
                       "the start of %3 (at %4).")
                .arg(what(p), name(), partName(p.part), at(p.time));
        case K::ShowsNothing:
            return QStringLiteral("The %1 of the joined file \"%2\" shows nothing where %3 starts.")
                .arg(what(p), name(), partName(p.part));
        // Same grammatical split as MoreThanWritten, chosen by furtherTrack.
        case K::EndsWithout:
            if (furtherTrack(p))
                return QStringLiteral(
                           "The joined file \"%1\" ends at %2 without %3 packets of its "
                           "%4, of %5.")
                    .arg(name(), at(p.time), count, what(p), partName(p.part));
            return QStringLiteral("The joined file \"%1\" ends at %2 without %3 %4 packets of %5.")
                .arg(name(), at(p.time), count, what(p), partName(p.part));
        case K::NoPictureAtPartStart:
            return QStringLiteral("The joined file \"%1\" shows no picture where %2 starts (%3).")
                .arg(name(), partName(p.part), at(p.time));
        case K::NoSoundAtPartStart:
            return QStringLiteral("The joined file \"%1\" has no sound where %2 starts (%3).")
                .arg(name(), partName(p.part), at(p.time));
        case K::NotTogether:
            return QStringLiteral(
                       "The picture and the sound of %1 do not start together in the "
                       "joined file \"%2\" (%3 s apart, at %4).")
                .arg(partName(p.part), name(), secondsText(p.seconds), at(p.time));
        case K::CannotReadBeyond:
            return QStringLiteral("The joined file \"%1\" cannot be read beyond %2.")
                .arg(name(), at(p.time));
    }
    // Reached only when the kind matches no case above, which gives a generic sentence that still
    // names the file.
    return QStringLiteral("The joined file \"%1\" cannot be proven.").arg(name());
}

}  // namespace

// The display names are not passed to the library; they are used only when a problem is worded.
JoinProofResult proveJoin(const JoinProofRequest& request, const std::atomic<bool>& cancel) {
    ProofRequest media;
    // QFile::encodeName gives the local 8-bit file-name encoding, so the library receives byte
    // paths it can open. An empty packet-log path stays empty, which means no log.
    media.joined = QFile::encodeName(request.joined).toStdString();
    for (const QString& part : request.parts)
        media.parts.push_back(QFile::encodeName(part).toStdString());
    media.packetLog = QFile::encodeName(request.packetLog).toStdString();
    media.maxStartOffset = request.maxStartOffset;
    media.decodeSeconds = request.decodeSeconds;
    // The same shared counter is handed on, so the caller sees the library's read progress while
    // the proof runs.
    media.readPermille = request.readPermille;
    const ProofOutcome outcome = proveJoinedFile(media, cancel);
    // A problem takes precedence over the measures. Only the Stopped kind sets `cancelled`,
    // letting callers tell a cancellation apart from a fault.
    if (outcome.problem)
        return ProofFailure{Failure(ProofWording(request).text(*outcome.problem)),
                            outcome.problem->kind == ProofProblemKind::Stopped};
    return outcome.measures;
}

Result<void> checkStreamLengths(const QString& joined, const QString& name, double expectedSeconds,
                                double tolerance) {
    quietLibraryLog();
    const Result<StreamSpans> spans = scanStreamSpans(joined);
    if (!spans)
        return Failure(
            QStringLiteral("The joined file \"%1\" cannot be read to its end.").arg(name));
    // Picture is checked before sound, and the first one that falls short is the failure returned.
    // A stream the scan did not find is skipped, not reported.
    for (const auto& [span, what] : {std::pair{&spans->video, QStringLiteral("picture")},
                                     {&spans->audio, QStringLiteral("sound")}}) {
        if (!span->present) continue;
        // Only a shortfall counts; a stream longer than expected passes. For example, with 120 s
        // expected and a tolerance of 0.5, sound lasting 119.2 s fails (0.8 short), while 119.6 s
        // passes.
        if (expectedSeconds - span->length() > tolerance)
            return Failure(
                QStringLiteral("The %1 of the joined file \"%2\" lasts only %3, but the videos "
                               "add up to %4.")
                    .arg(what, name, at(span->length()), at(expectedSeconds)));
    }
    return {};
}
