#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Cameras split one recording into parts: action cameras into chapters at 4 GB or every few
// minutes, drones into numbered files, camcorders into AVCHD stream files cut anywhere in the
// byte stream. The parts' names propose which belong together and in what order; what the parts
// carry (length, recording time, timecode, format, timestamps) decides. Plain C++ on plain data,
// so the rules are tested without media files; the facts are read elsewhere.

// What a file's name proposes.
struct CameraName {
    enum class Kind {
        None,      // no camera name: a take of its own
        Chapter,   // GoPro: the take's number and the part's chapter are in the name
        Numbered,  // DJI, AVCHD, numbered transport streams: the next number may go on
        Timed,     // a recording time in the name: the file starting where this one ends goes on
    };
    // How an action camera writes the chapter: GX020042, GOPR0042 then GP010042, GHAB0042.
    enum class Style { Digits, Old, Letters };
    Kind kind = Kind::None;
    Style style = Style::Digits;
    // The folder and the naming family: only parts of one group join, never a number alone.
    std::string group;
    std::string prefix;  // Chapter: "GX", "GOPR", "GH"
    std::string take;    // Chapter: the take's number as written ("0042")
    std::string ext;     // as written, dot included
    int number = 0;      // Chapter: the take's number; Numbered: the file's
    int digits = 0;      // Numbered: the width of the number, for the wrap (9999 → 0001)
    int chapter = 0;     // Chapter: 1 for the first part
    // Seconds of the time written in the name (local time, read as if UTC: only differences
    // between names of one camera are used).
    std::optional<int64_t> nameTime;
    bool byteSplit = false;  // AVCHD: the camera cuts one byte stream anywhere
};

CameraName cameraName(const std::string& path);

// The file name of chapter `chapter` of a Chapter name's take ("GX020050.MP4").
std::string chapterFileName(const CameraName& name, int chapter);

// Proxies (.LRV), thumbnails (.THM) and per-part subtitles (.SRT) a camera writes beside its
// recordings: never parts of a take.
bool isCameraSidecar(const std::string& path);

// The name that sorts a file by name with camera parts take by take, part by part: a chapter
// name is written take first ("GX020042.MP4" sorts as "GX0042-02.MP4"); other names stay.
std::string takeOrderName(const std::string& fileName);

// What a part carries that says whether it goes on from the part before. Every fact is optional:
// what is missing neither joins nor splits.
struct PartFacts {
    std::string path;
    std::optional<double> seconds;    // its length
    std::optional<double> recorded;   // when its recording started, seconds since 1970 (UTC)
    std::optional<int64_t> timecode;  // its start timecode, in frames
    std::optional<int64_t> frames;    // its length in frames at the timecode's rate
    // Its format as the copy rules compare it (codecs, size, rates); parts of one take share it.
    // Empty when unknown.
    std::string format;
    // Transport streams: the timestamps (seconds) of its start and of its end, and whether its
    // first picture is a key frame; a part cut out of one byte stream starts without one.
    bool transportStream = false;
    std::optional<double> firstTimestamp;
    std::optional<double> endTimestamp;
    bool startsOnKeyFrame = true;
};

struct Take {
    std::vector<std::string> parts;  // in recording order
    // The parts are one byte stream cut anywhere (AVCHD, a transport stream cut inside a group
    // of pictures): read them as one recording, or the pictures at each cut are lost.
    bool byteStream = false;
    std::string refusal;  // why the take cannot be joined; empty when it can
    // The first part's file name without its extension ("GX010042").
    std::string name() const;
};

struct TakePlan {
    std::vector<Take> takes;
    // Where the names proposed one take and the facts split it ("DJI_0003 starts 41 s after
    // DJI_0002 ends: a new take").
    std::vector<std::string> notes;
};

// The takes among the parts, each part in exactly one (sidecars in none). The takes come in
// the order of their recording times when every take has one, else in the order of their first
// parts as given; a file with no camera name is a take of its own. Chapter names join unless a
// fact contradicts them; numbered and timed names join only when a fact says the next part goes
// on (a recording time, a timecode or the timestamps across a cut) and none contradicts it.
TakePlan findTakes(const std::vector<PartFacts>& parts);

// The parts of a byte-stream take as one name every opener of media files takes: FFmpeg's
// "concat:a|b" reads them one after the other. Empty when a part's path holds "|", which that
// name cannot carry.
std::string byteStreamName(const std::vector<std::string>& parts);
// The parts of such a name; a plain path gives itself.
std::vector<std::string> byteStreamParts(const std::string& name);
