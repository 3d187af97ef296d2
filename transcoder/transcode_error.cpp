/*
 * Turns an FFmpeg error code into FFmpeg's own message text.
 */
#include "transcode_error.h"

extern "C" {
#include <libavutil/error.h>
}

std::string avErrorText(int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return buf;
}
