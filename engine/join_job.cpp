#include "engine/join_job.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "engine/encode_plan.h"
#include "engine/job_checks.h"
#include "engine/job_folders.h"
#include "engine/join_proof.h"
#include "engine/output_placement.h"
#include "platform/app_error.h"
#include "platform/paths.h"
#include "tasks/input_files.h"
#include "tasks/time_text.h"

JoinJob::JoinJob(JoinJobSettings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)) {
    connect(&encoder_, &Encoder::chunkRead, this, &JoinJob::onChunk);
    connect(&encoder_, &Encoder::ended, this, &JoinJob::onRunEnded);
    proofPoll_.setInterval(200);
    connect(&proofPoll_, &QTimer::timeout, this, [this] {
        if (stage_ != Stage::Proving || !proofRead_) return;
        const int permille = proofRead_->load();
        setProgress(permille / 10, copyProgress_.proving(permille / 1000.0));
    });
}

JoinJob::~JoinJob() {
    worker_.cancelAll();
    // The encoder ends first: it must not put its file in place after the hidden one is gone.
    encoder_.abort();
    removeJobFolder();
    joinFile_.remove();
}

QString JoinJob::noTempFolderMessage(const QString& folder) {
    return QStringLiteral(
               "The temp folder \"%1\" cannot be created. Please specify another one "
               "in the settings.")
        .arg(folder);
}

void JoinJob::start() {
    state_ = JobState::Running;
    phase_ = Phase::Conversion;
    emit phaseStarted(Phase::Conversion);
    // A plan that converts nothing only copies; one decided by the job says so once it is known.
    bool convertsNothing =
        settings_.copyPlan && settings_.copyPlan->rowCount() == settings_.rows.size();
    for (int i = 0; convertsNothing && i < settings_.rows.size(); ++i)
        convertsNothing = !settings_.copyPlan->convertsRow(i);
    emit processTitleChanged(QString::fromLatin1(convertsNothing ? CopyTitle : ConversionTitle));
    emit convertingFileChanged(QString());
    setProgress(0, 0);

    doneDuration_ = 0;
    keptSec_.fill(-1, settings_.rows.size());
    converted_.fill(false, settings_.rows.size());
    fellBack_ = false;
    parser_.startPhase();

    if (const Result<void> made = makeJobFolder(); !made) {
        result_.message = made.failure().text;
        finish(JobResult::Outcome::NoTempFolder);
        return;
    }
    prepare();
}

void JoinJob::stop() {
    if (state_ != JobState::Running) return;
    state_ = JobState::StopRequested;
    if (worker_.busy()) {
        // A check may be stuck in a slow file; Stop does not wait for it.
        worker_.cancelAll();
        if (phase_ == Phase::Conversion) {
            if (stage_ == Stage::CheckingIntermediate)
                emit rowStatusChanged(row_, QString::fromLatin1(StatusStop));
            finish(JobResult::Outcome::CancelledConversion);
        } else {
            cancelJoin();
        }
        return;
    }
    encoder_.terminate();
}

void JoinJob::setStage(Stage stage) {
    stage_ = stage;
    emit stageStarted(stage);
}

namespace {

// What the preparation found out, on the worker.
struct Prepared {
    std::optional<CopyPlan> plan;
    QList<double> keptSec;
    QList<double> bytes;
};

// An input that cannot be read, and why.
struct UnreadableRow : Failure {
    int row = -1;
};

using PrepareResult = Result<Prepared, UnreadableRow>;

}  // namespace

void JoinJob::prepare() {
    const bool given =
        settings_.copyPlan && settings_.copyPlan->rowCount() == settings_.rows.size();
    const bool copy =
        !given && CopyPlan::profileKind(ProfileFile(settings_.profilePath), settings_.choices) ==
                      CopyPlan::ProfileKind::Copy;
    if (given)
        plan_ = std::make_unique<CopyPlan>(*settings_.copyPlan);
    else if (!copy)
        plan_ = std::make_unique<EncodePlan>(settings_.profilePath, settings_.choices);

    const QList<JobRow> rows = settings_.rows;
    const QString outputExt = settings_.outputExt;
    worker_.post(
        [rows, outputExt, copy](const BackgroundWork::Stop& cancel) -> PrepareResult {
            Prepared p;
            if (copy) p.plan = CopyPlan::forRows(rows, outputExt);
            for (const JobRow& row : rows) {
                if (cancel) return p;
                p.keptSec << row.lengthSec;
                p.bytes << double(inputBytes(row.path));
                // Every input is measured before the first conversion: an unreadable one is told
                // now, not after hours of converting the others.
                // The probe (tasks/) throws for a file it cannot read; for the job that is an
                // input the user can replace, so it fails the job naming the row.
                try {
                    if (const double kept = JobChecks::keptSeconds(probeRowMedia(row.path));
                        kept >= 0)
                        p.keptSec.last() = kept;
                } catch (const AppError& e) {
                    return UnreadableRow{Failure(e.message()),
                                         static_cast<int>(p.keptSec.size()) - 1};
                }
                // A file cut off shows it in its header; told now, not after the conversions.
                if (Result<void> whole = checkNotCutOff(row.path); !whole)
                    return UnreadableRow{Failure(unreadableMessage(row.path, whole.failure().text)),
                                         static_cast<int>(p.keptSec.size()) - 1};
            }
            return p;
        },
        [this](PrepareResult prepared) {
            if (state_ == JobState::StopRequested) {
                finish(JobResult::Outcome::CancelledConversion);
                return;
            }
            if (!prepared) {
                const UnreadableRow& failed = prepared.failure();
                emit rowStatusChanged(failed.row, QString::fromLatin1(StatusFailed));
                fail(settings_.rows.at(failed.row).path, failed.text, false);
                return;
            }
            Prepared& p = *prepared;
            keptSec_ = p.keptSec;
            bytes_ = p.bytes;
            if (p.plan) plan_ = std::make_unique<CopyPlan>(std::move(*p.plan));
            // The conversion half of the total bar covers the rows that are converted.
            totalDuration_ = 0;
            for (int i = 0; i < settings_.rows.size(); ++i)
                if (plan_->convertsRow(i)) totalDuration_ += settings_.rows.at(i).lengthSec;
            // The rows say what the job will do with them before it gets to them.
            for (int i = 0; i < settings_.rows.size(); ++i)
                if (const QString status = plan_->statusText(i); !status.isEmpty())
                    emit rowStatusChanged(i, status);
            if (plan_->joinCopies()) {
                planCopyProgress();
                bool converts = false;
                for (int i = 0; i < settings_.rows.size(); ++i) converts |= plan_->convertsRow(i);
                if (!converts) emit processTitleChanged(QString::fromLatin1(CopyTitle));
            }
            convertRow(0);
        });
    // Told once the work is under way: Stop from here finds it running.
    setStage(Stage::Preparing);
}

Result<void> JoinJob::makeJobFolder() {
    QStringList candidates;
    const QString configured = WithTrailingBackslash(settings_.tempDir);
    // An empty temp folder preference means the fallback folder.
    if (!configured.isEmpty()) candidates << configured;
    const QString fallback = settings_.appDir + QStringLiteral("temp/");
    if (!candidates.contains(fallback)) candidates << fallback;

    for (const QString& folder : candidates) {
        // One level only: a mistyped path must not grow a tree of folders.
        if (!QFileInfo(folder).isDir()) QDir().mkdir(folder);
        if (!QFileInfo(folder).isDir()) continue;
        // Folders of jobs whose process died without cleaning up go before this job adds its own.
        JobFolders::removeAbandoned(folder);
        QTemporaryDir dir(QDir(folder).absolutePath() + QLatin1Char('/') +
                          QLatin1String(JobFolders::NamePrefix) + QStringLiteral("XXXXXX"));
        if (!dir.isValid()) continue;
        // Without its owner on record the folder could never be told from an abandoned one.
        if (!JobFolders::writeOwner(dir.path())) continue;
        dir.setAutoRemove(false);
        jobFolder_ = WithTrailingBackslash(dir.path());
        return {};
    }
    return Failure(noTempFolderMessage(candidates.last()));
}

void JoinJob::removeJobFolder() {
    if (jobFolder_.isEmpty()) return;
    // Only the files a job makes; a folder that still holds anything else stays.
    JobFolders::removeJobFiles(jobFolder_);
    jobFolder_.clear();
}

void JoinJob::convertRow(int index) {
    // Rows that go into the join as they are, and rows already converted, take no run.
    while (index < settings_.rows.size() && (!plan_->convertsRow(index) || converted_.at(index)))
        ++index;
    if (index >= settings_.rows.size()) {
        startJoin();
        return;
    }
    row_ = index;
    setStage(Stage::Converting);
    const JobRow& row = settings_.rows.at(index);
    emit rowStatusChanged(index, QString::fromLatin1(StatusConverting));
    emit convertingFileChanged(extractFileName(row.path));
    parser_.startRun(RunKind::Conversion, row.lengthSec, doneDuration_, totalDuration_);
    const EncoderCommand cmd = plan_->conversion(index, row.path, jobFolder_);
    encoder_.start(settings_.encoderPath, cmd.arguments);
}

void JoinJob::startJoin() {
    phase_ = Phase::Join;
    emit processTitleChanged(QString::fromLatin1(plan_->joinCopies() ? CopyTitle : JoinTitle));
    emit phaseStarted(Phase::Join);
    state_ = JobState::Running;

    QStringList inputs;
    for (const JobRow& row : settings_.rows) inputs << row.path;
    joinParts_ = plan_->joinParts(jobFolder_, inputs);

    QString output = settings_.outputPath;
    if (settings_.renameExisting && QFileInfo::exists(output)) {
        output = OutputPlacement::firstFreeName(output, settings_.outputExt);
    }
    // The name the messages use; where the file goes is decided again once it is checked.
    result_.outputPath = output;
    // A joined file that fails its checks, or a join that is stopped, must never have touched
    // the output's name: the encoder writes a hidden file of the job's own beside it.
    if (const Result<void> reserved =
            joinFile_.reserve(settings_.outputPath, extractFileExt(result_.outputPath));
        !reserved) {
        failAllRows(output,
                    QStringLiteral("No file can be written in the output folder \"%1\" (%2).")
                        .arg(extractFilePath(output), reserved.failure().text),
                    false);
        return;
    }
    Result<EncoderCommand> join = plan_->join(joinParts_, jobFolder_, joinFile_.path());
    if (!join) {
        result_.message = join.failure().text;
        finish(JobResult::Outcome::Refused);
        return;
    }
    // A converted part's intermediate has lost its file's name, chapters and recording time:
    // the encoder is told which file each part stands for.
    const QString partList = jobFolder_ + QLatin1String(JobFolders::PartListName);
    if (QFile file(partList); !file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                              file.write(CommandLineBuilder::partList(inputs)) < 0 ||
                              !file.flush()) {
        failAllRows(partList,
                    QStringLiteral("No file can be written in the temp folder \"%1\" (%2).")
                        .arg(jobFolder_, file.errorString()),
                    false);
        return;
    }
    CommandLineBuilder::addPartList(*join, partList, ProfileFile(settings_.profilePath).Chapters());
    if (syncsJoinedFile()) {
        join->text += QStringLiteral(" -nosync");
        join->arguments << QStringLiteral("-nosync");
    }

    doneDuration_ = 0;
    totalDuration_ = 0;
    parser_.startPhase();
    for (int i = 0; i < settings_.rows.size(); ++i) {
        // A converted row is in the join from its start; a copied one once the join reaches it.
        if (plan_->convertsRow(i)) emit rowStatusChanged(i, QString::fromLatin1(StatusJoining));
        totalDuration_ += settings_.rows.at(i).lengthSec;
    }
    joinReached_ = -1;
    joinPosition_ = 0;
    if (plan_->joinCopies()) setProgress(0, copyProgress_.joining(0));
    markJoinReached(0);

    setStage(Stage::Joining);
    parser_.startRun(RunKind::Join, totalDuration_, 0, totalDuration_);
    encoder_.start(settings_.encoderPath, join->arguments);
}

void JoinJob::markJoinReached(double position) {
    // The encoder tells its position in the output; the rows' lengths tell which part that is.
    double end = 0;
    int reached = 0;
    for (int i = 0; i < settings_.rows.size(); ++i) {
        reached = i;
        // What the join keeps of a row, as measured; its listed length when not measured.
        const double kept = keptSec_.value(i, -1);
        end += std::max(kept > 0 ? kept : settings_.rows.at(i).lengthSec, 0.0);
        if (position < end) break;
    }
    for (int i = joinReached_ + 1; i <= reached; ++i) {
        if (!plan_->convertsRow(i)) emit rowStatusChanged(i, QString::fromLatin1(StatusCopying));
    }
    if (reached > joinReached_ && plan_->joinCopies())
        emit convertingFileChanged(extractFileName(settings_.rows.at(reached).path));
    joinReached_ = std::max(joinReached_, reached);
}

void JoinJob::onChunk(const QByteArray& chunk) {
    const EncoderOutputParser::BarUpdate update = parser_.feed(chunk);
    emit outputChunk(parser_.latestText());
    const bool copying = plan_ && plan_->joinCopies();
    if (update.any() && !copying)
        setProgress(update.current.value_or(current_), update.total.value_or(total_));
    if (state_ != JobState::Running) return;
    // Every position counts here, also those of the chunks the bars skip: a copy join is quick.
    const auto position = EncoderOutputParser::readPosition(
        EncoderOutputParser::positionTextOf(parser_.latestText(), QString()));
    if (!position) return;
    if (phase_ == Phase::Join) markJoinReached(*position);
    if (copying) showCopyPosition(*position);
}

double JoinJob::rowSeconds(int row) const {
    const double kept = keptSec_.value(row, -1);
    return kept > 0 ? kept : settings_.rows.at(row).lengthSec;
}

void JoinJob::planCopyProgress() {
    QList<CopyProgress::Row> rows;
    for (int i = 0; i < settings_.rows.size(); ++i)
        rows << CopyProgress::Row{rowSeconds(i), bytes_.value(i, 0),
                                  plan_->convertsRow(i) && !converted_.at(i)};
    copyProgress_.plan(rows, plan_->provesJoin());
}

void JoinJob::showCopyPosition(double position) {
    const auto bar = [](double part, double whole) {
        return whole > 0 ? static_cast<int>(std::clamp(part / whole * 100, 0.0, 100.0)) : 0;
    };
    if (phase_ == Phase::Conversion && stage_ == Stage::Converting) {
        setProgress(bar(position, rowSeconds(row_)), copyProgress_.converting(row_, position));
    } else if (phase_ == Phase::Join && stage_ == Stage::Joining) {
        // The join's output only grows: a smaller position is an older one.
        joinPosition_ = std::max(joinPosition_, position);
        setProgress(bar(joinPosition_, totalDuration_), copyProgress_.joining(joinPosition_));
    }
}

void JoinJob::setProgress(int current, int total) {
    current_ = current;
    total_ = total;
    emit progressChanged(current, total);
}

bool JoinJob::runFailed(const EncoderRunEnd& end, const QString& expectedOutput) const {
    return end.crashed || end.exitCode != 0 || !QFileInfo(expectedOutput).isFile();
}

bool JoinJob::placeJoinedFile() {
    using Outcome = JoinFile::Placement::Outcome;
    const QString wanted = result_.outputPath;
    // Replacing is the user's choice only for a file that was there when Start decided.
    const bool mayReplace =
        !settings_.renameExisting && settings_.outputExistedAtStart.value_or(true);
    const Result<JoinFile::Placement> placed = joinFile_.place(
        wanted, settings_.outputPath, settings_.outputExt, mayReplace, settings_.renameExisting);
    if (!placed) {
        failAllRows(wanted,
                    QStringLiteral("The joined file could not be put under the name \"%1\" (%2).")
                        .arg(wanted, placed.failure().text),
                    false);
        return false;
    }
    switch (placed->outcome) {
        case Outcome::Placed:
            result_.outputPath = placed->path;
            return true;
        case Outcome::KeptHidden:
            result_.keptFile = placed->path;
            failAllRows(
                wanted,
                QStringLiteral("\"%1\" appeared while joining, and the joined file could not "
                               "take a free name (%2). It is kept as \"%3\".")
                    .arg(wanted, placed->whyHidden, result_.keptFile),
                false);
            return false;
        case Outcome::KeptVisible:
            result_.keptFile = placed->path;
            failAllRows(wanted,
                        QStringLiteral("\"%1\" appeared while joining and was not replaced. The "
                                       "joined file is kept as \"%2\".")
                            .arg(wanted, placed->path),
                        false);
            return false;
    }
    return false;
}

void JoinJob::succeed() {
    if (!placeJoinedFile()) return;
    setProgress(100, 100);
    for (int i = 0; i < settings_.rows.size(); ++i)
        emit rowStatusChanged(i, QString::fromLatin1(StatusComplete));
    finish(JobResult::Outcome::Success);
}

void JoinJob::failAllRows(const QString& file, const QString& message, bool withEncoderOutput) {
    for (int i = 0; i < settings_.rows.size(); ++i)
        emit rowStatusChanged(i, QString::fromLatin1(StatusFailed));
    fail(file, message, withEncoderOutput);
}

void JoinJob::fail(const QString& file, const QString& message, bool withEncoderOutput) {
    result_.failedFile = file;
    result_.lastOutput = withEncoderOutput ? encoder_.lastLines() : QString();
    result_.message = message;
    if (!result_.lastOutput.isEmpty()) {
        result_.message += QStringLiteral("\n\nThe encoder's last lines:\n") + result_.lastOutput;
    }
    finish(JobResult::Outcome::Failed);
}

void JoinJob::onRunEnded(const EncoderRunEnd& end) {
    if (!end.started) {
        const QString failed = QString::fromLatin1(StatusFailed);
        if (phase_ == Phase::Conversion) {
            emit rowStatusChanged(row_, failed);
        } else {
            for (int i = 0; i < settings_.rows.size(); ++i) emit rowStatusChanged(i, failed);
        }
        result_.message = Encoder::reinstallMessage(settings_.programName);
        finish(JobResult::Outcome::CouldNotStart);
        return;
    }
    if (phase_ == Phase::Conversion)
        onConversionEnded(end);
    else
        onJoinEnded(end);
}

void JoinJob::onConversionEnded(const EncoderRunEnd& end) {
    const JobRow& row = settings_.rows.at(row_);
    if (state_ == JobState::StopRequested) {
        emit rowStatusChanged(row_, QString::fromLatin1(StatusStop));
        finish(JobResult::Outcome::CancelledConversion);
        return;
    }
    const QString intermediate = plan_->intermediateFile(jobFolder_, row_);
    if (runFailed(end, intermediate)) {
        emit rowStatusChanged(row_, QString::fromLatin1(StatusFailed));
        QString message = QStringLiteral("The conversion of \"%1\" failed.").arg(row.path);
        if (const QString cause = runFailureCause(jobFolder_); !cause.isEmpty())
            message = QStringLiteral("The conversion of \"%1\" failed: %2").arg(row.path, cause);
        else if (end.crashed)
            message = QStringLiteral(
                          "The conversion of \"%1\" failed: the encoder ended abnormally "
                          "(killed or crashed) before it finished.")
                          .arg(row.path);
        fail(row.path, message);
        return;
    }
    const QString input = row.path;
    const double reported = keptSec_.at(row_);
    worker_.post(
        [input, intermediate, reported](const BackgroundWork::Stop&) {
            return JobChecks::checkIntermediate(input, intermediate, reported);
        },
        [this](Result<void> checked) { onIntermediateChecked(checked); });
    // Told once the work is under way: Stop from here finds it running.
    setStage(Stage::CheckingIntermediate);
}

void JoinJob::onIntermediateChecked(const Result<void>& checked) {
    const JobRow& row = settings_.rows.at(row_);
    // Stop came while the check was starting: the row is where Stop found it.
    if (state_ == JobState::StopRequested) {
        emit rowStatusChanged(row_, QString::fromLatin1(StatusStop));
        finish(JobResult::Outcome::CancelledConversion);
        return;
    }
    if (!checked) {
        emit rowStatusChanged(row_, QString::fromLatin1(StatusFailed));
        fail(row.path, checked.failure().text);
        return;
    }
    converted_[row_] = true;
    doneDuration_ += row.lengthSec;
    emit rowStatusChanged(row_, QString::fromLatin1(StatusWaiting));
    // The total shows the finished rows even when a run ended before it reported a position.
    const int total = plan_->joinCopies() ? copyProgress_.converted(row_)
                                          : EncoderOutputParser::totalAfterConversions(
                                                doneDuration_, totalDuration_)
                                                .value_or(total_);
    bool last = true;
    for (int i = row_ + 1; i < settings_.rows.size(); ++i)
        last &= !plan_->convertsRow(i) || converted_.at(i);
    setProgress(last ? current_ : 0, total);
    convertRow(row_ + 1);
}

void JoinJob::cancelJoin() {
    for (int i = 0; i < settings_.rows.size(); ++i)
        emit rowStatusChanged(i, QString::fromLatin1(StatusStop));
    finish(JobResult::Outcome::CancelledJoin);
}

QString JoinJob::runFailureCause(const QString& folderOfOutput) const {
    // The encoder's own words for a full disk (FFmpeg's text for ENOSPC and EDQUOT, untranslated:
    // the encoder never sets a locale).
    const QString lines = encoder_.lastLines();
    if (lines.contains(QLatin1String("No space left on device")) ||
        lines.contains(QLatin1String("Disk quota exceeded")))
        return QStringLiteral("the disk of \"%1\" is full.").arg(folderOfOutput);
    return QString();
}

void JoinJob::onJoinEnded(const EncoderRunEnd& end) {
    if (state_ == JobState::StopRequested) {
        cancelJoin();
        return;
    }
    // The reserved file is there from the start: an empty one means the encoder wrote nothing.
    // Whatever the cause (an error, a full disk, a killed encoder), converting would not cure it:
    // the job fails and says why.
    if (runFailed(end, joinFile_.path()) || QFileInfo(joinFile_.path()).size() == 0) {
        const QString& output = result_.outputPath;
        QString message = QStringLiteral("Joining into \"%1\" failed.").arg(output);
        if (const QString cause = runFailureCause(extractFilePath(output)); !cause.isEmpty())
            message = QStringLiteral("Joining into \"%1\" failed: %2").arg(output, cause);
        else if (end.crashed)
            message = QStringLiteral(
                          "Joining into \"%1\" failed: the encoder ended abnormally "
                          "(killed or crashed) before it finished.")
                          .arg(output);
        failAllRows(output, message, true);
        return;
    }
    // A proven join is measured by the proof's own read of it: no probe, no second read.
    if (plan_->provesJoin()) {
        startProof();
        return;
    }
    // The checks read the hidden file; the user knows the file by the output's name.
    const QString joinFile = joinFile_.path();
    const QString name = result_.outputPath;
    const double expected = expectedSeconds();
    worker_.post(
        [joinFile, expected, name](const BackgroundWork::Stop&) {
            return JobChecks::checkJoinedOutput(joinFile, expected, name);
        },
        [this](Result<void> checked) { onJoinChecked(checked); });
    // Told once the work is under way: Stop from here finds it running.
    setStage(Stage::CheckingJoin);
}

double JoinJob::expectedSeconds() const {
    double expected = 0;
    for (const double kept : keptSec_)
        if (kept > 0) expected += kept;
    return expected;
}

void JoinJob::onJoinChecked(const Result<void>& checked) {
    if (state_ == JobState::StopRequested) {
        cancelJoin();
        return;
    }
    if (!checked) {
        if (fallBack(checked.failure().text)) return;
        failAllRows(result_.outputPath, checked.failure().text, true);
        return;
    }
    succeed();
}

bool JoinJob::syncsJoinedFile() const { return plan_->provesJoin(); }

void JoinJob::startProof() {
    JoinProofRequest request;
    request.joined = joinFile_.path();
    // The proof reads the hidden file; the user knows the file by the output's name.
    request.name = result_.outputPath;
    request.parts = joinParts_;
    for (const JobRow& row : settings_.rows) request.names << extractFileName(row.path);
    request.packetLog = plan_->packetLogFile(jobFolder_);
    proofRead_ = std::make_shared<std::atomic<int>>(0);
    request.readPermille = proofRead_;
    emit processTitleChanged(QString::fromLatin1(CheckTitle));
    emit convertingFileChanged(extractFileName(result_.outputPath));
    // Every row is in the file being read now; none is copied any more.
    for (int i = 0; i < settings_.rows.size(); ++i)
        emit rowStatusChanged(i, QString::fromLatin1(StatusChecking));
    setProgress(0, copyProgress_.proving(0));
    proofPoll_.start();
    // Reading a long file takes seconds: off the window's thread, ended by Stop. The disk writes
    // the file meanwhile; it takes the output's name only once both are done.
    const bool sync = syncsJoinedFile();
    using Outcome = std::pair<JoinProofResult, int>;
    worker_.post(
        [request, sync](const BackgroundWork::Stop& cancel) {
            std::optional<JoinProofResult> proof;
            int syncError = 0;
            std::vector<std::function<void()>> pieces{[&] { proof = proveJoin(request, cancel); }};
            if (sync) pieces.push_back([&] { syncError = JobChecks::syncToDisk(request.joined); });
            BackgroundWork::runAll(pieces);
            return Outcome{std::move(*proof), syncError};
        },
        [this](Outcome outcome) { onProofEnded(outcome.first, outcome.second); });
    // Told once the work is under way: Stop from here finds it running.
    setStage(Stage::Proving);
}

void JoinJob::onProofEnded(const JoinProofResult& proof, int syncError) {
    proofPoll_.stop();
    if (state_ == JobState::StopRequested) {
        cancelJoin();
        return;
    }
    // Converting would not cure a disk that does not take the file.
    if (syncError != 0) {
        const QString& output = result_.outputPath;
        const QString why =
            syncError == ENOSPC || syncError == EDQUOT
                ? QStringLiteral("the disk of \"%1\" is full.").arg(extractFilePath(output))
                : QStringLiteral("it could not be written to the disk (%1).")
                      .arg(QString::fromLocal8Bit(std::strerror(syncError)));
        failAllRows(output, QStringLiteral("Joining into \"%1\" failed: %2").arg(output, why),
                    false);
        return;
    }
    Result<void> whole = proof ? Result<void>() : Result<void>(proof.failure());
    if (proof) {
        // The proof measured every stream in its read of the file.
        MediaProbeResult lengths;
        lengths.hasVideo = proof->videoSeconds >= 0;
        lengths.hasAudio = proof->audioSeconds >= 0;
        lengths.videoSec = proof->videoSeconds;
        lengths.audioSec = proof->audioSeconds;
        lengths.durationSec = std::max(proof->videoSeconds, proof->audioSeconds);
        whole = JobChecks::joinedShortfall(lengths, expectedSeconds(), result_.outputPath);
    }
    if (!whole) {
        const QString& problem = whole.failure().text;
        if (fallBack(problem)) return;
        failAllRows(result_.outputPath, problem, false);
        return;
    }
    succeed();
}

bool JoinJob::fallBack(const QString& why) {
    // Only a copy that does not hold up is cured by converting, and only once.
    if (fellBack_) return false;
    const QList<int> rows = plan_->convertForFallback();
    if (rows.isEmpty()) return false;
    fellBack_ = true;
    // The failed join never left its hidden name; the next join writes a fresh one.
    joinFile_.remove();
    result_.message = QStringLiteral(
                          "Copying alone did not give a file that plays through (%1), so the "
                          "copied videos were converted as well.")
                          .arg(why.endsWith(QLatin1Char('.')) ? why.chopped(1) : why);

    phase_ = Phase::Conversion;
    state_ = JobState::Running;
    emit processTitleChanged(QString::fromLatin1(ConversionTitle));
    totalDuration_ = 0;
    for (int i = 0; i < settings_.rows.size(); ++i) {
        emit rowStatusChanged(i, QString::fromLatin1(StatusWaiting));
        if (rows.contains(i)) totalDuration_ += settings_.rows.at(i).lengthSec;
    }
    doneDuration_ = 0;
    parser_.startPhase();
    // The bar goes on from where it stands: what is left now also holds the new conversions.
    planCopyProgress();
    setProgress(0, copyProgress_.value());
    convertRow(0);
    return true;
}

void JoinJob::finish(JobResult::Outcome outcome) {
    // A check still reading gets no say any more.
    worker_.cancelAll();
    proofPoll_.stop();
    removeJobFolder();
    // Whatever is still hidden was not checked or not placed: it is no result.
    joinFile_.remove();
    // A cancelled conversion keeps StopRequested until the next Start, as the state table says.
    state_ = outcome == JobResult::Outcome::CancelledConversion ? JobState::StopRequested
                                                                : JobState::Idle;
    result_.outcome = outcome;
    emit finished();
}
