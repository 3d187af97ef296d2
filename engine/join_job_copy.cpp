// The part of the join job that only Copy profiles use: the per-row plan, the proof of the
// joined file, and the fallback that encodes the copied rows when copying did not hold up.
#include <QFileInfo>
#include <QThread>
#include <algorithm>

#include "engine/join_job.h"
#include "engine/join_proof.h"
#include "platform/paths.h"

void JoinJob::planCopy() {
    copyPlan_.reset();
    fellBack_ = false;
    fallbackRows_.clear();
    if (CopyPlan::profileKind(ProfileFile(settings_.profilePath), settings_.choices) !=
        CopyPlan::ProfileKind::Copy)
        return;
    copyPlan_ = CopyPlan::forRows(settings_.rows, settings_.outputExt);
}

QString JoinJob::intermediateFile(int index) const {
    return copyPlan_ ? copyPlan_->intermediateFile(jobFolder_, index)
                     : CommandLineBuilder::intermediateFile(jobFolder_, index);
}

EncoderCommand JoinJob::conversionCommand(int index) const {
    const QString& path = settings_.rows.at(index).path;
    return copyPlan_ ? copyPlan_->conversion(index, path, jobFolder_)
                     : CommandLineBuilder::conversion(path, jobFolder_, index, videoSize_);
}

bool JoinJob::skipsRow(int index) const { return fellBack_ && !fallbackRows_.contains(index); }

bool JoinJob::startProof() {
    if (!copyPlan_ || !settings_.verifyOutput) return false;
    JoinProofRequest request;
    request.joined = joinFile_;
    for (int i = 0; i < settings_.rows.size(); ++i) {
        request.parts << intermediateFile(i);
        request.names << ExtractFileName(settings_.rows.at(i).path);
    }
    // An encoder that keeps no packet log yet leaves the packets uncompared.
    if (const QString log = joinPacketLogPath(jobFolder_); QFileInfo::exists(log))
        request.packetLog = log;

    // Reading a long file takes seconds: off the window's thread, ended by Stop.
    proofCancel_ = std::make_shared<std::atomic<bool>>(false);
    auto result = std::make_shared<JoinProofResult>();
    proofThread_.reset(QThread::create(
        [request, result, cancel = proofCancel_] { *result = proveJoin(request, *cancel); }));
    connect(proofThread_.get(), &QThread::finished, this, [this, result] {
        endProof();
        onProofEnded(*result);
    });
    proofThread_->start();
    return true;
}

void JoinJob::endProof() {
    if (!proofThread_) return;
    if (proofCancel_) *proofCancel_ = true;
    proofThread_->wait();
    proofThread_.reset();
    proofCancel_.reset();
}

void JoinJob::onProofEnded(const JoinProofResult& proof) {
    const int rowCount = static_cast<int>(settings_.rows.size());
    if (state_ == JobState::StopRequested) {
        for (int i = 0; i < rowCount; ++i)
            emit rowStatusChanged(i, QString::fromLatin1(StatusStop));
        finish(JobResult::Outcome::CancelledJoin);
        return;
    }
    QString problem = proof.problem;
    if (problem.isEmpty()) {
        // The proof measured every stream in its read of the file: no probe, no second read.
        MediaProbeResult lengths;
        lengths.hasVideo = proof.videoSeconds >= 0;
        lengths.hasAudio = proof.audioSeconds >= 0;
        lengths.videoSec = proof.videoSeconds;
        lengths.audioSec = proof.audioSeconds;
        lengths.durationSec = std::max(proof.videoSeconds, proof.audioSeconds);
        double expected = 0;
        for (const double kept : keptSec_)
            if (kept > 0) expected += kept;
        problem = joinedShortfall(lengths, expected, QStringLiteral("%1"));
    }
    if (!problem.isEmpty()) {
        if (fallBack(problem.arg(ExtractFileName(result_.outputPath)))) return;
        failAllRows(result_.outputPath, problem.arg(result_.outputPath), false);
        return;
    }
    succeed();
}

bool JoinJob::fallBack(const QString& why) {
    if (!copyPlan_ || fellBack_ || !copyPlan_->anyCopied()) return false;
    fellBack_ = true;
    // The failed join never left its hidden name; the next join writes a fresh one.
    removeJoinFile();
    fallbackRows_ = copyPlan_->convertCopiedRows();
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
        if (fallbackRows_.contains(i)) totalDuration_ += settings_.rows.at(i).lengthSec;
    }
    doneDuration_ = 0;
    parser_.startPhase();
    setProgress(0, 0);
    convertRow(0);
    return true;
}
