/*
 * Builds and checks owner records from /proc. recordOf joins a pid with its start time from
 * /proc/<pid>/stat and the first characters of the kernel's boot id. gone splits a stored record
 * and compares it against the same two sources read now. A process counts as gone only when the
 * boot id differs or its start time no longer matches; any unreadable or malformed part leaves it
 * counted as alive.
 */
#include "platform/process_owner.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace ProcessOwner {

namespace {

// Short enough for a file name, long enough that two boots never share it in practice.
constexpr size_t kBootChars = 8;

std::string readSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text;
    // Reads at most 4096 bytes; a missing file reads nothing, so gcount() is 0 and the result is
    // empty.
    text.resize(4096);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
}

std::string bootId() {
    std::string id = readSmallFile("/proc/sys/kernel/random/boot_id");
    // Drops the line break and any blanks so the id compares as plain text.
    id.erase(std::remove_if(id.begin(), id.end(), [](char c) { return c == '\n' || c == ' '; }),
             id.end());
    return id;
}

// Field 22 of /proc/<pid>/stat; the fields after the command name, which may hold blanks and
// parentheses itself, start with field 3.
std::string startTime(long pid) {
    const std::string stat = readSmallFile("/proc/" + std::to_string(pid) + "/stat");
    // Searching from the right finds the parenthesis that closes the command name, even when the
    // name holds ")" itself.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream fields(stat.substr(close + 1));
    const std::vector<std::string> after{std::istream_iterator<std::string>(fields), {}};
    // after[0] is field 3, so field 22 sits at index 19.
    constexpr size_t kStartTimeAfterName = 22 - 3;
    return after.size() > kStartTimeAfterName ? after[kStartTimeAfterName] : std::string();
}

std::vector<std::string> split(std::string_view text, char sep) {
    std::vector<std::string> parts;
    size_t from = 0;
    while (true) {
        const size_t at = text.find(sep, from);
        // A length of npos takes the rest of the text once no separator is left; "a..b" gives "a",
        // "" and "b".
        parts.emplace_back(text.substr(from, at == std::string_view::npos ? at : at - from));
        if (at == std::string_view::npos) return parts;
        from = at + 1;
    }
}

}  // namespace

std::string recordOf(long pid) {
    const std::string start = startTime(pid);
    const std::string boot = bootId();
    // A process with no stat file, or an unreadable boot id, gives an empty record; otherwise the
    // result looks like "1234.56789.<8 boot characters>".
    if (start.empty() || boot.size() < kBootChars) return {};
    return std::to_string(pid) + '.' + start + '.' + boot.substr(0, kBootChars);
}

std::string current() { return recordOf(static_cast<long>(::getpid())); }

bool gone(std::string_view record) {
    while (!record.empty() && (record.back() == '\n' || record.back() == ' '))
        record.remove_suffix(1);
    std::vector<std::string> parts = split(record, '.');
    // A record that does not split into three at dots is tried at blanks, the "<pid> <start> <boot
    // id>" form.
    if (parts.size() != 3) parts = split(record, ' ');
    if (parts.size() != 3 || parts[1].empty() || parts[2].size() < kBootChars) return false;
    char* end = nullptr;
    const long pid = std::strtol(parts[0].c_str(), &end, 10);
    // strtol must consume the whole field and give a positive pid; anything else is unreadable and
    // so counts as alive.
    if (parts[0].empty() || *end != '\0' || pid <= 0) return false;
    const std::string boot = bootId();
    if (boot.size() < kBootChars) return false;
    // Another boot: every process of that boot is gone.
    if (boot.compare(0, parts[2].size(), parts[2]) != 0) return true;
    // Same boot: a vanished process reads an empty start time and a recycled pid a different one,
    // and either means the recorded owner is gone.
    return startTime(pid) != parts[1];
}

}  // namespace ProcessOwner
