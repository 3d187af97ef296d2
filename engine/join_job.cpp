#include "engine/join_job.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>

#include "engine/join_proof.h"
#include "platform/paths.h"
#include "tasks/media_probe.h"
#include "tasks/time_text.h"

JoinJob::JoinJob(JoinJobSettings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)) {
    connect(&encoder_, &Encoder::chunkRead, this, &JoinJob::onChunk);
    connect(&encoder_, &Encoder::ended, this, &JoinJob::onRunEnded);
}

JoinJob::~JoinJob() {
    endProof();
    encoder_.abort();
    removeJobFolder();
}

QString JoinJob::noTempFolderMessage(const QString& folder) {
    return QStringLiteral(
               "The temp folder \"%1\" cannot be created. Please specify another one "
               "in the settings.")
        .arg(folder);
}

QString JoinJob::firstFreeName(const QString& outputPath, const QString& outputExt) {
    const QString folder = ExtractFilePath(outputPath);
    const QString name = ExtractFileName(outputPath);
    const QString ext = outputExt.isEmpty() ? ExtractFileExt(name) : outputExt;
    const QString stem = RemoveExt(name);
    for (int n = 1;; ++n) {
        const QString candidate = folder + stem + QLatin1Char('_') + QString::number(n) + ext;
        if (!QFileInfo::exists(candidate)) return candidate;
    }
}

void JoinJob::start() {
    state_ = JobState::Running;
    phase_ = Phase::Conversion;
    emit phaseStarted(Phase::Conversion);
    emit processTitleChanged(QString::fromLatin1(ConversionTitle));
    emit convertingFileChanged(QString());
    setProgress(0, 0);

    totalDuration_ = 0;
    for (const JobRow& row : settings_.rows) totalDuration_ += row.lengthSec;
    doneDuration_ = 0;
    parser_.startPhase();
    videoSize_ =
        CommandLineBuilder(ProfileFile(settings_.profilePath), settings_.choices).videoSize();

    if (!makeJobFolder()) {
        finish(JobResult::Outcome::NoTempFolder);
        return;
    }
    planCopy();
    convertRow(0);
}

void JoinJob::stop() {
    if (state_ != JobState::Running) return;
    state_ = JobState::StopRequested;
    if (proofCancel_) *proofCancel_ = true;
    encoder_.terminate();
}

bool JoinJob::makeJobFolder() {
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
        QTemporaryDir dir(QDir(folder).absolutePath() + QStringLiteral("/job-XXXXXX"));
        if (!dir.isValid()) continue;
        dir.setAutoRemove(false);
        jobFolder_ = WithTrailingBackslash(dir.path());
        return true;
    }
    result_.message = noTempFolderMessage(candidates.last());
    return false;
}

void JoinJob::removeJobFolder() {
    if (jobFolder_.isEmpty()) return;
    // Only the files this job made; a folder that still holds anything else stays.
    for (int i = 0; i < settings_.rows.size(); ++i) {
        const QString file = intermediateFile(i);
        if (QFileInfo::exists(file)) QFile::remove(file);
    }
    QDir().rmdir(jobFolder_);
    jobFolder_.clear();
}

void JoinJob::convertRow(int index) {
    if (index >= settings_.rows.size()) {
        startJoin();
        return;
    }
    if (skipsRow(index)) {
        convertRow(index + 1);
        return;
    }
    row_ = index;
    const JobRow& row = settings_.rows.at(index);
    emit rowStatusChanged(index, QString::fromLatin1(StatusConverting));
    emit convertingFileChanged(ExtractFileName(row.path));
    parser_.startRun(RunKind::Conversion, row.lengthSec, doneDuration_, totalDuration_);
    const EncoderCommand cmd = conversionCommand(index);
    encoder_.start(settings_.encoderPath, cmd.arguments);
}

void JoinJob::startJoin() {
    phase_ = Phase::Join;
    emit processTitleChanged(QString::fromLatin1(JoinTitle));
    emit phaseStarted(Phase::Join);
    state_ = JobState::Running;

    // Built only now, from the profile file read again.
    const OptionStringResult options =
        CommandLineBuilder(ProfileFile(settings_.profilePath), settings_.choices).optionString();
    if (!options.ok) {
        result_.message = options.error;
        finish(JobResult::Outcome::Refused);
        return;
    }

    doneDuration_ = 0;
    totalDuration_ = 0;
    parser_.startPhase();
    for (int i = 0; i < settings_.rows.size(); ++i) {
        emit rowStatusChanged(i, QString::fromLatin1(StatusJoining));
        totalDuration_ += settings_.rows.at(i).lengthSec;
    }

    QString output = settings_.outputPath;
    if (settings_.renameExisting && QFileInfo::exists(output)) {
        output = firstFreeName(output, settings_.outputExt);
    }
    result_.outputPath = output;

    parser_.startRun(RunKind::Join, totalDuration_, 0, totalDuration_);
    const EncoderCommand cmd =
        copyPlan_ ? copyPlan_->join(jobFolder_, output)
                  : CommandLineBuilder::join(jobFolder_, static_cast<int>(settings_.rows.size()),
                                             output, options.options);
    encoder_.start(settings_.encoderPath, cmd.arguments);
}

void JoinJob::onChunk(const QByteArray& chunk) {
    const EncoderOutputParser::BarUpdate update = parser_.feed(chunk);
    emit outputChunk(parser_.latestText());
    if (update.any()) setProgress(update.current.value_or(current_), update.total.value_or(total_));
}

void JoinJob::setProgress(int current, int total) {
    current_ = current;
    total_ = total;
    emit progressChanged(current, total);
}

bool JoinJob::runFailed(const EncoderRunEnd& end, const QString& expectedOutput) const {
    return end.crashed || end.exitCode != 0 || !QFileInfo(expectedOutput).isFile();
}

void JoinJob::fail(const QString& file, const QString& what) {
    result_.failedFile = file;
    result_.lastOutput = encoder_.lastLines();
    result_.message = what.arg(file);
    if (!result_.lastOutput.isEmpty()) {
        result_.message += QStringLiteral("\n\nThe encoder's last lines:\n") + result_.lastOutput;
    }
    finish(JobResult::Outcome::Failed);
}

void JoinJob::onRunEnded(const EncoderRunEnd& end) {
    const int rowCount = static_cast<int>(settings_.rows.size());
    const QString failed = QString::fromLatin1(StatusFailed);

    if (!end.started) {
        if (phase_ == Phase::Conversion) {
            emit rowStatusChanged(row_, failed);
        } else {
            for (int i = 0; i < rowCount; ++i) emit rowStatusChanged(i, failed);
        }
        result_.message = Encoder::reinstallMessage(settings_.programName);
        finish(JobResult::Outcome::CouldNotStart);
        return;
    }

    if (phase_ == Phase::Conversion) {
        const JobRow& row = settings_.rows.at(row_);
        if (state_ == JobState::StopRequested) {
            emit rowStatusChanged(row_, QString::fromLatin1(StatusStop));
            finish(JobResult::Outcome::CancelledConversion);
            return;
        }
        if (runFailed(end, intermediateFile(row_))) {
            emit rowStatusChanged(row_, failed);
            fail(row.path, QStringLiteral("The conversion of \"%1\" failed."));
            return;
        }
        doneDuration_ += row.lengthSec;
        emit rowStatusChanged(row_, QString::fromLatin1(StatusWaiting));
        if (row_ != rowCount - 1) setProgress(0, total_);
        convertRow(row_ + 1);
        return;
    }

    if (state_ == JobState::StopRequested) {
        for (int i = 0; i < rowCount; ++i) {
            emit rowStatusChanged(i, QString::fromLatin1(StatusStop));
        }
        finish(JobResult::Outcome::CancelledJoin);
        return;
    }
    if (runFailed(end, result_.outputPath)) {
        if (fallBack(QStringLiteral("the encoder could not copy them into one file"))) return;
        for (int i = 0; i < rowCount; ++i) emit rowStatusChanged(i, failed);
        fail(result_.outputPath, QStringLiteral("Joining into \"%1\" failed."));
        return;
    }
    if (const QString problem = settings_.verifyOutput ? checkJoinedOutput() : QString();
        !problem.isEmpty()) {
        if (fallBack(problem.arg(ExtractFileName(result_.outputPath)))) return;
        for (int i = 0; i < rowCount; ++i) emit rowStatusChanged(i, failed);
        fail(result_.outputPath, problem);
        return;
    }
    if (startProof()) return;
    setProgress(100, 100);
    for (int i = 0; i < rowCount; ++i) {
        emit rowStatusChanged(i, QString::fromLatin1(StatusComplete));
    }
    finish(JobResult::Outcome::Success);
}

QString JoinJob::checkJoinedOutput() const {
    // An encoder can exit cleanly and still leave only the first part playable: the joined file
    // has to be as long as its inputs before the job may report success.
    double expected = 0;
    for (const JobRow& row : settings_.rows)
        if (row.lengthSec > 0) expected += row.lengthSec;
    const QFileInfo info(result_.outputPath);
    if (info.size() == 0) return QStringLiteral("The joined file \"%1\" is empty.");
    double got = 0;
    try {
        got = TimeTextToSeconds(ProbeMedia(result_.outputPath).durationText);
    } catch (const std::exception&) {
        return QStringLiteral("The joined file \"%1\" cannot be read as a video.");
    }
    if (expected - got > std::max(MaxShortfallSeconds, MaxShortfallShare * expected)) {
        return QStringLiteral("The joined file \"%1\" lasts only %2, but the videos add up to %3.")
            .arg(QStringLiteral("%1"), SecondsToTimeText(std::max(got, 0.0)),
                 SecondsToTimeText(expected));
    }
    // The container's duration can be whole while one stream stops early.
    return checkStreamLengths(result_.outputPath, expected,
                              std::max(MaxShortfallSeconds, MaxShortfallShare * expected));
}

void JoinJob::finish(JobResult::Outcome outcome) {
    removeJobFolder();
    // A cancelled conversion keeps StopRequested until the next Start, as the state table says.
    state_ = outcome == JobResult::Outcome::CancelledConversion ? JobState::StopRequested
                                                                : JobState::Idle;
    result_.outcome = outcome;
    emit finished();
}
