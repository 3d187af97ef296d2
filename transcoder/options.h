#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The MEncoder-style command line, parsed and checked for form (not yet against the codecs).
enum class AudioEncoder { Mp3Lame, Lavc, Pcm };
enum class Mp3Mode { Vbr, Abr, Cbr };

struct Options {
    std::vector<std::string> inputs;
    std::string output;

    bool videoRequested = false;       // -ovc given
    bool audioRequested = false;       // -oac given
    bool videoCopy = false;            // -ovc copy, or -lavcopts vcodec=copy
    bool audioCopy = false;            // -oac copy, or -lavcopts acodec=copy
    std::string videoCodec;            // empty: the container's default
    std::optional<long> videoBitrate;  // bit/s
    bool autoAspect = true;
    std::optional<std::pair<int, int>> aspect;  // display aspect W:H
    std::optional<int> videoQscale;
    int mbd = 0;  // macroblock decision: 0 simple, 1 fewest bits, 2 rate-distortion
    std::optional<int> keyint;
    // H.264/HEVC: the profile and level to write (libx264/libx265 names: "high", level 40), and
    // the pixel format, so a converted part can be copied next to parts of that exact format.
    std::string videoProfile;
    std::string videoLevel;
    std::string pixelFormat;
    // Interlaced pictures in this field order ("tt", "bb", "tb", "bt"), so a converted part
    // matches interlaced ones; empty: progressive.
    std::string fieldOrder;

    AudioEncoder audioEncoder = AudioEncoder::Mp3Lame;
    std::string audioCodec;            // -oac lavc: FFmpeg encoder name
    std::optional<long> audioBitrate;  // bit/s
    Mp3Mode mp3Mode = Mp3Mode::Vbr;
    int mp3Quality = 4;
    std::optional<int> mp3Bitrate;  // kbit/s

    std::optional<std::pair<int, int>> fps;   // numerator, denominator
    std::optional<std::pair<int, int>> size;  // 0 or -1: follow the first input / keep aspect
    // -rotate DEG: players are asked to turn the picture clockwise by so much (0, 90, 180, 270);
    // it is stored turned back, so it shows upright. A converted part so matches turned ones.
    int rotation = 0;
    std::optional<int> channels;
    std::optional<int> sampleRate;

    bool noClobber = false;  // -noclobber: never replace a file at the output's name
    // -nosync: the finished file is not written through to the disk before it takes its name;
    // the caller does that before it relies on the file (the job, while it proves the join).
    bool noSync = false;
    // -packetlog FILE: the copy join logs every packet it reads and whether it wrote it.
    std::string packetLog;
    // -parts FILE: each part's chapter title and the file the user listed (media/part_list.h).
    std::string partList;
    bool noChapters = false;  // -nochapters
    // -indexroom BYTES: room reserved for an MP4/MOV index at the front; 0 moves it there at the
    // end instead. Unset: estimated from the inputs.
    std::optional<int64_t> indexRoom;
};

// A whole number in every form the application's windows accept: blanks around it, an optional
// sign, decimal digits, or hexadecimal digits after "0x" or "$" (32 bits, so "0xFFFFFFFF" is -1).
// Empty when the text is none of these or does not fit 32 bits.
std::optional<long> parseWholeNumber(const std::string& text);

// The text -help prints.
const char* usageText();

// Throws TranscodeError with the text to show after "Error: ".
Options parseOptions(const std::vector<std::string>& args);
