#pragma once

#include <cstdint>
#include <optional>

#include "media/av_handles.h"

// Whether an opened file ends before the data its own header or index points to: an MP4/MOV whose
// sample table reaches past its end, a Matroska file shorter than the segment its header
// announces, an AVI file shorter than its RIFF chunks. Told from the header alone, without reading
// the media, so a job finds a file cut off in a copy or a download before it converts anything. The
// bytes the file would need; none when it is whole or its format gives no such figure.
std::optional<int64_t> cutOffAt(AVFormatContext* fmt);
