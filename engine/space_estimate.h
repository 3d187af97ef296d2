#pragma once

#include <QList>
#include <QSize>
#include <QString>

#include "profiles/output_choices.h"
#include "profiles/profile_file.h"

// How much disk space a job needs: the intermediates of all rows (in the temp folder, held until
// the join ends) and the joined file (in the output folder), and whether the free space of the two
// folders holds that.

// One row: its length in seconds (-1 when unknown) and its frame size (empty when unknown).
struct SpaceRow {
    double lengthSec = -1;
    QSize frameSize;
    // For a Copy job: the size of a row that goes into the join as it is, or -1 for a row that
    // is converted (at `frameSize`).
    qint64 copiedBytes = -1;
};

// What the profile's choices make of a job's size.
struct SpaceProfile {
    // The picture size of the intermediates and the output; a side of 0 or less follows the
    // input's shape.
    QSize videoSize;
    double videoKbps = 0;  // the output's video bitrate; 0 or less: not fixed
    double audioKbps = 0;  // the output's audio bitrate (its most, for variable bitrates)
};

// Bytes, as a range: "least" for pictures that compress well, "most" for detailed, grainy ones.
struct SpaceNeed {
    qint64 tempLeast = 0;
    qint64 tempMost = 0;
    qint64 outputLeast = 0;
    qint64 outputMost = 0;
    // False when a row's length is unknown: the figures leave that row out.
    bool lengthsKnown = true;
};

struct SpaceCheck {
    enum class Verdict {
        Ok,             // room for the most the job can need
        WarnUncertain,  // room for the least, not for the most, or lengths unknown: ask / warn
        Refuse,         // not even room for the least
    };
    Verdict verdict = Verdict::Ok;
    QString message;  // empty for Ok; names the free space and the need of both folders
};

// Intermediates: MPEG-4 at a fixed quality, 30 frames per second, MP3 sound. Bits per pixel of
// each frame, measured on generated pictures at 320x240 to 720x576: a test pattern 0.27 to 0.35,
// a fractal zoom 0.63 to 0.80, visible film grain 1.7, heavy grain 3.8 (full-strength random
// noise, 9, is no real picture). The most covers visible grain; heavier grain can need more.
namespace SpaceRates {
constexpr double IntermediateFps = 30;
constexpr double LeastBitsPerPixel = 0.2;
constexpr double MostBitsPerPixel = 2.0;
constexpr double IntermediateAudioKbps = 320;
// Container overhead and rate control overshoot of a fixed-bitrate output.
constexpr double OutputLeastShare = 0.9;
constexpr double OutputMostShare = 1.15;
}  // namespace SpaceRates

// The sizes a profile gives a job (the output's video size, bitrates).
SpaceProfile spaceProfileOf(const ProfileFile& profileFile, const OutputChoices& choices);

SpaceNeed estimateSpace(const QList<SpaceRow>& rows, const SpaceProfile& profile);
// A Copy job: a copied row needs its own size in the output and nothing in the temp folder; a
// converted row its intermediate in both (the join copies it). The profile's bitrates do not
// apply.
SpaceNeed estimateCopySpace(const QList<SpaceRow>& rows);

// The verdict for given free space; `sameVolume` when both folders are on one file system, which
// then has to hold both needs at once.
SpaceCheck judgeSpace(const SpaceNeed& need, qint64 tempFree, qint64 outputFree, bool sameVolume,
                      const QString& tempDir, const QString& outputDir);
// The same with the folders' free space as the file system tells it (QStorageInfo). A folder
// whose free space cannot be read gives WarnUncertain.
SpaceCheck checkSpace(const SpaceNeed& need, const QString& tempDir, const QString& outputDir);

// "512 MB", "1.2 GB": sizes in the messages (decimal units). What a job needs is rounded up and
// what a disk has free is rounded down, so a shortfall never reads as "4 MB free, needs 4 MB".
enum class SpaceRounding { Up, Down };
QString spaceText(qint64 bytes, SpaceRounding rounding = SpaceRounding::Up);
