#pragma once

#include <string>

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
