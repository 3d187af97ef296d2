#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the engine tells the encoder about each part of a join, in a small text file in the job's
// folder: the title of the part's chapter and the file the user listed (a converted part's
// intermediate has lost that file's name, chapters, recording time and languages). One part a
// line, "title<TAB>path", with backslash, tab, newline and carriage return written as \\, \t, \n
// and \r, so any file name survives; UTF-8.
struct JoinPart {
    std::string title;
    std::string source;
    bool operator==(const JoinPart&) const = default;
};

std::string writePartList(const std::vector<JoinPart>& parts);
// Throws std::runtime_error naming the line when a line is not of that form.
std::vector<JoinPart> readPartList(const std::string& text);

// A part's chapter title: the file name without its folder and its extension
// ("/clips/Beach day.mp4" gives "Beach day"; a name without "." stays whole).
std::string partTitle(const std::string& path);

// One chapter of the joined file, in microseconds from its start.
struct ChapterMark {
    int64_t startUs = 0;
    std::string title;
    bool operator==(const ChapterMark&) const = default;
};

// The chapters of one part: the part's own chapter at its start, then the chapters its file
// carries, moved to the part's place. A chapter of the file that starts within the part's first
// frame marks the same moment as the part's chapter and is left out; chapters at or beyond the
// part's end are left out too. `own` are relative to the file's start.
std::vector<ChapterMark> partChapters(const std::string& title, int64_t partStartUs,
                                      int64_t partEndUs, int64_t frameUs,
                                      const std::vector<ChapterMark>& own);
