#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "engine/command_line.h"
#include "engine/job_plan.h"
#include "engine/stream_format.h"
#include "media/copy_target.h"
#include "profiles/output_choices.h"

struct JobRow;

// What a job with a Copy profile does with each row: a row in the format that most of the
// running time already has goes into the join as it is; any other row is encoded into an
// intermediate of exactly that format, so the join can copy every part into one stream.
class CopyPlan : public JobPlan {
public:
    enum class ProfileKind { Encode, Copy, HalfCopy };
    // Copy when both the video and the audio codec of the choices are "copy"; HalfCopy when only
    // one of them is, which the encoder cannot do (it copies both streams or neither).
    static ProfileKind profileKind(const ProfileFile& profile, const OutputChoices& choices);
    static QString halfCopyRefusal();

    static constexpr char StatusCopy[] = "Copy";

    // Probes every row's streams and decides. `outputExt` is the output's extension with its
    // point; the formats must be ones its container can hold.
    static CopyPlan forRows(const QList<JobRow>& rows, const QString& outputExt);
    // The same from formats already probed (a failure for a row that cannot be read); `seconds`
    // weighs each row (its running time).
    static CopyPlan decide(const QList<Result<StreamFormat>>& formats, const QList<double>& seconds,
                           const QString& outputExt);

    int rowCount() const { return static_cast<int>(rows_.size()); }
    bool anyCopied() const;
    bool copiesRow(int row) const { return rows_.at(row).copy; }
    // "Copy", or "Convert: " and the first difference from the reference ("720p → 1080p"), or
    // "Cannot convert: " and why, when the reference's codec has no encoder here.
    QString statusText(int row) const override;
    // In one line, what a job will do with rows whose statuses count so many "Copy", "Convert: "
    // and "Cannot convert: ": "3 videos copied, 1 converted".
    static QString summaryText(int copied, int converted, int cannot);
    // The first row that would have to be converted into a codec there is no encoder for.
    std::optional<int> rowThatCannotConvert() const;
    // The reference's codecs ("AAC") that the output's container cannot hold: a copy into it is
    // impossible, whatever the rows are converted into.
    const QStringList& unheldCodecs() const { return unheldCodecs_; }
    // After a failed proof: the copied rows are to be encoded as well. Gives those rows.
    QList<int> convertCopiedRows();
    // The format every part of the join has, as a line of text.
    QString referenceText() const;
    // The picture size of a converted row, as shown.
    int targetWidth() const { return target_.video.shownWidth(); }
    int targetHeight() const { return target_.video.shownHeight(); }

    // The tracks of the joined file beyond picture and sound (further sound tracks, subtitles,
    // telemetry, timecode), in words: "picture, 2 sound tracks (eng, fra), subtitles (eng)";
    // empty when it has picture and sound only.
    QString tracksText() const;
    // Tracks of the rows that the output's file type cannot hold, in words, each once.
    QStringList leftOutTexts() const;
    // What the join does where a row lacks a kept track, or converts it ("no sound track 2:
    // silence there"), and where its timestamps jump ("timestamps jump at 00:00:06; joined up").
    QStringList rowTrackNotes(int row) const;
    // All of it in one text for the window: tracks, what is left out, the rows' notes.
    QString tracksSummary() const;

    // The intermediates' container: the output's own when it holds the formats, else Matroska.
    const QString& intermediateExt() const { return intermediateExt_; }

    // The copy join's record of every packet, read by the proof.
    static QString packetLog(const QString& folder);

    bool convertsRow(int row) const override { return !copiesRow(row); }
    QString intermediateFile(const QString& folder, int row) const override;
    // A copied row's command copies it whole; the job runs it for no row (it joins the input).
    EncoderCommand conversion(int row, const QString& inputPath,
                              const QString& folder) const override;
    Result<EncoderCommand> join(const QStringList& parts, const QString& folder,
                                const QString& outputPath) const override;
    bool joinCopies() const override { return true; }
    bool provesJoin() const override { return true; }
    QString packetLogFile(const QString& folder) const override { return packetLog(folder); }
    QList<int> convertForFallback() override { return convertCopiedRows(); }

private:
    struct RowPlan {
        bool copy = false;
        bool hasAudio = false;
        QString difference;  // empty for a copied row
    };

    void planTracks(const QList<Result<StreamFormat>>& formats, const QString& outputExt);

    CopyTarget target_;
    QString cannotConvert_;  // why an odd row cannot become the target: "no AV1 encoder here"
    QList<RowPlan> rows_;
    TrackPlan tracks_;
    std::string soundLanguage_;
    QList<QStringList> convertedTrackNotes_;  // per row
    QStringList unheldCodecs_;
    QString intermediateExt_ = QStringLiteral(".mkv");
};
