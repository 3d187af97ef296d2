/*
 * Writes and reads the engine's part list, one escaped title and file per line, and derives each
 * part's chapter title and its chapter marks in the joined file.
 */
#include "media/part_list.h"

#include <stdexcept>

namespace {

// Only the backslash, tab, newline and carriage return are escaped, so a field never holds a raw
// separator, and every other byte, UTF-8 included, passes unchanged.
std::string escaped(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (const char c : s) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

bool unescaped(const std::string& s, std::string& out) {
    out.clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        // A backslash at the end of a field, or before any letter other than these four, fails the
        // whole line.
        if (++i >= s.size()) return false;
        switch (s[i]) {
            case '\\':
                out += '\\';
                break;
            case 't':
                out += '\t';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            default:
                return false;
        }
    }
    return true;
}

}  // namespace

std::string writePartList(const std::vector<JoinPart>& parts) {
    std::string text;
    for (const JoinPart& p : parts) text += escaped(p.title) + '\t' + escaped(p.source) + '\n';
    return text;
}

std::vector<JoinPart> readPartList(const std::string& text) {
    std::vector<JoinPart> parts;
    size_t start = 0;
    int line = 0;
    // A final newline ends the loop without adding an empty row; an empty line anywhere else has
    // no tab and throws.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string row = text.substr(start, end - start);
        start = end + 1;
        ++line;
        const size_t tab = row.find('\t');
        JoinPart part;
        // Exactly one tab is required; the title may be empty, but the source may not.
        if (tab == std::string::npos || row.find('\t', tab + 1) != std::string::npos ||
            !unescaped(row.substr(0, tab), part.title) ||
            !unescaped(row.substr(tab + 1), part.source) || part.source.empty())
            throw std::runtime_error("line " + std::to_string(line) +
                                     " is not a title and a file separated by a tab");
        parts.push_back(std::move(part));
    }
    return parts;
}

std::string partTitle(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    // Only the last dot is cut: "a.tar.gz" gives "a.tar", and ".profile" gives an empty title.
    if (dot != std::string::npos) name.erase(dot);
    return name;
}

std::vector<ChapterMark> partChapters(const std::string& title, int64_t partStartUs,
                                      int64_t partEndUs, int64_t frameUs,
                                      const std::vector<ChapterMark>& own) {
    std::vector<ChapterMark> marks{{partStartUs, title}};
    for (const ChapterMark& c : own) {
        // For a part from 10,000,000 to 20,000,000 µs with 40,000 µs frames, own chapters at
        // 30,000 and 12,000,000 µs are dropped: the first falls in the first frame, the second
        // lands at 22,000,000, past the end. One at 5,000,000 is kept at 15,000,000.
        if (c.startUs < frameUs) continue;
        const int64_t at = partStartUs + c.startUs;
        if (at >= partEndUs) continue;
        marks.push_back({at, c.title});
    }
    return marks;
}
