#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/bitstream.h"

// The record that proves a stream-copy join: the copy join logs every packet it reads from a part
// with a digest of its content and whether it went into the output; the proof reads the joined
// file back once and finds the same digests there, in the same order.

// A digest of what a packet carries, in a form that survives the container: H.264 and HEVC are
// taken NAL unit by NAL unit whatever their framing (start codes or length fields), without the
// parameter sets and access unit delimiters that containers add or move; AAC without its ADTS
// header; everything else byte for byte. `nalLengthSize` is 0 for start codes, else the size of
// the length fields (from the stream's avcC/hvcC).
uint64_t packetDigest(AVCodecID codec, int nalLengthSize, const uint8_t* data, int size);

struct LoggedPacket {
    char stream = 'v';  // 'v' the picture, 'a' the sound, 't' another track of the output
    int part = 0;       // the input's position in the join; -1 for what the joiner made (silence)
    int64_t seq = 0;    // the packet's number among its part's packets of that stream, from 0
    uint64_t digest = 0;
    int size = 0;
    bool written = true;  // false: read but left out (priming, overlap at a join, overhang)
    int track = 0;        // with 't': the track's stream index in the joined file

    bool operator==(const LoggedPacket&) const = default;
};

// One line per packet after a header line; text so a failed proof can be read by hand.
std::string formatLoggedPacket(const LoggedPacket& p);
std::optional<LoggedPacket> parseLoggedPacket(const std::string& line);

class PacketLogWriter {
public:
    // Throws std::runtime_error when the file cannot be made.
    explicit PacketLogWriter(const std::string& path);
    ~PacketLogWriter();
    void add(const LoggedPacket& p);
    // Throws std::runtime_error when the log could not be written whole.
    void close();

private:
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::string path_;
    std::unique_ptr<std::FILE, Closer> file_;
};

struct PacketLog {
    enum class Problem { None, Missing, DamagedLine };
    std::vector<LoggedPacket> packets;  // in the order the joiner handled them; none on a problem
    Problem problem = Problem::None;
    int damagedLine = 0;  // DamagedLine: which, from 1
};
PacketLog readPacketLog(const std::string& path);
