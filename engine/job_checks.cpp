#include "engine/job_checks.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>

#include "engine/join_proof.h"
#include "platform/app_error.h"
#include "tasks/time_text.h"

namespace JobChecks {

// Whether the intermediate holds what its input reports; otherwise why not. On the worker.
Result<void> checkIntermediate(const QString& input, const QString& intermediate, double reported) {
    // A damaged input converts "successfully" into less than it claims to hold; that is the
    // input's problem and is told now, not as a short joined file at the very end.
    if (reported <= 0) return {};
    // The probe (tasks/) throws for a file it cannot read; an intermediate it cannot read is a
    // failed conversion, which the job reports like any other.
    try {
        const MediaProbeResult probe = ProbeMedia(intermediate);
        return intermediateShortfall(input, keptSeconds(probe), reported);
    } catch (const AppError& e) {
        return Failure(QStringLiteral("The conversion of \"%1\" gave no readable video (%2)")
                           .arg(input, e.message()));
    }
}

// Whether the joined file is whole; otherwise why not, naming it `name`. On the worker.
Result<void> checkJoinedOutput(const QString& joinFile, double expected, const QString& name) {
    // An encoder can exit cleanly and still leave only the first part playable: the joined file
    // has to hold what the job keeps of its inputs before the job may report success.
    // The probe (tasks/) throws for a file it cannot read; a joined file it cannot read is one
    // the join spoilt, which may fall back to converting like any other that fails its checks.
    try {
        if (Result<void> whole = joinedShortfall(ProbeMedia(joinFile), expected, name); !whole)
            return whole;
    } catch (const AppError& e) {
        return Failure(QString(e.message()).replace(joinFile, name));
    }
    // The probe reads lengths from headers; the packets themselves must cover every stream.
    return checkStreamLengths(joinFile, name, expected, shortfallTolerance(expected));
}

// Writes `file` through to the disk; 0 when done, otherwise the error. On the worker.
int syncToDisk(const QString& file) {
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int error = errno;
        if (fd >= 0) ::close(fd);
        return error;
    }
    ::close(fd);
    return 0;
}

double shortfallTolerance(double expected) {
    return std::max(MaxShortfallSeconds, MaxShortfallShare * expected);
}

bool tooShort(double got, double expected) { return expected - got > shortfallTolerance(expected); }

double keptSeconds(const MediaProbeResult& probe) {
    if (probe.hasVideo && probe.videoSec >= 0) return probe.videoSec;
    return probe.durationSec;
}

Result<void> joinedShortfall(const MediaProbeResult& joined, double expected, const QString& name) {
    const auto shortfall = [&](const QString& what, double got) {
        return Failure(
            QStringLiteral("The %1 of the joined file \"%2\" lasts only %3, but the videos add "
                           "up to %4.")
                .arg(what, name, SecondsToTimeText(std::max(got, 0.0)),
                     SecondsToTimeText(expected)));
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
        return Failure(
            QStringLiteral("The joined file \"%1\" lasts only %2, but the videos add up to %3.")
                .arg(name, SecondsToTimeText(std::max(joined.durationSec, 0.0)),
                     SecondsToTimeText(expected)));
    }
    return {};
}

Result<void> intermediateShortfall(const QString& input, double read, double reported) {
    if (!tooShort(read, reported)) return {};
    return Failure(
        QStringLiteral(
            "Only %1 of \"%2\" could be read, though it reports %3: the file is damaged or "
            "cut off. The job stops here, as the joined file would lack the rest of it.")
            .arg(SecondsToTimeText(std::max(read, 0.0)), input, SecondsToTimeText(reported)));
}

}  // namespace JobChecks
