#include "user_data.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "transcode_error.h"

namespace {

struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, Closer>;

struct Box {
    int64_t at = 0;    // where its header starts
    int64_t size = 0;  // header included
    int header = 8;
    std::string type;
};

uint32_t be32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void putBe32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// The box whose header starts at `at`, within `end`; nothing when none fits.
std::optional<Box> boxAt(std::FILE* f, int64_t at, int64_t end) {
    unsigned char h[16];
    if (at + 8 > end || fseeko(f, at, SEEK_SET) != 0 || std::fread(h, 1, 8, f) != 8)
        return std::nullopt;
    Box b;
    b.at = at;
    b.size = be32(h);
    b.type.assign(reinterpret_cast<const char*>(h + 4), 4);
    if (b.size == 1) {
        if (std::fread(h + 8, 1, 8, f) != 8) return std::nullopt;
        b.size = (int64_t(be32(h + 8)) << 32) | be32(h + 12);
        b.header = 16;
    } else if (b.size == 0) {
        b.size = end - at;  // to the end of the file
    }
    if (b.size < b.header || at + b.size > end) return std::nullopt;
    return b;
}

std::vector<Box> children(std::FILE* f, int64_t from, int64_t end) {
    std::vector<Box> list;
    int64_t at = from;
    while (const std::optional<Box> b = boxAt(f, at, end)) {
        list.push_back(*b);
        at = b->at + b->size;
    }
    return list;
}

const Box* find(const std::vector<Box>& boxes, const char* type) {
    for (const Box& b : boxes)
        if (b.type == type) return &b;
    return nullptr;
}

int64_t fileSize(std::FILE* f) {
    if (fseeko(f, 0, SEEK_END) != 0) return -1;
    return ftello(f);
}

bool readAt(std::FILE* f, int64_t at, std::string& into, int64_t size) {
    into.resize(static_cast<size_t>(size));
    return fseeko(f, at, SEEK_SET) == 0 &&
           std::fread(into.data(), 1, into.size(), f) == into.size();
}

// Sets the 32-bit size field of the box at `at`.
bool writeSize(std::FILE* f, int64_t at, int64_t size) {
    unsigned char h[4];
    putBe32(h, static_cast<uint32_t>(size));
    return fseeko(f, at, SEEK_SET) == 0 && std::fwrite(h, 1, 4, f) == 4;
}

}  // namespace

std::vector<std::string> readUserDataBoxes(const std::string& path) {
    std::vector<std::string> boxes;
    File f(std::fopen(path.c_str(), "rbe"));
    if (!f) return boxes;
    const int64_t end = fileSize(f.get());
    const std::vector<Box> top = children(f.get(), 0, end);
    const Box* moov = find(top, "moov");
    if (!moov) return boxes;
    // A camera's user data is a few kilobytes; anything far larger is not settings.
    constexpr int64_t kMost = 4 << 20;
    // Some writers leave more than one udta; each holds user data.
    for (const Box& udta : children(f.get(), moov->at + moov->header, moov->at + moov->size)) {
        if (udta.type != "udta") continue;
        for (const Box& b : children(f.get(), udta.at + udta.header, udta.at + udta.size)) {
            std::string bytes;
            if (b.size <= kMost && readAt(f.get(), b.at, bytes, b.size)) boxes.push_back(bytes);
        }
    }
    return boxes;
}

std::string boxType(const std::string& box) { return box.size() >= 8 ? box.substr(4, 4) : ""; }

std::vector<std::string> boxTypes(const std::vector<std::string>& boxes) {
    std::vector<std::string> types;
    for (const std::string& b : boxes) types.push_back(boxType(b));
    return types;
}

bool addUserDataBoxes(const std::string& path, const std::vector<std::string>& boxes) {
    if (boxes.empty()) return true;
    File f(std::fopen(path.c_str(), "r+be"));
    if (!f) throw TranscodeError("cannot open \"" + path + "\" to add its user data");
    const int64_t end = fileSize(f.get());
    const std::vector<Box> top = children(f.get(), 0, end);
    const auto moovAt =
        std::find_if(top.begin(), top.end(), [](const Box& b) { return b.type == "moov"; });
    if (moovAt == top.end() || moovAt->header != 8) return false;
    const Box moov = *moovAt;
    // The boxes join the last udta, the one players read after any others.
    const std::vector<Box> inMoov = children(f.get(), moov.at + moov.header, moov.at + moov.size);
    const Box* udta = nullptr;
    for (const Box& b : inMoov)
        if (b.type == "udta") udta = &b;
    if (udta && udta->header != 8) return false;

    std::string added;
    for (const std::string& b : boxes) added += b;
    std::string wrapped = added;
    if (!udta) {
        // A udta of its own around them.
        unsigned char h[8];
        putBe32(h, static_cast<uint32_t>(added.size() + 8));
        std::memcpy(h + 4, "udta", 4);
        wrapped.insert(0, reinterpret_cast<const char*>(h), 8);
    }
    const auto grow = static_cast<int64_t>(wrapped.size());
    if (moov.size + grow > UINT32_MAX) return false;

    // The room: the free box right behind moov, or the file's end.
    const bool last = moov.at + moov.size == end;
    const Box* free = nullptr;
    if (!last) {
        const auto next = moovAt + 1;
        if (next == top.end() || (next->type != "free" && next->type != "skip")) return false;
        // What is left of the free box must still be a box, or nothing.
        if (next->size != grow && next->size < grow + 8) return false;
        free = &*next;
    }

    // Everything of moov after the insertion point moves up by `grow`.
    const int64_t insertAt = udta ? udta->at + udta->size : moov.at + moov.size;
    std::string tail;
    if (!readAt(f.get(), insertAt, tail, moov.at + moov.size - insertAt))
        throw TranscodeError("cannot read \"" + path + "\" to add its user data");
    const std::string moved = wrapped + tail;
    bool ok = fseeko(f.get(), insertAt, SEEK_SET) == 0 &&
              std::fwrite(moved.data(), 1, moved.size(), f.get()) == moved.size();
    if (ok && free && free->size > grow) {
        // The rest of the free box, behind the grown moov.
        unsigned char h[8];
        putBe32(h, static_cast<uint32_t>(free->size - grow));
        std::memcpy(h + 4, free->type.data(), 4);
        ok = fseeko(f.get(), free->at + grow, SEEK_SET) == 0 && std::fwrite(h, 1, 8, f.get()) == 8;
    }
    ok = ok && writeSize(f.get(), moov.at, moov.size + grow);
    if (ok && udta) ok = writeSize(f.get(), udta->at, udta->size + grow);
    ok = ok && std::fflush(f.get()) == 0;
    if (!ok) throw TranscodeError("cannot write the user data into \"" + path + "\"");
    return true;
}
