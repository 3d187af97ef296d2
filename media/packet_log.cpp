#include "packet_log.h"

#include <cinttypes>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {

constexpr char kHeader[] = "orvane-packet-log 1";

// A fast 64-bit mix over whole words: it has to keep up with a copy that runs at disk speed.
struct Hasher {
    uint64_t h = 0x9E3779B97F4A7C15ull;
    void add(const uint8_t* d, size_t n) {
        constexpr uint64_t kMul = 0xFF51AFD7ED558CCDull;
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, d + i, 8);
            h = (h ^ w) * kMul;
            h ^= h >> 29;
        }
        uint64_t tail = 0;
        for (size_t k = 0; i < n; ++i, ++k) tail |= uint64_t(d[i]) << (8 * k);
        // The length too, so runs of zeros of other lengths differ.
        h = (h ^ tail ^ (uint64_t(n) * 0x9E3779B97F4A7C15ull)) * kMul;
        h ^= h >> 32;
    }
};

bool skippedNal(AVCodecID codec, uint8_t header) {
    if (codec == AV_CODEC_ID_H264) {
        const int t = header & 0x1f;
        return t == 7 || t == 8 || t == 9;  // SPS, PPS, access unit delimiter
    }
    const int t = (header >> 1) & 0x3f;
    return t == 32 || t == 33 || t == 34 || t == 35;  // VPS, SPS, PPS, delimiter
}

void addNal(Hasher& hash, AVCodecID codec, const uint8_t* d, size_t n) {
    // A start code's extra zero byte and trailing padding belong to no unit.
    while (n > 0 && d[n - 1] == 0) --n;
    if (n == 0 || skippedNal(codec, d[0])) return;
    hash.add(d, n);
}

bool digestLengthPrefixed(Hasher& hash, AVCodecID codec, int lengthSize, const uint8_t* d,
                          int size) {
    Hasher h;
    int i = 0;
    while (i + lengthSize <= size) {
        uint32_t len = 0;
        for (int k = 0; k < lengthSize; ++k) len = (len << 8) | d[i + k];
        i += lengthSize;
        if (len > static_cast<uint32_t>(size - i)) return false;
        addNal(h, codec, d + i, len);
        i += static_cast<int>(len);
    }
    if (i != size) return false;
    hash = h;
    return true;
}

void digestAnnexB(Hasher& hash, AVCodecID codec, const uint8_t* d, int size) {
    int start = -1;
    for (int i = 0; i + 2 < size;) {
        if (d[i + 2] > 1) {
            i += 3;
        } else if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
            if (start >= 0) addNal(hash, codec, d + start, i - start);
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    if (start >= 0) addNal(hash, codec, d + start, size - start);
}

}  // namespace

uint64_t packetDigest(AVCodecID codec, int nalLengthSize, const uint8_t* data, int size) {
    Hasher hash;
    if (!data || size <= 0) return hash.h;
    if (codec == AV_CODEC_ID_H264 || codec == AV_CODEC_ID_HEVC) {
        // Length fields are tried first where the stream has them: a length of 256 to 511
        // begins with the bytes of a start code.
        if (nalLengthSize > 0 && digestLengthPrefixed(hash, codec, nalLengthSize, data, size))
            return hash.h;
        const bool startCode = size >= 3 && data[0] == 0 && data[1] == 0 &&
                               (data[2] == 1 || (size >= 4 && data[2] == 0 && data[3] == 1));
        if (startCode) {
            digestAnnexB(hash, codec, data, size);
            return hash.h;
        }
        hash.add(data, static_cast<size_t>(size));
        return hash.h;
    }
    if (codec == AV_CODEC_ID_AAC && size >= 7 && data[0] == 0xFF && (data[1] & 0xF6) == 0xF0) {
        const int header = (data[1] & 1) ? 7 : 9;  // protection_absent, else a CRC follows
        if (size >= header) {
            hash.add(data + header, static_cast<size_t>(size - header));
            return hash.h;
        }
    }
    hash.add(data, static_cast<size_t>(size));
    return hash.h;
}

int nalLengthSizeOf(AVCodecID codec, const uint8_t* extradata, int size) {
    if (!extradata || size < 7 || extradata[0] != 1) return 0;  // Annex B or nothing
    if (codec == AV_CODEC_ID_H264) return (extradata[4] & 3) + 1;
    if (codec == AV_CODEC_ID_HEVC && size >= 23) return (extradata[21] & 3) + 1;
    return 0;
}

std::string formatLoggedPacket(const LoggedPacket& p) {
    char line[128];
    std::snprintf(line, sizeof line, "%c %d %" PRId64 " %016" PRIx64 " %d %c", p.stream, p.part,
                  p.seq, p.digest, p.size, p.written ? 'w' : 'd');
    return line;
}

std::optional<LoggedPacket> parseLoggedPacket(const std::string& line) {
    LoggedPacket p;
    char action = 0;
    char stream = 0;
    int used = 0;
    if (std::sscanf(line.c_str(), "%c %d %" SCNd64 " %16" SCNx64 " %d %c%n", &stream, &p.part,
                    &p.seq, &p.digest, &p.size, &action, &used) != 6 ||
        static_cast<size_t>(used) != line.size())
        return std::nullopt;
    if ((stream != 'v' && stream != 'a') || (action != 'w' && action != 'd') || p.part < -1 ||
        p.seq < 0 || p.size < 0)
        return std::nullopt;
    p.stream = stream;
    p.written = action == 'w';
    return p;
}

PacketLogWriter::PacketLogWriter(const std::string& path)
    : path_(path), file_(std::fopen(path.c_str(), "wbe")) {
    if (!file_) throw std::runtime_error("cannot create the packet log \"" + path + "\"");
    std::fprintf(file_.get(), "%s\n", kHeader);
}

PacketLogWriter::~PacketLogWriter() = default;

void PacketLogWriter::add(const LoggedPacket& p) {
    if (!file_) return;
    std::fputs(formatLoggedPacket(p).c_str(), file_.get());
    std::fputc('\n', file_.get());
}

void PacketLogWriter::close() {
    if (!file_) return;
    const bool ok = std::fflush(file_.get()) == 0 && !std::ferror(file_.get());
    file_.reset();
    if (!ok) throw std::runtime_error("cannot write the packet log \"" + path_ + "\"");
}

PacketLog readPacketLog(const std::string& path) {
    PacketLog log;
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line) || line != kHeader) {
        log.error = "the packet log \"" + path + "\" is missing or not one";
        return log;
    }
    for (int number = 2; std::getline(in, line); ++number) {
        const auto p = parseLoggedPacket(line);
        if (!p) {
            log.error = "line " + std::to_string(number) + " of the packet log is damaged";
            log.packets.clear();
            return log;
        }
        log.packets.push_back(*p);
    }
    return log;
}
