#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "media/av_handles.h"
#include "media/part_list.h"
#include "options.h"

// What a joined file carries besides its pictures and sound: a chapter where each part starts
// (and the chapters the parts' files have, moved with them), the earliest recording time among
// the parts' files (else the time of the join) and their streams' languages. The facts come from
// each part's own file, which for a converted part is the file the user listed (-parts), not its
// intermediate.
class JoinMetadata {
public:
    // Reads the -parts file when one is given; throws TranscodeError when it does not fit.
    explicit JoinMetadata(const Options& options);

    // The file the part's facts come from.
    const std::string& source(size_t part) const { return parts_.at(part).source; }
    // Takes the facts from `fmt`, the part's file opened by the caller.
    void readSource(size_t part, AVFormatContext* fmt);
    // Opens the part's file for its facts. One that cannot be read costs only its facts (a
    // warning): its pictures and sound come from the part.
    void readSource(size_t part);

    // Before the header: the recording time and the streams' languages.
    void applyToHeader(AVFormatContext* out, AVStream* video, AVStream* audio) const;
    // Where the part starts in the joined file, to the frame.
    void partStarts(size_t part, int64_t us);
    // Before the trailer, when the joined file is `endUs` long: the chapters, where the format
    // holds them. `frameUs` is a frame of the output.
    void addChapters(AVFormatContext* out, int64_t endUs, int64_t frameUs) const;
    // The chapters addChapters writes: none with -nochapters, or when there would be only one
    // (one part without chapters of its own).
    std::vector<ChapterMark> chapters(int64_t endUs, int64_t frameUs) const;
    // Chapters a joined file of these parts can have at most, for the MP4/MOV index's room.
    int chapterCount() const;

    // The first part's timecode ("01:00:00:00"), read from its own file; empty when none.
    std::string timecode() const;

    // The recording time written: the earliest among the parts' files, else now (Unix seconds).
    int64_t creationTime() const;

private:
    struct Facts {
        std::string title;
        std::string source;
        std::vector<ChapterMark> chapters;  // relative to the file's start
        std::optional<int64_t> recorded;    // Unix seconds
        std::string videoLanguage;
        std::string audioLanguage;
        std::string timecode;            // where the file's timecode starts; empty when it has none
        std::optional<int64_t> startUs;  // in the joined file
    };
    std::vector<Facts> parts_;
    bool chapters_ = true;
    int64_t joinTime_ = 0;
};

// Whether the format holds chapters (Matroska, MP4, MOV).
bool holdsChapters(const AVOutputFormat* format);

// The MP4/MOV index (moov) before the media data: room for it is reserved at the start of the
// file while writing (-indexroom, or an estimate from the sample counts the inputs have), and the
// muxer writes it there at the end. When the samples written may need more room than reserved,
// the muxer moves the data up instead (as -indexroom 0 asks from the start), which rewrites the
// file once. Inactive for other formats.
class FrontIndex {
public:
    FrontIndex(const AVOutputFormat* format, std::optional<int64_t> room);
    bool active() const { return active_; }

    // The room for an index of this many samples (video frames and audio packets in all)
    // and chapters. An upper bound: a sample takes at most 48 bytes of the index's tables.
    static int64_t roomFor(int64_t samples, int chapters, int64_t setupBytes);

    // Options for avformat_write_header. `estimatedSamples` counts what the inputs say they hold.
    AVDictionary* headerOptions(int64_t estimatedSamples, int chapters, int64_t setupBytes);
    // Right after the header: notes where the reserved room lies.
    void afterHeader(AVFormatContext* out);
    // Before the trailer, with the samples actually written; `fileUrl` is the file being written.
    // Moving the data up has to read that file back.
    void beforeTrailer(AVFormatContext* out, int64_t samples, int chapters, int64_t setupBytes,
                       const std::string& fileUrl);

private:
    bool active_ = false;
    std::optional<int64_t> asked_;
    int64_t room_ = 0;
    int64_t roomStart_ = -1;
    bool moveUp_ = false;
};
