/*
 * Turns each packet into a 64-bit digest and keeps the text log of those digests. packetDigest
 * chooses a framing for the packet and feeds each kept unit to a chained hasher. When no framing
 * fits, it hashes the raw bytes. The writer puts a header line first and one formatted line per
 * packet after it, and only close reports a failed write. readPacketLog accepts a log only when
 * its first line is that header and every later line parses.
 */
#include "packet_log.h"

#include <cinttypes>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {

constexpr char kHeader[] = "orvane-packet-log 1";

// XXH64 (Yann Collet's xxHash, 64-bit), each piece seeded with the digest so far: four
// independent lanes keep the copy at disk speed, and the pieces' lengths and order count.
class Hasher {
public:
    uint64_t h = 0x9E3779B97F4A7C15ull;

    // Each piece is hashed with the digest so far as its seed. Hashing A then B therefore differs
    // from hashing B then A, and from hashing A and B as one piece.
    void add(const uint8_t* d, size_t n) { h = xxh64(d, n, h); }

private:
    static constexpr uint64_t kP1 = 0x9E3779B185EBCA87ull;
    static constexpr uint64_t kP2 = 0xC2B2AE3D27D4EB4Full;
    static constexpr uint64_t kP3 = 0x165667B19E3779F9ull;
    static constexpr uint64_t kP4 = 0x85EBCA77C2B2AE63ull;
    static constexpr uint64_t kP5 = 0x27D4EB2F165667C5ull;

    static uint64_t rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
    static uint64_t read64(const uint8_t* p) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    }
    static uint32_t read32(const uint8_t* p) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    static uint64_t round(uint64_t acc, uint64_t input) {
        return rotl(acc + input * kP2, 31) * kP1;
    }
    static uint64_t merge(uint64_t acc, uint64_t lane) {
        return (acc ^ round(0, lane)) * kP1 + kP4;
    }

    static uint64_t xxh64(const uint8_t* p, size_t n, uint64_t seed) {
        const uint8_t* const end = p + n;
        uint64_t h;
        if (n >= 32) {
            uint64_t v1 = seed + kP1 + kP2;
            uint64_t v2 = seed + kP2;
            uint64_t v3 = seed;
            uint64_t v4 = seed - kP1;
            for (; p + 32 <= end; p += 32) {
                v1 = round(v1, read64(p));
                v2 = round(v2, read64(p + 8));
                v3 = round(v3, read64(p + 16));
                v4 = round(v4, read64(p + 24));
            }
            h = rotl(v1, 1) + rotl(v2, 7) + rotl(v3, 12) + rotl(v4, 18);
            h = merge(merge(merge(merge(h, v1), v2), v3), v4);
        } else {
            h = seed + kP5;
        }
        h += n;
        for (; p + 8 <= end; p += 8) h = rotl(h ^ round(0, read64(p)), 27) * kP1 + kP4;
        if (p + 4 <= end) {
            h = rotl(h ^ (read32(p) * kP1), 23) * kP2 + kP3;
            p += 4;
        }
        for (; p < end; ++p) h = rotl(h ^ (*p * kP5), 11) * kP1;
        h ^= h >> 33;
        h *= kP2;
        h ^= h >> 29;
        h *= kP3;
        h ^= h >> 32;
        return h;
    }
};

bool skippedNal(AVCodecID codec, uint8_t header) {
    return isParameterSetNal(codec, header) || nalRole(codec, header) == NalRole::Delimiter;
}

void addNal(Hasher& hash, AVCodecID codec, const uint8_t* d, size_t n) {
    // A start code's extra zero byte and trailing padding belong to no unit.
    while (n > 0 && d[n - 1] == 0) --n;
    // Trailing zeros are trimmed first, so the same unit digests alike after a four-byte start
    // code, a three-byte one or a length field. An empty or all-zero unit adds nothing.
    if (n == 0 || skippedNal(codec, d[0])) return;
    hash.add(d, n);
}

bool digestLengthPrefixed(Hasher& hash, AVCodecID codec, int lengthSize, const uint8_t* d,
                          int size) {
    // Units are hashed into a local copy, which reaches `hash` only when every length fits and the
    // fields end exactly at the packet's end. A failed parse therefore leaves the caller's hash at
    // its seed for the next framing.
    Hasher h;
    int i = 0;
    while (i + lengthSize <= size) {
        uint32_t len = 0;
        // Lengths are big-endian: with a size of 4, the bytes 00 00 01 05 give 261.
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
    // Start stays -1 until the first start code, so bytes before it are never hashed.
    int start = -1;
    for (int i = 0; i + 2 < size;) {
        // A start code 00 00 01 cannot begin at i, i+1 or i+2 when d[i+2] exceeds 1, so three
        // bytes are skipped at once.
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
    // Every null or empty packet yields the untouched seed value, so all of them share one digest.
    if (!data || size <= 0) return hash.h;
    if (codec == AV_CODEC_ID_H264 || codec == AV_CODEC_ID_HEVC) {
        // Length fields are tried first where the stream has them: a length of 256 to 511
        // begins with the bytes of a start code.
        if (nalLengthSize > 0 && digestLengthPrefixed(hash, codec, nalLengthSize, data, size))
            return hash.h;
        // Without usable length fields, a packet that opens with 00 00 01 or 00 00 00 01 is split
        // at its start codes; anything else is hashed whole.
        const bool startCode = size >= 3 && data[0] == 0 && data[1] == 0 &&
                               (data[2] == 1 || (size >= 4 && data[2] == 0 && data[3] == 1));
        if (startCode) {
            digestAnnexB(hash, codec, data, size);
            return hash.h;
        }
        hash.add(data, static_cast<size_t>(size));
        return hash.h;
    }
    // The mask keeps the 12 sync bits and the layer bits, so only an ADTS header matches. Any
    // other packet, or one shorter than its header, falls through to the whole-byte digest.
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

std::string formatLoggedPacket(const LoggedPacket& p) {
    char line[128];
    // A stream letter stands alone, as in "v 0 12 00000000000003e8 1500 w"; a further track
    // becomes "t" plus its number, as in "t3".
    char stream[16] = {p.stream, 0};
    if (p.stream == 't') std::snprintf(stream, sizeof stream, "t%d", p.track);
    std::snprintf(line, sizeof line, "%s %d %" PRId64 " %016" PRIx64 " %d %c", stream, p.part,
                  p.seq, p.digest, p.size, p.written ? 'w' : 'd');
    return line;
}

std::optional<LoggedPacket> parseLoggedPacket(const std::string& line) {
    LoggedPacket p;
    char action = 0;
    char stream = line.empty() ? 0 : line[0];
    int used = 0;
    size_t from = 1;
    if (stream == 't') {
        // "t3": the track's number follows the letter.
        int skip = 0;
        if (std::sscanf(line.c_str(), "t%d%n", &p.track, &skip) != 1 || p.track < 0)
            return std::nullopt;
        from = static_cast<size_t>(skip);
    }
    // A single space must follow the stream field, so a bare letter or "vx ..." is refused.
    if (from >= line.size() || line[from] != ' ') return std::nullopt;
    // %n must land on the line's end, so trailing text fails the line; the digest is read from at
    // most 16 hex digits.
    if (std::sscanf(line.c_str() + from, " %d %" SCNd64 " %16" SCNx64 " %d %c%n", &p.part, &p.seq,
                    &p.digest, &p.size, &action, &used) != 5 ||
        from + static_cast<size_t>(used) != line.size())
        return std::nullopt;
    if ((stream != 'v' && stream != 'a' && stream != 't') || (action != 'w' && action != 'd') ||
        p.part < -1 || p.seq < 0 || p.size < 0)
        return std::nullopt;
    p.stream = stream;
    p.written = action == 'w';
    return p;
}

PacketLogWriter::PacketLogWriter(const std::string& path)
    : path_(path), file_(std::fopen(path.c_str(), "wbe")) {
    if (!file_) throw std::runtime_error("cannot create the packet log \"" + path + "\"");
    // readPacketLog refuses any file whose first line is not this header.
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
    // The file is closed before any throw, so a second close does nothing. The destructor closes
    // without reporting errors, so only close tells of a failed write.
    file_.reset();
    if (!ok) throw std::runtime_error("cannot write the packet log \"" + path_ + "\"");
}

PacketLog readPacketLog(const std::string& path) {
    PacketLog log;
    std::ifstream in(path);
    std::string line;
    // A file that cannot be opened, is empty, or starts with another line all count as Missing.
    if (!in || !std::getline(in, line) || line != kHeader) {
        log.problem = PacketLog::Problem::Missing;
        return log;
    }
    for (int number = 2; std::getline(in, line); ++number) {
        const auto p = parseLoggedPacket(line);
        if (!p) {
            log.problem = PacketLog::Problem::DamagedLine;
            log.damagedLine = number;
            // A damaged log keeps none of its packets, so a partial log is never compared.
            log.packets.clear();
            return log;
        }
        log.packets.push_back(*p);
    }
    return log;
}
