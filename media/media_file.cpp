/*
 * Opens media files through FFmpeg and reads from them what this program needs: the stream
 * information, the text of an error code, and the chapter start times.
 */
#include "media/media_file.h"

extern "C" {
#include <libavutil/log.h>
}

void quietLibraryLog() { av_log_set_level(AV_LOG_QUIET); }

std::string OpenFailure::text() const {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

InputContextPtr openMediaFile(const std::string& path, OpenFailure* failure) {
    AVFormatContext* raw = nullptr;
    int err = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    // `failure` is written without a null check on both failing paths, so callers must always pass
    // one.
    if (err < 0) {
        *failure = {OpenFailure::Stage::Open, err};
        return nullptr;
    }
    InputContextPtr fmt(raw);
    err = avformat_find_stream_info(fmt.get(), nullptr);
    if (err < 0) {
        *failure = {OpenFailure::Stage::Read, err};
        return nullptr;
    }
    return fmt;
}

std::vector<double> chapterStarts(const std::string& path) {
    OpenFailure failure;
    const InputContextPtr fmt = openMediaFile(path, &failure);
    std::vector<double> starts;
    if (!fmt) return starts;
    for (unsigned i = 0; i < fmt->nb_chapters; ++i) {
        const AVChapter* c = fmt->chapters[i];
        // A chapter's start is counted in the chapter's own time base: a start of 90000 in a time
        // base of 1/90000 gives 1.0 s.
        starts.push_back(double(c->start) * av_q2d(c->time_base));
    }
    return starts;
}
