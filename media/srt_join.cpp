/*
 * Parses SubRip subtitle text into timed cues and joins several parts' subtitles into one file.
 * parseSrt finds each cue by its timing line and gathers the text lines after it. joinSrt parses
 * each part in turn, moves its cues by the part's offset, clips them to the part's length and
 * numbers them from 1 across all parts.
 */
#include "media/srt_join.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace {

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    // With `<=`, text ending in a newline gives a final empty line, and empty text gives one empty
    // line. A carriage return before each newline is removed.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

bool blank(const std::string& line) {
    return std::all_of(line.begin(), line.end(), [](unsigned char c) { return std::isspace(c); });
}

// "01:02:03,456" (or "."; fewer millisecond digits are tenths and hundredths) in milliseconds.
bool parseTime(const std::string& s, int64_t* ms) {
    int h = 0, m = 0, sec = 0, consumed = 0;
    // Text after the fraction is not checked, so positioning words after the end time pass; hours
    // have no upper bound.
    if (std::sscanf(s.c_str(), " %d:%d:%d%n", &h, &m, &sec, &consumed) != 3) return false;
    if (m < 0 || m > 59 || sec < 0 || sec > 59 || h < 0) return false;
    int64_t frac = 0;
    size_t i = size_t(consumed);
    if (i < s.size() && (s[i] == ',' || s[i] == '.')) {
        ++i;
        int digits = 0;
        // At most three digits are read: "1:02:03,4" gives 3,723,400 ms, and any fourth digit is
        // ignored.
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && digits < 3) {
            frac = frac * 10 + (s[i] - '0');
            ++digits;
            ++i;
        }
        while (digits++ < 3) frac *= 10;
    }
    *ms = ((int64_t(h) * 60 + m) * 60 + sec) * 1000 + frac;
    return true;
}

bool parseTimes(const std::string& line, int64_t* start, int64_t* end) {
    const size_t arrow = line.find("-->");
    if (arrow == std::string::npos) return false;
    return parseTime(line.substr(0, arrow), start) && parseTime(line.substr(arrow + 3), end);
}

std::string timeText(int64_t ms) {
    // Negative times print as 00:00:00,000.
    ms = std::max<int64_t>(ms, 0);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld,%03lld",
                  static_cast<long long>(ms / 3600000), static_cast<long long>(ms / 60000 % 60),
                  static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
    return buf;
}

}  // namespace

std::vector<SrtCue> parseSrt(const std::string& text) {
    const std::vector<std::string> lines = linesOf(text);
    std::vector<SrtCue> cues;
    for (size_t i = 0; i < lines.size(); ++i) {
        SrtCue cue;
        if (!parseTimes(lines[i], &cue.startMs, &cue.endMs)) continue;
        // The cue's text runs to the next blank line, or to the next timing line when a writer
        // left out the blank line (the number line before it is then not text).
        size_t j = i + 1;
        std::vector<std::string> body;
        for (; j < lines.size() && !blank(lines[j]); ++j) {
            int64_t a = 0, b = 0;
            if (parseTimes(lines[j], &a, &b)) {
                // A line of only digits and spaces right before the next timing line is taken as
                // that cue's number, not as text.
                if (!body.empty() &&
                    body.back().find_first_not_of("0123456789 ") == std::string::npos)
                    body.pop_back();
                break;
            }
            body.push_back(lines[j]);
        }
        // The loop's ++i then lands on the blank line or on the next timing line, which starts the
        // next cue.
        i = j - 1;
        // Cues with no text, or that end before they start, are dropped.
        if (body.empty() || cue.endMs < cue.startMs) continue;
        for (const std::string& line : body) {
            if (!cue.text.empty()) cue.text += '\n';
            cue.text += line;
        }
        cues.push_back(std::move(cue));
    }
    return cues;
}

std::string joinSrt(const std::vector<SrtPart>& parts) {
    std::ostringstream out;
    int number = 0;
    for (const SrtPart& part : parts) {
        const auto offset = int64_t(std::llround(part.offsetSec * 1000));
        // A negative length means no limit.
        const int64_t limit =
            part.lengthSec < 0 ? INT64_MAX : int64_t(std::llround(part.lengthSec * 1000));
        for (const SrtCue& cue : parseSrt(part.text)) {
            // A cue past the part's end would overlap the next part's first cues.
            if (cue.startMs >= limit) continue;
            // Numbers continue across parts. With an offset of 60 s and a length of 30 s, a cue at
            // 29.5–31 s becomes 00:01:29,500 --> 00:01:30,000, and one starting at 30 s is
            // dropped.
            out << ++number << '\n'
                << timeText(offset + cue.startMs) << " --> "
                << timeText(offset + std::min(cue.endMs, limit)) << '\n'
                << cue.text << "\n\n";
        }
    }
    return out.str();
}
