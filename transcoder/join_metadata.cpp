#include "join_metadata.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
}

#include "media/media_file.h"
#include "media/stream_compat.h"
#include "media/track_plan.h"
#include "transcode_error.h"

namespace {

constexpr AVRational kMicroseconds{1, 1000000};

std::optional<int64_t> timeTag(const AVDictionary* metadata) {
    const AVDictionaryEntry* e = av_dict_get(metadata, "creation_time", nullptr, 0);
    int64_t us = 0;
    if (!e || av_parse_time(&us, e->value, 0) < 0) return std::nullopt;
    // Files that were never told the time say 1904 or 1970.
    if (us <= 0) return std::nullopt;
    return us / 1000000;
}

std::string languageOf(const AVStream* st) {
    if (!st) return {};
    const AVDictionaryEntry* e = av_dict_get(st->metadata, "language", nullptr, 0);
    if (!e || !*e->value || std::strcmp(e->value, "und") == 0) return {};
    return e->value;
}

std::string isoTime(int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000000Z", &utc);
    return text;
}

}  // namespace

JoinMetadata::JoinMetadata(const Options& options)
    : chapters_(!options.noChapters), joinTime_(std::time(nullptr)) {
    std::vector<JoinPart> listed;
    if (!options.partList.empty()) {
        std::ifstream file(options.partList, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        if (!file) throw TranscodeError("cannot read the part list \"" + options.partList + "\"");
        try {
            listed = readPartList(text.str());
        } catch (const std::runtime_error& e) {
            throw TranscodeError("the part list \"" + options.partList + "\": " + e.what());
        }
        if (listed.size() != options.inputs.size())
            throw TranscodeError("the part list \"" + options.partList + "\" names " +
                                 std::to_string(listed.size()) + " parts for " +
                                 std::to_string(options.inputs.size()) + " inputs");
    }
    for (size_t i = 0; i < options.inputs.size(); ++i) {
        Facts f;
        if (listed.empty()) {
            f.source = options.inputs[i];
            f.title = partTitle(f.source);
        } else {
            f.source = listed[i].source;
            f.title = listed[i].title;
        }
        parts_.push_back(std::move(f));
    }
}

void JoinMetadata::readSource(size_t part, AVFormatContext* fmt) {
    Facts& f = parts_.at(part);
    const StreamChoice streams = chooseStreams(fmt);
    // The part's time 0 is where its picture starts (its sound when it has none), as the
    // joiners lay it out.
    const AVStream* lead = streams.video ? streams.video : streams.audio;
    const int64_t originUs = lead && lead->start_time != AV_NOPTS_VALUE
                                 ? av_rescale_q(lead->start_time, lead->time_base, kMicroseconds)
                                 : 0;
    f.chapters.clear();
    for (unsigned i = 0; i < fmt->nb_chapters; ++i) {
        const AVChapter* c = fmt->chapters[i];
        const AVDictionaryEntry* title = av_dict_get(c->metadata, "title", nullptr, 0);
        f.chapters.push_back({av_rescale_q(c->start, c->time_base, kMicroseconds) - originUs,
                              title ? title->value : ""});
    }
    f.recorded = timeTag(fmt->metadata);
    for (const AVStream* st : {streams.video, streams.audio})
        if (!f.recorded && st) f.recorded = timeTag(st->metadata);
    f.videoLanguage = languageOf(streams.video);
    f.audioLanguage = languageOf(streams.audio);
    f.timecode = fileTimecode(fmt, streams);
}

std::string JoinMetadata::timecode() const { return parts_.empty() ? "" : parts_.front().timecode; }

void JoinMetadata::readSource(size_t part) {
    // A pipe or a device cannot be read twice: only a file's facts are taken.
    struct stat st {};
    if (::stat(source(part).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    OpenFailure failure;
    const InputContextPtr fmt = openMediaFile(source(part), &failure);
    if (!fmt) {
        std::fprintf(stderr,
                     "Warning: \"%s\" cannot be read (%s); its part has only its own chapter\n",
                     source(part).c_str(), failure.text().c_str());
        return;
    }
    readSource(part, fmt.get());
}

int64_t JoinMetadata::creationTime() const {
    std::optional<int64_t> earliest;
    for (const Facts& f : parts_)
        if (f.recorded && (!earliest || *f.recorded < *earliest)) earliest = f.recorded;
    return earliest.value_or(joinTime_);
}

void JoinMetadata::applyToHeader(AVFormatContext* out, AVStream* video, AVStream* audio) const {
    av_dict_set(&out->metadata, "creation_time", isoTime(creationTime()).c_str(), 0);
    // The first part that names a language names the stream's.
    for (const Facts& f : parts_) {
        if (video && !f.videoLanguage.empty()) {
            av_dict_set(&video->metadata, "language", f.videoLanguage.c_str(), 0);
            video = nullptr;
        }
        if (audio && !f.audioLanguage.empty()) {
            av_dict_set(&audio->metadata, "language", f.audioLanguage.c_str(), 0);
            audio = nullptr;
        }
    }
}

void JoinMetadata::partStarts(size_t part, int64_t us) { parts_.at(part).startUs = us; }

std::vector<ChapterMark> JoinMetadata::chapters(int64_t endUs, int64_t frameUs) const {
    std::vector<ChapterMark> marks;
    if (!chapters_) return marks;
    for (size_t i = 0; i < parts_.size(); ++i) {
        const Facts& f = parts_[i];
        if (!f.startUs) continue;  // never reached (a stopped join writes no file anyway)
        int64_t end = endUs;
        for (size_t j = i + 1; j < parts_.size(); ++j)
            if (parts_[j].startUs) {
                end = *parts_[j].startUs;
                break;
            }
        const std::vector<ChapterMark> own =
            partChapters(f.title, *f.startUs, end, frameUs, f.chapters);
        marks.insert(marks.end(), own.begin(), own.end());
    }
    std::stable_sort(marks.begin(), marks.end(), [](const ChapterMark& a, const ChapterMark& b) {
        return a.startUs < b.startUs;
    });
    // One chapter over the whole file (a conversion of one file) tells nothing.
    if (marks.size() < 2) marks.clear();
    return marks;
}

int JoinMetadata::chapterCount() const {
    if (!chapters_) return 0;
    size_t n = 0;
    for (const Facts& f : parts_) n += 1 + f.chapters.size();
    return static_cast<int>(n);
}

void JoinMetadata::addChapters(AVFormatContext* out, int64_t endUs, int64_t frameUs) const {
    if (!holdsChapters(out->oformat)) return;
    const std::vector<ChapterMark> marks = chapters(endUs, frameUs);
    for (size_t i = 0; i < marks.size(); ++i) {
        const int64_t next = i + 1 < marks.size() ? marks[i + 1].startUs : endUs;
        auto** grown = static_cast<AVChapter**>(
            av_realloc_array(out->chapters, out->nb_chapters + 1, sizeof *out->chapters));
        if (!grown) throw TranscodeError("out of memory");
        out->chapters = grown;
        auto* c = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        if (!c) throw TranscodeError("out of memory");
        out->chapters[out->nb_chapters++] = c;
        c->id = static_cast<int64_t>(i) + 1;
        c->time_base = kMicroseconds;
        c->start = marks[i].startUs;
        c->end = std::max(next, c->start);
        av_dict_set(&c->metadata, "title", marks[i].title.c_str(), 0);
    }
}

bool holdsChapters(const AVOutputFormat* format) {
    const std::string name = format->name;
    return name == "matroska" || name == "mp4" || name == "mov";
}

FrontIndex::FrontIndex(const AVOutputFormat* format, std::optional<int64_t> room)
    : active_(format->priv_class &&
              av_opt_find2(const_cast<AVClass**>(&format->priv_class), "moov_size", nullptr, 0,
                           AV_OPT_SEARCH_FAKE_OBJ, nullptr)),
      asked_(room) {}

int64_t FrontIndex::roomFor(int64_t samples, int chapters, int64_t setupBytes) {
    // The boxes every index has, the codecs' setup, the metadata; then per sample its size,
    // duration, composition offset, sync flag, chunk offset and chunk entry at worst; per
    // chapter its text sample and its entry in the chapter list.
    return 16 * 1024 + 2 * setupBytes + 48 * std::max<int64_t>(samples, 0) + 600LL * chapters;
}

AVDictionary* FrontIndex::headerOptions(int64_t estimatedSamples, int chapters,
                                        int64_t setupBytes) {
    AVDictionary* opts = nullptr;
    if (!active_) return opts;
    // The inputs' counts come from their headers or lengths: a fifth more covers rounding.
    room_ = asked_ ? *asked_
                   : roomFor(estimatedSamples + estimatedSamples / 5 + 256, chapters, setupBytes);
    if (room_ <= 0) {
        moveUp_ = true;
        room_ = 0;
        av_dict_set(&opts, "movflags", "+faststart", 0);
    } else {
        av_dict_set(&opts, "moov_size", std::to_string(room_).c_str(), 0);
    }
    return opts;
}

void FrontIndex::afterHeader(AVFormatContext* out) {
    if (!active_ || room_ <= 0) return;
    // The header is the file type box, the room, then the 16 bytes that open the media data
    // ("wide" and "mdat"); the room follows the file type box directly.
    roomStart_ = avio_tell(out->pb) - 16 - room_;
}

void FrontIndex::beforeTrailer(AVFormatContext* out, int64_t samples, int chapters,
                               int64_t setupBytes, const std::string& fileUrl) {
    if (!active_ || room_ <= 0 || roomFor(samples, chapters, setupBytes) <= room_) {
        if (active_ && moveUp_) {
            // Moving the data up reads the file back: the one being written, not the output's
            // final name.
            av_freep(&out->url);
            out->url = av_strdup(fileUrl.c_str());
        }
        return;
    }
    std::fprintf(stdout, "Note: the index needs more room than reserved; the file is rewritten\n");
    // The room becomes a "free" box, and the muxer moves it and the data up behind the index.
    const int64_t end = avio_tell(out->pb);
    avio_seek(out->pb, roomStart_, SEEK_SET);
    avio_wb32(out->pb, static_cast<unsigned>(room_));
    avio_wl32(out->pb, MKTAG('f', 'r', 'e', 'e'));
    avio_seek(out->pb, end, SEEK_SET);
    av_opt_set_int(out->priv_data, "moov_size", 0, 0);
    av_opt_set(out->priv_data, "movflags", "+faststart", 0);
    av_freep(&out->url);
    out->url = av_strdup(fileUrl.c_str());
}
