#include "engine/join_job.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/job_folders.h"
#include "engine/join_proof.h"
#include "platform/app_error.h"
#include "platform/paths.h"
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

QString JoinJob::numberedName(const QString& outputPath, const QString& outputExt, int n) {
    const QString name = ExtractFileName(outputPath);
    const QString ext = outputExt.isEmpty() ? ExtractFileExt(name) : outputExt;
    return ExtractFilePath(outputPath) + RemoveExt(name) + QLatin1Char('_') + QString::number(n) +
           ext;
}

QString JoinJob::firstFreeName(const QString& outputPath, const QString& outputExt) {
    for (int n = 1;; ++n) {
        const QString candidate = numberedName(outputPath, outputExt, n);
        if (!QFileInfo::exists(candidate)) return candidate;
    }
}

namespace {

// Renames without ever replacing: EEXIST when `to` is taken. File systems without
// RENAME_NOREPLACE get a hard link and an unlink, which also fails on a taken name.
int renameNoReplace(const QByteArray& from, const QByteArray& to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
    if (::link(from.constData(), to.constData()) != 0) return errno;
    ::unlink(from.constData());
    return 0;
}

}  // namespace

QString JoinJob::moveToFreeName(const QString& file, const QString& outputPath,
                                const QString& outputExt, QString* error) {
    const QByteArray from = QFile::encodeName(file);
    // Far more names than any folder holds; a bound keeps a broken file system from looping.
    constexpr int kMaxTries = 100000;
    for (int n = 1; n <= kMaxTries; ++n) {
        const QString candidate = numberedName(outputPath, outputExt, n);
        const int failure = renameNoReplace(from, QFile::encodeName(candidate));
        if (failure == 0) return candidate;
        if (failure != EEXIST) {
            if (error) *error = QString::fromLocal8Bit(std::strerror(failure));
            return QString();
        }
    }
    if (error) *error = QStringLiteral("no free name was found");
    return QString();
}

QString JoinJob::keptFileIn(const QByteArray& encoderOutput) {
    static const QByteArray kept = "Kept: ";
    qsizetype at = encoderOutput.lastIndexOf(kept);
    // Only at the start of a line.
    while (at > 0 && encoderOutput.at(at - 1) != '\n' && encoderOutput.at(at - 1) != '\r')
        at = encoderOutput.lastIndexOf(kept, at - 1);
    if (at < 0) return QString();
    const qsizetype from = at + kept.size();
    qsizetype end = from;
    while (end < encoderOutput.size() && encoderOutput.at(end) != '\n' &&
           encoderOutput.at(end) != '\r')
        ++end;
    return QFile::decodeName(encoderOutput.mid(from, end - from));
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
    keptSec_.fill(-1, settings_.rows.size());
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
        // Folders of jobs whose process died without cleaning up go before this job adds its own.
        JobFolders::removeAbandoned(folder);
        QTemporaryDir dir(QDir(folder).absolutePath() + QLatin1Char('/') +
                          QLatin1String(JobFolders::NamePrefix) + QStringLiteral("XXXXXX"));
        if (!dir.isValid()) continue;
        // Without its owner on record the folder could never be told from an abandoned one.
        if (!JobFolders::writeOwner(dir.path())) continue;
        dir.setAutoRemove(false);
        jobFolder_ = WithTrailingBackslash(dir.path());
        return true;
    }
    result_.message = noTempFolderMessage(candidates.last());
    return false;
}

void JoinJob::removeJobFolder() {
    if (jobFolder_.isEmpty()) return;
    // Only the files a job makes; a folder that still holds anything else stays.
    JobFolders::removeJobFiles(jobFolder_);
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
    keptSec_[index] = row.lengthSec;
    if (settings_.verifyOutput) {
        try {
            if (const double kept = keptSeconds(ProbeMedia(row.path)); kept >= 0) {
                keptSec_[index] = kept;
            }
        } catch (const AppError& e) {
            emit rowStatusChanged(index, QString::fromLatin1(StatusFailed));
            fail(row.path, e.message(), false);
            return;
        }
    }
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
    // Under rename the name is free now; otherwise only a file that was there at Start may go.
    noClobber_ = settings_.outputExistedAtStart.has_value() &&
                 (settings_.renameExisting || !*settings_.outputExistedAtStart);

    parser_.startRun(RunKind::Join, totalDuration_, 0, totalDuration_);
    EncoderCommand cmd =
        copyPlan_ ? copyPlan_->join(jobFolder_, output)
                  : CommandLineBuilder::join(jobFolder_, static_cast<int>(settings_.rows.size()),
                                             output, options.options);
    if (noClobber_) cmd.arguments << QString::fromLatin1(NoClobberOption);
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
            fail(row.path, QStringLiteral("The conversion of \"%1\" failed.").arg(row.path));
            return;
        }
        if (settings_.verifyOutput) {
            if (const QString problem = checkIntermediate(); !problem.isEmpty()) {
                emit rowStatusChanged(row_, failed);
                fail(row.path, problem);
                return;
            }
        }
        doneDuration_ += row.lengthSec;
        emit rowStatusChanged(row_, QString::fromLatin1(StatusWaiting));
        // The total shows the finished rows even when a run ended before it reported a position.
        const int total = EncoderOutputParser::totalAfterConversions(doneDuration_, totalDuration_)
                              .value_or(total_);
        setProgress(row_ != rowCount - 1 ? 0 : current_, total);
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
    bool movedAside = false;
    if (noClobber_ && !end.crashed && end.exitCode == ExitOutputAppeared) {
        // The encoder keeps its finished file beside the output; anything else it might name is
        // not ours to move.
        const QString kept = keptFileIn(encoder_.tail());
        const QFileInfo keptInfo(kept);
        if (!kept.isEmpty() && keptInfo.isFile() &&
            keptInfo.absolutePath() == QFileInfo(result_.outputPath).absolutePath()) {
            result_.keptFile = kept;
            outputAppeared();
            if (isFinished()) return;
            movedAside = true;
        }
    }
    if (!movedAside && runFailed(end, result_.outputPath)) {
        if (fallBack(QStringLiteral("the encoder could not copy them into one file"))) return;
        for (int i = 0; i < rowCount; ++i) emit rowStatusChanged(i, failed);
        fail(result_.outputPath,
             QStringLiteral("Joining into \"%1\" failed.").arg(result_.outputPath));
        return;
    }
    if (const QString problem = settings_.verifyOutput ? checkJoinedOutput() : QString();
        !problem.isEmpty()) {
        if (fallBack(problem)) return;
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

bool JoinJob::tooShort(double got, double expected) {
    return expected - got > std::max(MaxShortfallSeconds, MaxShortfallShare * expected);
}

double JoinJob::keptSeconds(const MediaProbeResult& probe) {
    if (probe.hasVideo && probe.videoSec >= 0) return probe.videoSec;
    return probe.durationSec;
}

QString JoinJob::joinedShortfall(const MediaProbeResult& joined, double expected,
                                 const QString& name) {
    const auto shortfall = [&](const QString& what, double got) {
        return QStringLiteral(
                   "The %1 of the joined file \"%2\" lasts only %3, but the videos add "
                   "up to %4.")
            .arg(what, name, SecondsToTimeText(std::max(got, 0.0)), SecondsToTimeText(expected));
    };
    // Each stream on its own: a whole picture does not make up for sound that stops early.
    bool streamChecked = false;
    if (joined.hasVideo && joined.videoSec >= 0) {
        if (tooShort(joined.videoSec, expected))
            return shortfall(QStringLiteral("picture"), joined.videoSec);
        streamChecked = true;
    }
    if (joined.hasAudio && joined.audioSec >= 0) {
        if (tooShort(joined.audioSec, expected))
            return shortfall(QStringLiteral("sound"), joined.audioSec);
        streamChecked = true;
    }
    if (!streamChecked && tooShort(joined.durationSec, expected)) {
        return QStringLiteral("The joined file \"%1\" lasts only %2, but the videos add up to %3.")
            .arg(name, SecondsToTimeText(std::max(joined.durationSec, 0.0)),
                 SecondsToTimeText(expected));
    }
    return QString();
}

QString JoinJob::intermediateShortfall(const QString& input, double read, double reported) {
    if (!tooShort(read, reported)) return QString();
    return QStringLiteral(
               "Only %1 of \"%2\" could be read, though it reports %3: the file is damaged or "
               "cut off. The job stops here, as the joined file would lack the rest of it.")
        .arg(SecondsToTimeText(std::max(read, 0.0)), input, SecondsToTimeText(reported));
}

void JoinJob::outputAppeared() {
    const QString wanted = result_.outputPath;
    const QString kept = result_.keptFile;
    const auto failAll = [this](const QString& message) {
        for (int i = 0; i < settings_.rows.size(); ++i)
            emit rowStatusChanged(i, QString::fromLatin1(StatusFailed));
        fail(result_.outputPath, message, false);
    };
    if (!settings_.renameExisting) {
        failAll(QStringLiteral("\"%1\" appeared while joining and was not replaced. The joined "
                               "file is kept as \"%2\".")
                    .arg(wanted, kept));
        return;
    }
    QString error;
    const QString moved = moveToFreeName(kept, settings_.outputPath, settings_.outputExt, &error);
    if (moved.isEmpty()) {
        failAll(QStringLiteral("\"%1\" appeared while joining, and the joined file could not "
                               "take a free name (%2). It is kept as \"%3\".")
                    .arg(wanted, error, kept));
        return;
    }
    // The joined file is under its final name now; the usual checks follow.
    result_.outputPath = moved;
    result_.keptFile.clear();
}

QString JoinJob::checkIntermediate() const {
    // A damaged input converts "successfully" into less than it claims to hold; that is the
    // input's problem and is told now, not as a short joined file at the very end.
    const QString& input = settings_.rows.at(row_).path;
    const double reported = keptSec_.at(row_);
    if (reported <= 0) return QString();
    try {
        const MediaProbeResult probe = ProbeMedia(intermediateFile(row_));
        return intermediateShortfall(input, keptSeconds(probe), reported);
    } catch (const AppError& e) {
        return QStringLiteral("The conversion of \"%1\" gave no readable video (%2)")
            .arg(input, e.message());
    }
}

QString JoinJob::checkJoinedOutput() const {
    // An encoder can exit cleanly and still leave only the first part playable: the joined file
    // has to hold what the job keeps of its inputs before the job may report success.
    double expected = 0;
    for (const double kept : keptSec_)
        if (kept > 0) expected += kept;
    const QString& output = result_.outputPath;
    if (QFileInfo(output).size() == 0) {
        return QStringLiteral("The joined file \"%1\" is empty.").arg(output);
    }
    try {
        if (QString problem = joinedShortfall(ProbeMedia(output), expected, output);
            !problem.isEmpty())
            return problem;
    } catch (const AppError& e) {
        return e.message();
    }
    // The probe reads lengths from headers; the packets themselves must cover every stream.
    return checkStreamLengths(output, expected,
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
