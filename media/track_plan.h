#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/av_handles.h"
#include "media/stream_compat.h"

// The tracks of a copy join beyond its picture and its first sound track: further sound tracks,
// subtitles, data tracks (camera telemetry and other timed metadata) and the timecode. The
// encoder's copy join lays them out by this plan and the engine's plan of a Copy job shows it,
// so the two name the same tracks.

enum class TrackKind { Audio, Subtitle, Data, Timecode, Cover, Video };

// One stream of a file that is not its chosen picture or sound.
struct TrackFacts {
    TrackKind kind = TrackKind::Data;
    int index = 0;  // the stream's index in its file
    CodecParametersPtr par;
    std::string language;  // "eng"; empty when the file names none
    std::string title;
    int disposition = 0;   // AV_DISPOSITION_DEFAULT, _FORCED, ...
    std::string timecode;  // the timecode track's start, "01:00:00:00"
};

// The file's other tracks, in the file's order. `primary` names the streams the join takes as
// its picture and sound, which are left out here.
std::vector<TrackFacts> describeTracks(const AVFormatContext* fmt, StreamChoice primary);

// The timecode a file starts at ("01:00:00:00"), from its picture or its timecode track; empty
// when it has none.
std::string fileTimecode(const AVFormatContext* fmt, StreamChoice primary);

// One track of the joined file, with the stream of each part that goes into it.
struct PlannedTrack {
    TrackKind kind = TrackKind::Audio;
    int number = 1;   // among the tracks of its kind, from 1 (sound: from 2)
    int refPart = 0;  // the part whose track sets the format, language, title and flags
    std::string language;
    std::string title;  // the kind in words: "sound track", "SRT subtitles", "telemetry"
    // Per part: the stream index to copy, or -1 where the part has no such track (silence or
    // nothing there).
    std::vector<int> source;
    // Per part: its sound is converted into the track's format (it does not match it).
    std::vector<bool> convert;
};

struct TrackPlan {
    std::vector<PlannedTrack> tracks;  // in the joined file's order, after picture and sound
    // Tracks that do not go into the joined file, in words: "PGS subtitles cannot go into MP4:
    // left out". Each said once.
    std::vector<std::string> leftOut;
    // Per part: what the join does where it lacks a kept track or has one that does not match
    // ("no sound track 2: silence there").
    std::vector<std::vector<std::string>> partNotes;
    std::string timecode;  // the first part's; the whole joined file's timecode starts there
};

// Matches the parts' tracks by kind and order (sound track 2 with sound track 2). A part's sound
// track that cannot be copied into the first such track is converted into its format where
// that can be encoded here; any other track that does not match is treated as missing there.
// `parts` are the tracks of each part, null for a part whose other tracks are not joined (it is
// converted).
TrackPlan planTracks(const std::vector<const std::vector<TrackFacts>*>& parts,
                     const AVOutputFormat* format, const std::string& firstTimecode);

// The tracks of the joined file in words, for the plan: "picture, 2 sound tracks (eng, fra),
// subtitles (eng), telemetry, timecode 01:00:00:00". `sound` is false when it has no sound.
std::string tracksText(const TrackPlan& plan, bool picture, bool sound,
                       const std::string& soundLanguage);

// "SRT subtitles", "telemetry (gpmd)", "sound track": a track's kind in words.
std::string trackTitle(const TrackFacts& track);

// Why sound cannot be encoded here in exactly the format of `ref` (frames that decode under
// `ref`'s stream header), or nothing when it can: the silence of a copy join and a converted
// sound track both need it.
std::optional<std::string> soundEncodingObstacle(const AVCodecParameters* ref);
// The encoder that writes sound like `ref`: FFmpeg's own AAC-LC, libopus, else the codec's.
const AVCodec* soundEncoderFor(AVCodecID codec);

// Whether the muxer takes a track of this kind and codec at all.
bool containerHoldsTrack(const AVOutputFormat* format, const TrackFacts& track);
