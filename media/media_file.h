#pragma once

#include <string>
#include <vector>

#include "media/av_handles.h"

// The one opener of media files for the encoder program and the engine.

struct OpenFailure {
    enum class Stage { Open, Read };
    Stage stage = Stage::Open;
    int code = 0;  // FFmpeg's error
    std::string text() const;
};

// Opens a file and reads its stream information; null with `failure` filled in when it cannot.
InputContextPtr openMediaFile(const std::string& path, OpenFailure* failure);

// FFmpeg logs to standard error in its own form ("[mov,mp4,m4a,3gp,3g2,mj2 @ 0x55…] moov atom not
// found"), ahead of the program's own sentences about the same file. The program turns it off
// and says what matters itself (an unreadable file, a failed check).
void quietLibraryLog();

// Where each chapter of a file starts, in seconds, in order; empty when it has none or cannot be
// read.
std::vector<double> chapterStarts(const std::string& path);
