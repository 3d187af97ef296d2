#include "media/cut_off.h"

#include <algorithm>
#include <cstring>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// An EBML variable-length number at `p` (at most `n` bytes there); its width in `width`. All ones
// (an unknown size) gives -1.
int64_t ebmlNumber(const uint8_t* p, int n, int* width) {
    if (n < 1 || p[0] == 0) return -2;
    int w = 1;
    while (!(p[0] & (0x80 >> (w - 1)))) ++w;
    if (w > n) return -2;
    int64_t v = p[0] & ((0x80 >> (w - 1)) - 1);
    bool allOnes = v == ((0x80 >> (w - 1)) - 1);
    for (int i = 1; i < w; ++i) {
        v = (v << 8) | p[i];
        allOnes &= p[i] == 0xFF;
    }
    *width = w;
    return allOnes ? -1 : v;
}

// Where a Matroska file's segment ends, by its header: the EBML header, then the segment's ID and
// size. None when the size is unknown (a live recording) or the header reads otherwise.
std::optional<int64_t> matroskaEnd(AVIOContext* pb) {
    uint8_t head[64];
    const int64_t was = avio_tell(pb);
    if (avio_seek(pb, 0, SEEK_SET) < 0) return std::nullopt;
    const int n = avio_read(pb, head, sizeof head);
    avio_seek(pb, was, SEEK_SET);
    if (n < 12 || std::memcmp(head, "\x1A\x45\xDF\xA3", 4) != 0) return std::nullopt;
    int w = 0;
    const int64_t headerSize = ebmlNumber(head + 4, n - 4, &w);
    if (headerSize < 0) return std::nullopt;
    const int64_t segment = 4 + w + headerSize;
    if (segment + 5 > n || std::memcmp(head + segment, "\x18\x53\x80\x67", 4) != 0)
        return std::nullopt;
    const int64_t size = ebmlNumber(head + segment + 4, static_cast<int>(n - segment - 4), &w);
    if (size < 0) return std::nullopt;
    return segment + 4 + w + size;
}

// Where an AVI file's last RIFF chunk ends: "RIFF" size "AVI ", then for files past 1 GB
// (OpenDML) further "RIFF" size "AVIX" chunks, one after the other. None when a size is not
// given (a recording never finished writes 0) or something else follows.
std::optional<int64_t> aviEnd(AVIOContext* pb, int64_t fileSize) {
    const int64_t was = avio_tell(pb);
    std::optional<int64_t> end;
    for (int64_t at = 0; at + 12 <= fileSize;) {
        uint8_t head[12];
        if (avio_seek(pb, at, SEEK_SET) < 0 || avio_read(pb, head, 12) != 12 ||
            std::memcmp(head, "RIFF", 4) != 0 ||
            (std::memcmp(head + 8, at == 0 ? "AVI " : "AVIX", 4) != 0)) {
            if (at == 0) end.reset();
            break;
        }
        const int64_t size =
            head[4] | head[5] << 8 | head[6] << 16 | static_cast<int64_t>(head[7]) << 24;
        if (size == 0) {
            end.reset();
            break;
        }
        // A pad byte after an odd size is missed by no reader at the file's end.
        end = at + 8 + size;
        at = *end + (size & 1);
    }
    avio_seek(pb, was, SEEK_SET);
    return end;
}

}  // namespace

std::optional<int64_t> cutOffAt(AVFormatContext* fmt) {
    if (!fmt->pb || (fmt->pb->seekable & AVIO_SEEKABLE_NORMAL) == 0) return std::nullopt;
    const int64_t size = avio_size(fmt->pb);
    if (size <= 0) return std::nullopt;
    const std::string name = fmt->iformat->name;
    std::optional<int64_t> needed;
    if (name.find("matroska") != std::string::npos) {
        needed = matroskaEnd(fmt->pb);
    } else if (name == "avi") {
        needed = aviEnd(fmt->pb, size);
    } else if (name.find("mp4") != std::string::npos) {
        // The sample tables are whole in the index: the last sample of each stream must be there.
        for (unsigned i = 0; i < fmt->nb_streams; ++i) {
            AVStream* st = fmt->streams[i];
            const int entries = avformat_index_get_entries_count(st);
            if (entries <= 0) continue;
            const AVIndexEntry* last = avformat_index_get_entry(st, entries - 1);
            if (last && last->pos >= 0 && last->size > 0)
                needed = std::max(needed.value_or(0), last->pos + last->size);
        }
    }
    if (needed && *needed > size) return needed;
    return std::nullopt;
}
