#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The user data of an MP4/MOV file (the boxes inside moov/udta): cameras keep their settings
// there (firmware, lens, recording settings), and their players and tools read them. FFmpeg's
// reader does not pass them on, so a copy join carries the first file's over byte for byte.

// The boxes inside moov/udta of an MP4/MOV file, each whole with its header; none when the file
// is of another kind or has none.
std::vector<std::string> readUserDataBoxes(const std::string& path);

// A box's four-character type; empty for less than a header.
std::string boxType(const std::string& box);
// The four-character types of the boxes, in order.
std::vector<std::string> boxTypes(const std::vector<std::string>& boxes);

// Adds `boxes` to the moov/udta of the MP4/MOV file at `path` (a udta is made when there is
// none), leaving the media data where it is: moov grows into the free box that follows it, or at
// the end of the file when it is the last box. False when there is no room (moov sits before the
// media data without enough free space behind it); the file is then unchanged. Throws
// TranscodeError when the file cannot be read or written.
bool addUserDataBoxes(const std::string& path, const std::vector<std::string>& boxes);
