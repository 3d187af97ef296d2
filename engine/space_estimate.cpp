/*
 * Estimates the disk space a job needs and judges it against the free space of the temp and output
 * folders. spaceProfileOf turns a profile's choices into a picture size and two bitrates.
 * estimateSpace, or estimateCopySpace for a Copy job, turns the rows into byte ranges for the
 * intermediates and the joined file. checkSpace reads both folders' free space from the file
 * system and passes the figures to judgeSpace, which picks the verdict and words the message. Rows
 * of unknown length stay out of every sum and only clear lengthsKnown, so the message can say they
 * were not counted.
 */
#include "engine/space_estimate.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <algorithm>
#include <cmath>

#include "engine/command_line.h"

namespace {

// A bitrate text: kbit/s, or bit/s above 16000 as the encoder reads it; 0 when not a number.
double kbpsOf(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    // Text that is not a number, NaN, infinity, zero and negatives all give 0, which callers read
    // as "no bitrate given".
    if (!ok || !std::isfinite(value) || value <= 0) return 0;
    // "128" stays 128 kbit/s, while "128000" is above 16000 and becomes 128.
    return value > 16000 ? value / 1000 : value;
}

// Pixels of one intermediate frame of a row; 0 when neither the profile nor the row tells.
double pixelsOf(const QSize& profileSize, const QSize& rowSize) {
    double w = profileSize.width();
    double h = profileSize.height();
    const bool rowKnown = rowSize.width() > 0 && rowSize.height() > 0;
    // With neither profile side set, the row's own size is used, or 0 when that is unknown too.
    if (w <= 0 && h <= 0) {
        if (!rowKnown) return 0;
        w = rowSize.width();
        h = rowSize.height();
    } else if (w <= 0 || h <= 0) {
        // One side follows the input's shape; a square stands in for an unknown shape.
        const double aspect = rowKnown ? double(rowSize.width()) / rowSize.height() : 1.0;
        // Only one side is set. With a profile of 1280x0 and a row of 1920x1080, the aspect is
        // 1.777…, so h = 1280 / 1.777… = 720 and the result is 921600 pixels.
        if (w <= 0) w = h * aspect;
        if (h <= 0) h = w / aspect;
    }
    // When the profile sets both sides, the row's size plays no part.
    return w * h;
}

qint64 bytesOf(double seconds, double bitsPerSecond) {
    // Rounds up, so a fraction of a byte counts as a whole one: 10 s at 1000 bit/s is 1250 bytes.
    return static_cast<qint64>(std::ceil(seconds * bitsPerSecond / 8));
}

// The free space of a folder, or of the folder it would be made in.
QStorageInfo storageOf(const QString& folder) {
    QFileInfo info(folder);
    // Climbs to the parent until a path exists. For "/data/new/out" with only "/data" present, it
    // tries "/data/new" and then "/data". The loop stops at the root, where the path is its own
    // parent, or on an empty parent.
    while (!info.exists() && !info.absolutePath().isEmpty() &&
           info.absoluteFilePath() != info.absolutePath()) {
        info.setFile(info.absolutePath());
    }
    return QStorageInfo(info.absoluteFilePath());
}

}  // namespace

QString spaceText(qint64 bytes, SpaceRounding rounding) {
    // Negative sizes print as 0.
    const double b = static_cast<double>(std::max<qint64>(bytes, 0));
    const auto round = [rounding](double v) {
        return rounding == SpaceRounding::Up ? std::ceil(v) : std::floor(v);
    };
    // Shows one decimal: b / 1e8 is rounded, then divided by 10. For 1,234,567,890 bytes, rounding
    // up gives 13 / 10 = "1.3 GB" and rounding down gives "1.2 GB".
    if (b >= 1e9) return QString::number(round(b / 1e8) / 10, 'f', 1) + QStringLiteral(" GB");
    // 4,000,001 bytes reads "5 MB" when rounded up and "4 MB" when rounded down.
    if (b >= 1e6) return QString::number(round(b / 1e6), 'f', 0) + QStringLiteral(" MB");
    // Below 1 MB the size is shown in kB, and 0 bytes reads "0 kB".
    return QString::number(round(b / 1e3), 'f', 0) + QStringLiteral(" kB");
}

SpaceProfile spaceProfileOf(const ProfileFile& profileFile, const OutputChoices& choices) {
    SpaceProfile profile;
    // The size text is split at ':' into width and height. A missing or non-numeric part gives 0,
    // so that side follows the input's shape.
    const QStringList size =
        CommandLineBuilder(profileFile, choices).videoSize().split(QLatin1Char(':'));
    profile.videoSize = QSize(size.value(0).toInt(), size.value(1).toInt());
    profile.videoKbps = kbpsOf(choices.vbitrateText);
    if (choices.acodecCaption == QLatin1String("PCM")) {
        // kbpsOf only tests that the sample rate is a positive number; the raw text gives the
        // rate. PCM is counted as 2 channels at 16 bits, so 44100 gives 44100 × 2 × 16 / 1000 =
        // 1411.2 kbit/s. An unusable rate falls back to 48000.
        const double rate = kbpsOf(choices.srateText) > 0 ? choices.srateText.toDouble() : 48000;
        profile.audioKbps = rate * 2 * 16 / 1000;
    } else if (choices.acodecCaption == QLatin1String("MP3")) {
        profile.audioKbps = 320;  // MP3's most, whatever its mode
    } else {
        profile.audioKbps = kbpsOf(choices.abitrateText);
        // Without a readable audio bitrate, 320 kbit/s is assumed as the upper figure.
        if (profile.audioKbps <= 0) profile.audioKbps = 320;
    }
    return profile;
}

SpaceNeed estimateSpace(const QList<SpaceRow>& rows, const SpaceProfile& profile) {
    using namespace SpaceRates;
    SpaceNeed need;
    double seconds = 0;
    double leastVideoBits = 0;  // over the whole job, for an output without a fixed bitrate
    double mostVideoBits = 0;
    for (const SpaceRow& row : rows) {
        // Written as !(x >= 0) so that NaN is skipped along with negative lengths.
        if (!(row.lengthSec >= 0)) {
            need.lengthsKnown = false;
            continue;
        }
        seconds += row.lengthSec;
        double pixels = pixelsOf(profile.videoSize, row.frameSize);
        // An unknown frame size leaves "least" at 0 but assumes 1920x1080 for "most", so the upper
        // figure never drops to nothing.
        const double mostPixels = pixels > 0 ? pixels : 1920.0 * 1080.0;
        // At 1280x720, 921600 px × 30 fps × 0.2 gives 5,529,600 bit/s for the least. The most uses
        // 2.0, giving 55,296,000 bit/s.
        const double least = pixels * IntermediateFps * LeastBitsPerPixel;
        const double most = mostPixels * IntermediateFps * MostBitsPerPixel;
        // Video bits over the whole job are kept apart, for an output whose bitrate is not fixed.
        leastVideoBits += row.lengthSec * least;
        mostVideoBits += row.lengthSec * most;
        need.tempLeast += bytesOf(row.lengthSec, least);
        // Only the upper temp figure includes the intermediates' 320 kbit/s sound.
        need.tempMost += bytesOf(row.lengthSec, most + IntermediateAudioKbps * 1000);
    }
    const double audioBits = profile.audioKbps * 1000;
    // With a fixed bitrate, the output is its length times the video plus audio bitrate, times
    // each share. For 60 s at 2000 + 128 kbit/s, that is 2,128,000 × 0.9 × 60 / 8 = 14,364,000
    // bytes least and 2,128,000 × 1.15 × 60 / 8 = 18,354,000 bytes most.
    if (profile.videoKbps > 0) {
        const double bits = profile.videoKbps * 1000 + audioBits;
        need.outputLeast = bytesOf(seconds, bits * OutputLeastShare);
        need.outputMost = bytesOf(seconds, bits * OutputMostShare);
    } else {
        // Without a fixed bitrate, the output is sized like the intermediates' video. Audio is
        // added only to the upper figure.
        need.outputLeast = static_cast<qint64>(std::ceil(leastVideoBits / 8));
        need.outputMost =
            static_cast<qint64>(std::ceil(mostVideoBits / 8)) + bytesOf(seconds, audioBits);
    }
    return need;
}

SpaceNeed estimateCopySpace(const QList<SpaceRow>& rows) {
    using namespace SpaceRates;
    SpaceNeed need;
    for (const SpaceRow& row : rows) {
        // A copied row adds its own size to both output figures and nothing to the temp folder.
        if (row.copiedBytes >= 0) {
            need.outputLeast += row.copiedBytes;
            need.outputMost += row.copiedBytes;
            continue;
        }
        if (!(row.lengthSec >= 0)) {
            need.lengthsKnown = false;
            continue;
        }
        // Passes an empty profile size, so only the row's own frame size counts.
        const double pixels = pixelsOf(QSize(), row.frameSize);
        const double mostPixels = pixels > 0 ? pixels : 1920.0 * 1080.0;
        const qint64 least = bytesOf(row.lengthSec, pixels * IntermediateFps * LeastBitsPerPixel);
        const qint64 most = bytesOf(row.lengthSec, mostPixels * IntermediateFps * MostBitsPerPixel +
                                                       IntermediateAudioKbps * 1000);
        need.tempLeast += least;
        need.tempMost += most;
        // A converted row is counted twice, since its intermediate sits in the temp folder and the
        // join copies it into the output.
        need.outputLeast += least;
        need.outputMost += most;
    }
    return need;
}

SpaceCheck judgeSpace(const SpaceNeed& need, qint64 tempFree, qint64 outputFree, bool sameVolume,
                      const QString& tempDir, const QString& outputDir) {
    using Verdict = SpaceCheck::Verdict;
    const QString unknown = need.lengthsKnown
                                ? QString()
                                : QStringLiteral(" Videos of unknown length are not counted.");
    // On one volume, the single free figure has to hold the temp and output needs together;
    // outputFree is not read here.
    if (sameVolume) {
        const qint64 least = need.tempLeast + need.outputLeast;
        const qint64 most = need.tempMost + need.outputMost;
        const auto text = [&](const QString& opening, const QString& amount, qint64 total,
                              qint64 temp, qint64 output) {
            return opening +
                   QStringLiteral(
                       " The temp folder \"%1\" and the output folder \"%2\" are on one "
                       "drive with %3 free; this job needs %4 %5 there: %6 for the "
                       "converted videos, held until the join ends, and %7 for the "
                       "joined file.")
                       .arg(tempDir, outputDir, spaceText(tempFree, SpaceRounding::Down), amount,
                            spaceText(total), spaceText(temp), spaceText(output)) +
                   unknown;
        };
        // Example: 10 GB free with a 6 GB least and a 12 GB most passes this test but warns on the
        // next one.
        if (tempFree < least) {
            return {Verdict::Refuse,
                    text(QStringLiteral("There is not enough free space for this job."),
                         QStringLiteral("at least"), least, need.tempLeast, need.outputLeast)};
        }
        // Unknown lengths warn even when the space suffices, since the sums leave those rows out.
        if (tempFree < most || !need.lengthsKnown) {
            return {Verdict::WarnUncertain,
                    text(QStringLiteral("The free space may not be enough for this job."),
                         QStringLiteral("up to"), most, need.tempMost, need.outputMost)};
        }
        // An empty SpaceCheck means Ok with no message.
        return {};
    }
    const auto text = [&](const QString& opening, const QString& amount, qint64 temp,
                          qint64 output) {
        return opening +
               QStringLiteral(
                   " The temp folder \"%1\" has %2 free and needs %3 %4 for the "
                   "converted videos, held until the join ends; the output folder "
                   "\"%5\" has %6 free and needs %3 %7 for the joined file.")
                   .arg(tempDir, spaceText(tempFree, SpaceRounding::Down), amount, spaceText(temp),
                        outputDir, spaceText(outputFree, SpaceRounding::Down), spaceText(output)) +
               unknown;
    };
    // Either folder short of its own least refuses the job.
    if (tempFree < need.tempLeast || outputFree < need.outputLeast) {
        return {Verdict::Refuse,
                text(QStringLiteral("There is not enough free space for this job."),
                     QStringLiteral("at least"), need.tempLeast, need.outputLeast)};
    }
    if (tempFree < need.tempMost || outputFree < need.outputMost || !need.lengthsKnown) {
        return {Verdict::WarnUncertain,
                text(QStringLiteral("The free space may not be enough for this job."),
                     QStringLiteral("up to"), need.tempMost, need.outputMost)};
    }
    return {};
}

SpaceCheck checkSpace(const SpaceNeed& need, const QString& tempDir, const QString& outputDir) {
    const QStorageInfo temp = storageOf(tempDir);
    const QStorageInfo output = storageOf(outputDir);
    // When free space cannot be read, the upper needs are named without a verdict on them.
    if (!temp.isValid() || !temp.isReady() || !output.isValid() || !output.isReady()) {
        return {SpaceCheck::Verdict::WarnUncertain,
                QStringLiteral("The free space of the temp folder \"%1\" or the output folder "
                               "\"%2\" cannot be read; this job needs up to %3 for the converted "
                               "videos and %4 for the joined file.")
                    .arg(tempDir, outputDir, spaceText(need.tempMost), spaceText(need.outputMost))};
    }
    // Both folders count as one volume only when the device and the root path both match.
    const bool sameVolume =
        temp.device() == output.device() && temp.rootPath() == output.rootPath();
    // bytesAvailable is the space open to the current user, which quotas can make less than the
    // disk's free space.
    return judgeSpace(need, temp.bytesAvailable(), output.bytesAvailable(), sameVolume, tempDir,
                      outputDir);
}
