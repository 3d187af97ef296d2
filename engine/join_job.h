#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <memory>
#include <optional>

#include "engine/command_line.h"
#include "engine/copy_plan.h"
#include "engine/copy_progress.h"
#include "engine/encoder.h"
#include "engine/encoder_output_parser.h"
#include "engine/job_plan.h"
#include "engine/join_proof.h"
#include "engine/output_placement.h"
#include "engine/result.h"
#include "platform/background_work.h"
#include "profiles/output_choices.h"
#include "tasks/media_probe.h"

enum class JobState { Idle = 0, Running = 1, StopRequested = 2 };

// One input of the job: the row's path and its length in seconds (-1 when unknown).
struct JobRow {
    QString path;
    double lengthSec = 0;
};

// Everything a job reads, taken when Start is pressed.
struct JoinJobSettings {
    QList<JobRow> rows;
    QString tempDir;  // the temp folder preference as typed; may be empty
    QString appDir;   // ends in "/"; its "temp/" is the fallback temp folder
    QString outputPath;
    bool renameExisting = false;  // an existing output is kept and a free "_N" name is used
    // Whether a file was at `outputPath` when Start decided to write there (Ask answered Yes
    // counts as the user's choice to replace it). Once set, the job never replaces a file that
    // was not there then: one that appears during the join is left alone, and under rename the
    // joined file takes the next free "_N" name. Unset: the caller made no such decision and the
    // checked joined file replaces whatever is there, as it always did.
    std::optional<bool> outputExistedAtStart;
    QString outputExt;  // "." + the profile's output type
    QString profilePath;
    OutputChoices choices;
    QString encoderPath;
    QString programName;
    // The plan Start decided for a Copy profile (what --plan prints); the job carries out this
    // one. Unset for a Copy profile: the job decides it itself, off the window's thread.
    std::optional<CopyPlan> copyPlan;
};

// How a job ended, and what the window needs to tell the user.
struct JobResult {
    enum class Outcome {
        Running,
        Success,
        CancelledConversion,
        CancelledJoin,
        Failed,         // an encoder run failed: failedFile, lastOutput, message
        CouldNotStart,  // the encoder could not be started: message
        NoTempFolder,   // neither the temp folder nor the fallback could be made: message
        Refused,        // the option string could not be built: message
    };
    Outcome outcome = Outcome::Running;
    QString outputPath;  // where the output went (the "_N" name under rename)
    QString failedFile;
    QString lastOutput;
    QString message;  // for Success: empty, or what the job had to do besides (a fallback)
    // Set when the finished joined file could not go under its name because a file appeared
    // there during the join: where the joined file is kept instead (a visible name beside it).
    QString keptFile;
};

// The join job: converts the rows its plan converts into intermediate files in a folder of its own
// inside the temp folder, joins them and the rows it copies into a hidden file beside the output,
// checks that file and only then puts it under the output's name; the folder and the hidden file
// go again, however the job ends. It owns the encoder run and reports through signals; it never
// touches a window. Every file it reads (probes, checks, the proof) is read on a worker thread.
class JoinJob : public QObject {
    Q_OBJECT
public:
    enum class Phase { Conversion, Join };
    // What the job is busy with; the checks run off the window's thread.
    enum class Stage {
        Preparing,
        Converting,
        CheckingIntermediate,
        Joining,
        CheckingJoin,
        Proving
    };

    // Row status texts.
    static constexpr char StatusConverting[] = "Converting";
    static constexpr char StatusWaiting[] = "Waiting for joining";
    static constexpr char StatusJoining[] = "Joining";
    static constexpr char StatusComplete[] = "Complete";
    static constexpr char StatusStop[] = "Stop";
    static constexpr char StatusFailed[] = "Failed";
    // A row that goes into the join as it is, while the join copies it.
    static constexpr char StatusCopying[] = "Copying";
    // While the joined file of a copying join is proven.
    static constexpr char StatusChecking[] = "Checking";
    static constexpr char ConversionTitle[] = "Prepare (Converting):";
    static constexpr char JoinTitle[] = "Final Step: Joining all files...";
    // A job whose join copies, while it converts nothing: the file named beside is being copied,
    // then the joined file is checked.
    static constexpr char CopyTitle[] = "Copying:";
    static constexpr char CheckTitle[] = "Checking:";

    explicit JoinJob(JoinJobSettings settings, QObject* parent = nullptr);
    ~JoinJob() override;

    // Starts the conversion phase; the job then runs on the event loop until `finished`.
    void start();
    // The Stop button: acts only while the job is Running.
    void stop();

    JobState state() const { return state_; }
    bool isFinished() const { return result_.outcome != JobResult::Outcome::Running; }
    const JobResult& result() const { return result_; }
    // The job's own folder of intermediate files (ends in "/"); empty before and after.
    const QString& jobFolder() const { return jobFolder_; }
    // Known once the job has decided its plan: the join copies its parts (a Copy profile).
    bool joinCopies() const { return plan_ && plan_->joinCopies(); }
    int currentProgress() const { return current_; }
    int totalProgress() const { return total_; }

    // The text of a progress label: the bar's position and "%".
    static QString percentText(int value) { return QString::number(value) + QLatin1Char('%'); }
    static QString noTempFolderMessage(const QString& folder);

signals:
    void phaseStarted(JoinJob::Phase phase);
    void stageStarted(JoinJob::Stage stage);
    void processTitleChanged(const QString& title);
    void convertingFileChanged(const QString& fileName);
    void rowStatusChanged(int index, const QString& status);
    void progressChanged(int current, int total);
    // The latest chunk of encoder output, as text.
    void outputChunk(const QString& text);
    void finished();

private:
    // The failure names the last folder tried.
    Result<void> makeJobFolder();
    void removeJobFolder();
    void setStage(Stage stage);
    // Probes the rows (and decides a Copy plan Start did not give) on the worker.
    void prepare();
    void convertRow(int index);
    // After a conversion run that succeeded: its intermediate is checked on the worker.
    void onIntermediateChecked(const Result<void>& checked);
    void startJoin();
    // The rows the join has reached at `position` seconds of its output show what it does.
    void markJoinReached(double position);
    void onChunk(const QByteArray& chunk);
    void onRunEnded(const EncoderRunEnd& end);
    void onConversionEnded(const EncoderRunEnd& end);
    void onJoinEnded(const EncoderRunEnd& end);
    void onJoinChecked(const Result<void>& checked);
    // A proven join's file is written through to the disk by the job, while the proof reads it,
    // rather than by the encoder before the proof can start (-nosync).
    bool syncsJoinedFile() const;
    void startProof();
    // `syncError`: the error that kept the joined file from being written through to the disk;
    // 0 when it was.
    void onProofEnded(const JoinProofResult& proof, int syncError);
    // What the join keeps of the rows, in seconds.
    double expectedSeconds() const;
    void setProgress(int current, int total);
    // The seconds that a row's "Pos:" reports run up to: what the join keeps of it, as measured,
    // or its listed length.
    double rowSeconds(int row) const;
    // Weighs the steps still to come for the total bar of a copying job.
    void planCopyProgress();
    // A copying job's bars from a position the encoder reported.
    void showCopyPosition(double position);
    void finish(JobResult::Outcome outcome);
    // Every row shows "Stop" and the job ends as a cancelled join.
    void cancelJoin();
    bool runFailed(const EncoderRunEnd& end, const QString& expectedOutput) const;
    // What a failed run's last lines say about its cause, as the start of a sentence; empty
    // when they say nothing the user can act on.
    QString runFailureCause(const QString& folderOfOutput) const;
    // Puts the checked joined file under its name; false when the job ended failing instead.
    bool placeJoinedFile();
    // The checked joined file is in place: the job's successful end.
    void succeed();
    void failAllRows(const QString& file, const QString& message, bool withEncoderOutput);
    // Ends the job as failed because of `file`; `message` is complete. The latest encoder run's
    // last lines are added when they tell about this failure.
    void fail(const QString& file, const QString& message, bool withEncoderOutput = true);
    // Converts the copied rows and joins again, once, after a copy join failed its checks; false
    // when converting would not help.
    bool fallBack(const QString& why);

    JoinJobSettings settings_;
    std::unique_ptr<JobPlan> plan_;
    Encoder encoder_;
    EncoderOutputParser parser_;
    BackgroundWork worker_;
    JobState state_ = JobState::Idle;
    JobResult result_;
    Phase phase_ = Phase::Conversion;
    Stage stage_ = Stage::Preparing;
    QString jobFolder_;
    JoinFile joinFile_;
    QStringList joinParts_;  // the files of the current join, in list order
    double totalDuration_ = 0;
    double doneDuration_ = 0;
    // Per row, what the join has to keep of it in seconds (-1: unknown).
    QList<double> keptSec_;
    QList<bool> converted_;  // per row: its intermediate is made
    QList<double> bytes_;    // per row: the size of its file
    CopyProgress copyProgress_;
    double joinPosition_ = 0;
    // The proof's read, followed by the bars while it runs.
    std::shared_ptr<std::atomic<int>> proofRead_;
    QTimer proofPoll_;
    int joinReached_ = -1;  // the last row the join has been seen to reach
    bool fellBack_ = false;
    int row_ = 0;
    int current_ = 0;
    int total_ = 0;
};
