#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/stream_facts.h"

// The format a Copy job joins its rows in, and what becomes of each row: a row in the format that
// most of the running time already has goes into the join as it is; any other row is encoded
// into exactly that format. The choice and the verdicts come from the copy rules the encoder's
// copy join checks, on the rows' facts as read.

inline constexpr int kUnknownProfile = -99;  // a profile or level the stream does not say

// The rules a job adds to the join's: see CopyRules.
inline constexpr CopyRules kJobCopyRules{.sameVideoProfile = true, .sameFieldOrder = true};

// Why a row that does not match cannot be converted into the target here.
enum class ConvertObstacle {
    None,
    NoEncoder,            // no encoder for the codec
    NoProfileEncoder,     // no encoder for the H.264/HEVC profile
    NoPixelFormatEncoder  // the codec's encoder writes 4:2:0 only
};

struct CopyTarget {
    VideoTraits video;  // level: the highest among the rows that match it
    std::shared_ptr<const InputFacts> videoFacts;
    std::string videoEncoder;  // the encoder program's name: "libx264"
    std::string videoProfile;  // the encoder's name for the profile: "high"; empty for none
    std::optional<AudioTraits> audio;
    std::shared_ptr<const InputFacts> audioFacts;
    std::string audioEncoder;  // "aac"; "pcm" for the encoder's PCM mode
    ConvertObstacle cannotConvert = ConvertObstacle::None;
    std::string cannotConvertCodec;  // the codec that has no encoder
    // The rows' codecs the output's container cannot hold (a copy into it is impossible).
    std::vector<std::string> unheldCodecs;
};

// Why every row is converted where one is: a conversion never reproduces these, and the join
// needs every part to carry the very same ones.
enum class SharedSetup { None, VideoParameterSets, AudioSetup };

struct RowVerdict {
    bool readable = false;
    bool hasAudio = false;
    // Every rule the row breaks against the target, the first deciding; empty when it copies.
    std::vector<CopyObstacle> obstacles;
    // The rule a row that matches the target breaks against the first row's own picture (the
    // encoder checks every part against the first), when the first row is copied.
    CopyObstacle againstFirst = CopyObstacle::None;
    // It would copy, but the plan's shared setup (below) converts it too.
    bool sharedSetup = false;
    bool copies() const {
        return readable && obstacles.empty() && againstFirst == CopyObstacle::None && !sharedSetup;
    }
};

struct CopyJoinPlan {
    CopyTarget target;
    std::vector<RowVerdict> rows;
    SharedSetup sharedSetup = SharedSetup::None;  // set when it made every row converted
    std::string intermediateExt = ".mkv";         // the converted rows' container
};

// A null row could not be read. `seconds` weighs each row (its running time); `outputExt` is
// the output's extension with its point.
CopyJoinPlan planCopyJoin(const std::vector<const FileFacts*>& rows,
                          const std::vector<double>& seconds, const std::string& outputExt);

// Whether the muxer for `fileName` (as copyJoinFormat) can hold the codec named so.
bool copyJoinHolds(const std::string& fileName, const std::string& codec);
// "Matroska", "FLV": the title of the container a copy join writes for `fileName`.
std::string copyJoinContainerTitle(const std::string& fileName);
// FFmpeg's name of a codec's profile ("High", "LC"); the number where it has none.
std::string profileName(const std::string& codec, int profile);
// H.264 and HEVC, whose profiles a conversion must match.
bool usesProfiles(const std::string& codec);
