#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A drone writes a subtitle file beside each part of a recording (position, height, camera
// settings, one cue per frame or per second), each starting at 00:00:00. Joined as one take, the
// parts' cues go into one file, each part's shifted to where the part starts in the joined video.
// Plain C++ on text, so the rules are tested without files.

struct SrtCue {
    int64_t startMs = 0;
    int64_t endMs = 0;
    std::string text;  // its lines, joined by "\n"; never empty
};

// The cues of an SRT file's text. Tolerates what writers vary in: a byte-order mark, CRLF line
// ends, "." instead of "," before the milliseconds, missing or wrong cue numbers, blank lines
// to spare, no blank line at the end. What is not a cue is passed over.
std::vector<SrtCue> parseSrt(const std::string& text);

struct SrtPart {
    std::string text;       // the part's SRT file; empty when the part has none
    double offsetSec = 0;   // where the part starts in the joined video
    double lengthSec = -1;  // the part's length there; a cue beyond it is cut at its end (<0: not)
};

// One SRT text of the parts' cues, each moved by its part's offset, numbered from 1.
std::string joinSrt(const std::vector<SrtPart>& parts);
