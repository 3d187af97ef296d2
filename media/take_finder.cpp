/*
 * Groups a camera's recorded parts into takes. cameraName reads a file name as a chapter of a
 * take, a numbered file or a file named by its time, each with a group key of folder and name
 * pattern. findTakes proposes a next part for each part from these names (the next chapter, the
 * next number with wraparound, the next time), lets judge accept or split each proposal from the
 * facts read from the parts, and follows the accepted links into chains that become takes. It
 * marks transport-stream takes cut from one byte stream, which byteStreamName joins into an FFmpeg
 * "concat:" name and byteStreamParts splits again.
 */
#include "media/take_finder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <regex>

namespace {

// A recording's next part starts within this window after the part before ends, in seconds:
// clocks that stamp whole seconds and cameras that close a file late.
constexpr double EarliestNext = -1.5;
// With EarliestNext this accepts a gap of -1.5 to 2.0 seconds between one part's end and the next
// part's start; a gap of 2.5 seconds makes a new take.
constexpr double LatestNext = 2.0;
// Transport-stream timestamps across a cut differ by reordered pictures at most.
constexpr double TimestampSlack = 1.0;
// MPEG timestamps are 33 bits of a 90 kHz clock.
constexpr double TimestampWrap = 8589934592.0 / 90000.0;

// Changes ASCII letters only; any other byte is kept as it is.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Only '/' counts as a separator.
std::string fileNameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Keeps the trailing slash and gives an empty string for a bare name, so group keys begin with the
// folder or with nothing.
std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A name without a dot keeps the whole name, since find_last_of gives npos and substr then takes
// everything.
std::string stemOf(const std::string& path) {
    const std::string file = fileNameOf(path);
    return file.substr(0, file.find_last_of('.'));
}

// Pads to two digits at least: 3 gives "03" and 100 gives "100".
std::string twoDigits(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

// Loop recordings count chapters in letters: AA is the first, AB the second.
std::string chapterLetters(int chapter) {
    // The inverse of the letter reading in cameraName: chapter 1 gives "AA", 2 gives "AB" and 27
    // gives "BA".
    const int i = chapter - 1;
    return {static_cast<char>('A' + i / 26), static_cast<char>('A' + i % 26)};
}

// Rejects months, days, hours, minutes and seconds out of range (a second of 60 passes, for a leap
// second), then reads the time as UTC with timegm.
std::optional<int64_t> secondsOfDate(int y, int mo, int d, int h, int mi, int s) {
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return std::nullopt;
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return static_cast<int64_t>(timegm(&t));
}

// Expects the upper-case extension with its dot, as cameraName keeps it.
bool isTransportStreamExt(const std::string& extUpper) {
    return extUpper == ".TS" || extUpper == ".MTS" || extUpper == ".M2TS";
}

std::string describeGap(double gap) {
    char buf[32];
    const double shown = std::abs(gap);
    if (shown >= 10)
        std::snprintf(buf, sizeof buf, "%.0f s", shown);
    else
        std::snprintf(buf, sizeof buf, "%.1f s", shown);
    return buf;
}

// The verdict on one proposed link; a contradiction is given only with a refusal.
struct Link {
    bool accepted = false;
    std::string contradiction;  // why the facts split what the names proposed
};

// Whether `b` goes on from `a`. `named` is true where the names alone say so (chapters): then
// only a contradiction splits; otherwise a fact must say so too.
Link judge(const PartFacts& a, const CameraName& na, const PartFacts& b, const CameraName& nb,
           bool named) {
    // The checks run in order (timecode, recording times, format, transport timestamps), and the
    // first one that contradicts returns. Each check that passes counts as evidence.
    const std::string an = stemOf(a.path), bn = stemOf(b.path);
    bool evidence = false;
    if (a.timecode && a.frames && b.timecode) {
        // The next part must start within one frame of this part's start plus its frame count:
        // from 1000 with 250 frames, 1249 to 1251 pass.
        if (std::llabs(*b.timecode - (*a.timecode + *a.frames)) > 1)
            return {false, "the timecode of " + bn + " does not follow " + an + "'s: a new take"};
        evidence = true;
    }
    // The container's times if both carry one, else the times in the names.
    std::optional<double> sa, sb;
    // Both times must come from the same source, so a container time is never compared with a name
    // time.
    if (a.recorded && b.recorded) {
        sa = a.recorded, sb = b.recorded;
    } else if (na.nameTime && nb.nameTime) {
        sa = static_cast<double>(*na.nameTime), sb = static_cast<double>(*nb.nameTime);
    }
    // Some cameras stamp every chapter with the take's start: that is no gap.
    const bool takeStamp = named && sa && std::abs(*sb - *sa) < 1.0;
    if (sa && a.seconds && !takeStamp) {
        // A part at 100 seconds lasting 60 with the next at 161 gives a gap of 1, which is
        // accepted.
        const double gap = *sb - (*sa + *a.seconds);
        if (gap < EarliestNext || gap > LatestNext) {
            return {false, bn + " starts " + describeGap(gap) + (gap > 0 ? " after " : " before ") +
                               an + " ends: a new take"};
        }
        evidence = true;
    }
    // Compared only when both parts have a format text; a part that could not be read never splits
    // here.
    if (!a.format.empty() && !b.format.empty() && a.format != b.format)
        return {false, bn + " is not in the format of " + an + " (" + b.format + ", not " +
                           a.format + "): a new take"};
    if (a.transportStream && b.transportStream && a.endTimestamp && b.firstTimestamp) {
        double step = *b.firstTimestamp - *a.endTimestamp;
        // A step of less than minus half the 33-bit wrap (about 95443.7 seconds) crossed the wrap:
        // an end at 95443.0 and a start at 0.2 give -95442.8, which becomes about 0.92 and lies
        // within the slack.
        if (step < -TimestampWrap / 2) step += TimestampWrap;
        if (std::abs(step) > TimestampSlack)
            return {false,
                    "the timestamps of " + bn + " do not go on from " + an + "'s: a new take"};
        evidence = true;
    }
    // Chapters joined by name pass without evidence; numbered and timed proposals need at least
    // one fact that agrees.
    return {named || evidence, {}};
}

}  // namespace

// Matches the upper-cased stem in whole against the patterns in this order, and the first match
// decides. A name that matches none comes back with only its extension set.
CameraName cameraName(const std::string& path) {
    static const std::regex goproOld("GOPR(\\d{4})");
    static const std::regex goproOldChapter("GP(\\d{2})(\\d{4})");
    static const std::regex gopro("(G[HXS])(\\d{2})(\\d{4})");
    static const std::regex goproLoop("(G[HX])([A-Z]{2})(\\d{4})");
    static const std::regex dji("DJI_(\\d{4})");
    static const std::regex djiDated(
        "DJI_(\\d{4})(\\d{2})(\\d{2})(\\d{2})(\\d{2})(\\d{2})_(\\d{4})_(\\w+)");
    static const std::regex avchd("\\d{5}");
    static const std::regex timed(
        "(.*?)((?:19|20)\\d\\d)[-_]?(\\d\\d)[-_]?(\\d\\d)[-_ "
        "T]?(\\d\\d)[-_.]?(\\d\\d)[-_.]?(\\d\\d)(.*)");
    static const std::regex numbered("(.*?)(\\d{1,9})");

    const std::string folder = folderOf(path);
    const std::string file = fileNameOf(path);
    const auto dot = file.find_last_of('.');
    const std::string stem = upper(dot == std::string::npos ? file : file.substr(0, dot));
    CameraName n;
    n.ext = dot == std::string::npos ? std::string() : file.substr(dot);
    const std::string extUpper = upper(n.ext);
    std::smatch m;
    auto chapterName = [&](CameraName::Style style, const std::string& prefix,
                           const std::string& take, int chapter) {
        n.kind = CameraName::Kind::Chapter;
        n.style = style;
        n.prefix = prefix;
        n.take = take;
        n.number = std::stoi(take);
        n.chapter = chapter;
        // The take number is not part of the group; findTakes keys chapters by group and take
        // number together.
        n.group = folder + '\t' + prefix;
        return n;
    };
    if (std::regex_match(stem, m, goproOld))
        return chapterName(CameraName::Style::Old, "GOPR", m[1], 1);
    if (std::regex_match(stem, m, goproOldChapter))
        return chapterName(CameraName::Style::Old, "GOPR", m[2], std::stoi(m[1]) + 1);
    // Chapter 00 is not read as a chapter here.
    if (std::regex_match(stem, m, gopro) && std::stoi(m[2]) > 0)
        return chapterName(CameraName::Style::Digits, m[1], m[3], std::stoi(m[2]));
    if (std::regex_match(stem, m, goproLoop)) {
        const std::string letters = m[2];
        // AA gives chapter 1, AB gives 2 and BA gives 27.
        return chapterName(CameraName::Style::Letters, m[1], m[3],
                           (letters[0] - 'A') * 26 + (letters[1] - 'A') + 1);
    }
    auto numberedName = [&](const std::string& group, const std::string& number) {
        n.kind = CameraName::Kind::Numbered;
        n.group = folder + '\t' + group;
        n.number = std::stoi(number);
        // The digit count sets where the number wraps around in findTakes.
        n.digits = static_cast<int>(number.size());
        return n;
    };
    // The extension is part of the group, so numbered files of different types are never joined.
    if (std::regex_match(stem, m, dji)) return numberedName("DJI_" + extUpper, m[1]);
    if (std::regex_match(stem, m, djiDated)) {
        // A date that does not check out leaves nameTime unset, but the file still counts as
        // numbered.
        n.nameTime = secondsOfDate(std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]),
                                   std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[6]));
        return numberedName("DJI_" + std::string(m[8]) + extUpper, m[7]);
    }
    // PRIVATE/AVCHD/BDMV/STREAM/00000.MTS, or a card's BDMV/STREAM at its root.
    const std::string folderUpper = upper(folder);
    // Matches a folder that ends in BDMV/STREAM/ in any case.
    const bool streamFolder = folderUpper.size() >= 12 &&
                              folderUpper.compare(folderUpper.size() - 12, 12, "BDMV/STREAM/") == 0;
    if (streamFolder && isTransportStreamExt(extUpper) && std::regex_match(stem, avchd)) {
        // These parts are pieces of one byte stream, so findTakes marks their take as one to be
        // read as a byte stream.
        n.byteSplit = true;
        return numberedName("AVCHD", stem);
    }
    // Matches a prefix, a year from 19xx or 20xx, then month, day, hour, minute and second with
    // optional separators, and the rest. A date that does not check out falls through to the
    // numbered pattern.
    if (std::regex_match(stem, m, timed)) {
        if (const auto t = secondsOfDate(std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]),
                                         std::stoi(m[5]), std::stoi(m[6]), std::stoi(m[7]))) {
            // A front and a rear camera ("_F", "_R") are two groups; a running count is not.
            std::string rest = m[8];
            // Digits are removed from the rest, so a running count does not split a group but a
            // letter suffix does.
            rest.erase(std::remove_if(rest.begin(), rest.end(),
                                      [](char c) { return c >= '0' && c <= '9'; }),
                       rest.end());
            n.kind = CameraName::Kind::Timed;
            n.nameTime = t;
            n.group = folder + '\t' + std::string(m[1]) + '\t' + rest + extUpper;
            return n;
        }
    }
    // Only transport-stream files are grouped by a bare trailing number: "CLIP0012.MTS" gives the
    // group "CLIP.MTS", the number 12 and 4 digits.
    if (isTransportStreamExt(extUpper) && std::regex_match(stem, m, numbered))
        return numberedName(std::string(m[1]) + extUpper, m[2]);
    return n;
}

// The inverse of cameraName for each style: chapter 1 of an old name gives "GOPR" and the take,
// chapter 3 gives "GP02" and the take, and a digit-style chapter puts two digits between the
// prefix and the take.
std::string chapterFileName(const CameraName& name, int chapter) {
    switch (name.style) {
        case CameraName::Style::Old:
            return (chapter == 1 ? "GOPR" : "GP" + twoDigits(chapter - 1)) + name.take + name.ext;
        case CameraName::Style::Letters:
            return name.prefix + chapterLetters(chapter) + name.take + name.ext;
        case CameraName::Style::Digits:
            break;
    }
    return name.prefix + twoDigits(chapter) + name.take + name.ext;
}

// Sidecar extensions match in any case.
bool isCameraSidecar(const std::string& path) {
    const std::string file = fileNameOf(path);
    const auto dot = file.find_last_of('.');
    if (dot == std::string::npos) return false;
    const std::string ext = upper(file.substr(dot));
    return ext == ".LRV" || ext == ".THM" || ext == ".SRT";
}

std::string takeOrderName(const std::string& fileName) {
    // Every chapter name is G and seven more letters and digits: the other names of a big
    // folder skip the patterns.
    const auto dot = fileName.find_last_of('.');
    // Only an 8-character stem starting with G can be a chapter name, so other names skip the
    // regular expressions.
    if (dot != 8 || (fileName[0] != 'G' && fileName[0] != 'g')) return fileName;
    const CameraName n = cameraName(fileName);
    if (n.kind != CameraName::Kind::Chapter) return fileName;
    const std::string chapter =
        n.style == CameraName::Style::Letters ? chapterLetters(n.chapter) : twoDigits(n.chapter);
    // "GX020123.MP4" gives "GX0123-02.MP4", and old "GP010123" gives "GOPR0123-02" next to
    // "GOPR0123-01", so sorting by this name keeps each take's chapters together and in order.
    return n.prefix + n.take + '-' + chapter + n.ext;
}

// The take is named after the stem of its first part; a take without parts has an empty name.
std::string Take::name() const { return parts.empty() ? std::string() : stemOf(parts.front()); }

// Sidecars are dropped first, so every index below refers to the filtered parts.
TakePlan findTakes(const std::vector<PartFacts>& given) {
    std::vector<PartFacts> parts;
    for (const PartFacts& p : given)
        if (!isCameraSidecar(p.path)) parts.push_back(p);
    const size_t count = parts.size();
    std::vector<CameraName> names;
    for (const PartFacts& p : parts) names.push_back(cameraName(p.path));

    TakePlan plan;
    struct Chain {
        std::vector<size_t> members;
        std::string refusal;
    };
    std::vector<Chain> chains;
    // A part is placed once it belongs to a chain; each part ends up in exactly one.
    std::vector<bool> placed(count, false);
    // Proposed next part of each part, with whether the names alone make it one take.
    std::vector<std::optional<size_t>> next(count);
    std::vector<bool> named(count, false);

    // Chapters: the whole take by its number, refused when a chapter is missing.
    std::map<std::pair<std::string, int>, std::vector<size_t>> chapterTakes;
    for (size_t i = 0; i < count; ++i)
        if (names[i].kind == CameraName::Kind::Chapter)
            chapterTakes[{names[i].group, names[i].number}].push_back(i);
    // Walks a take's chapters in order, expecting 1, 2, 3 and so on. A chapter equal to the one
    // before is a duplicate; any other mismatch names the missing one: chapters 1, 2 and 4 lack
    // 03, and a take starting at 2 lacks 01. A refused take becomes one chain as a whole and is
    // never judged.
    for (auto& [key, members] : chapterTakes) {
        std::stable_sort(members.begin(), members.end(),
                         [&](size_t a, size_t b) { return names[a].chapter < names[b].chapter; });
        int expected = 1;
        std::string refusal;
        for (const size_t i : members) {
            if (names[i].chapter == expected - 1) {
                refusal = "Take " + names[i].take + " has chapter " + twoDigits(names[i].chapter) +
                          " twice (" + fileNameOf(parts[i].path) + ")";
                break;
            }
            if (names[i].chapter != expected) {
                refusal = "Take " + names[i].take + " lacks chapter " + twoDigits(expected) + " (" +
                          chapterFileName(names[i], expected) + ")";
                break;
            }
            ++expected;
        }
        if (!refusal.empty()) {
            for (const size_t i : members) placed[i] = true;
            chains.push_back({members, refusal});
            continue;
        }
        // Consecutive chapters are linked and marked as joined by name.
        for (size_t k = 0; k + 1 < members.size(); ++k) {
            next[members[k]] = members[k + 1];
            named[members[k]] = true;
        }
    }
    // Numbers: the next number in the group (9999 goes on with 0001, or 0000).
    std::map<std::pair<std::string, int>, size_t> byNumber;
    for (size_t i = 0; i < count; ++i)
        if (names[i].kind == CameraName::Kind::Numbered)
            byNumber.emplace(std::pair(names[i].group, names[i].number), i);
    for (size_t i = 0; i < count; ++i) {
        const CameraName& n = names[i];
        if (n.kind != CameraName::Kind::Numbered) continue;
        // The highest number the digits hold: 4 digits give 9999.
        const int last = static_cast<int>(std::pow(10, n.digits)) - 1;
        // Tries the next number first; only the highest number also tries 0 and then 1. So 9999
        // looks for 10000, then 0000, then 0001.
        for (const int following : {n.number + 1, 0, 1}) {
            if (following != n.number + 1 && n.number != last) continue;
            if (const auto it = byNumber.find({n.group, following}); it != byNumber.end()) {
                next[i] = it->second;
                break;
            }
        }
    }
    // Times in the names: the next time in the group.
    std::map<std::string, std::vector<size_t>> timedGroups;
    for (size_t i = 0; i < count; ++i)
        if (names[i].kind == CameraName::Kind::Timed) timedGroups[names[i].group].push_back(i);
    // Each timed part proposes the part with the next time in its group.
    for (auto& [group, members] : timedGroups) {
        std::stable_sort(members.begin(), members.end(), [&](size_t a, size_t b) {
            return *names[a].nameTime < *names[b].nameTime;
        });
        for (size_t k = 0; k + 1 < members.size(); ++k) next[members[k]] = members[k + 1];
    }

    // The facts decide each proposal.
    std::vector<std::optional<size_t>> joined(count), previous(count);
    for (size_t i = 0; i < count; ++i) {
        // Parts of refused chapter takes are skipped. Every contradiction becomes a note, even on
        // a proposal that was not made into a link.
        if (!next[i] || placed[i]) continue;
        const size_t j = *next[i];
        const Link link = judge(parts[i], names[i], parts[j], names[j], named[i]);
        if (!link.contradiction.empty()) plan.notes.push_back(link.contradiction);
        // A part can follow only one part: when two proposals point to the same part, the lower
        // index wins.
        if (link.accepted && !previous[j]) {
            joined[i] = j;
            previous[j] = i;
        }
    }
    // Chains start at each part no accepted link points to, and follow the accepted links to the
    // end.
    for (size_t i = 0; i < count; ++i) {
        if (placed[i] || previous[i]) continue;
        Chain chain;
        for (std::optional<size_t> at = i; at && !placed[*at]; at = joined[*at]) {
            placed[*at] = true;
            chain.members.push_back(*at);
        }
        chains.push_back(chain);
    }
    // What is left is a ring of parts each going on from the one before: start anywhere.
    for (size_t i = 0; i < count; ++i) {
        // The walk stops when it comes back to a placed part, so each ring is cut at its lowest
        // index.
        if (placed[i]) continue;
        Chain chain;
        for (std::optional<size_t> at = i; at && !placed[*at]; at = joined[*at]) {
            placed[*at] = true;
            chain.members.push_back(*at);
        }
        chains.push_back(chain);
    }

    // Chains keep the order of the parts given; when every chain's first part has a recording time
    // they are sorted by it, stably, so equal times keep that order.
    std::stable_sort(chains.begin(), chains.end(), [](const Chain& a, const Chain& b) {
        return a.members.front() < b.members.front();
    });
    const bool allTimed = std::all_of(chains.begin(), chains.end(), [&](const Chain& c) {
        return parts[c.members.front()].recorded.has_value();
    });
    if (allTimed) {
        std::stable_sort(chains.begin(), chains.end(), [&](const Chain& a, const Chain& b) {
            return *parts[a.members.front()].recorded < *parts[b.members.front()].recorded;
        });
    }
    for (const Chain& chain : chains) {
        Take take;
        take.refusal = chain.refusal;
        bool allTransport = true, cutAnywhere = false;
        for (size_t k = 0; k < chain.members.size(); ++k) {
            const size_t i = chain.members[k];
            take.parts.push_back(parts[i].path);
            allTransport &= parts[i].transportStream;
            // A take counts as cut from one byte stream when any part after the first is named as
            // such a piece or does not start on a key frame; a chain of one part never does.
            if (k > 0) cutAnywhere |= names[i].byteSplit || !parts[i].startsOnKeyFrame;
        }
        // Only whole takes of transport-stream parts are read as one byte stream.
        take.byteStream = chain.refusal.empty() && allTransport && cutAnywhere;
        plan.takes.push_back(std::move(take));
    }
    return plan;
}

std::string byteStreamName(const std::vector<std::string>& parts) {
    std::string name = "concat:";
    for (size_t i = 0; i < parts.size(); ++i) {
        // A path containing '|' cannot be put in the name, since '|' separates the parts; the
        // empty result says so.
        if (parts[i].find('|') != std::string::npos) return {};
        // Two parts give "concat:a.MTS|b.MTS".
        name += (i ? "|" : "") + parts[i];
    }
    return name;
}

std::vector<std::string> byteStreamParts(const std::string& name) {
    static const std::string scheme = "concat:";
    // A name without the "concat:" scheme comes back as its only part.
    if (name.compare(0, scheme.size(), scheme) != 0) return {name};
    std::vector<std::string> parts;
    size_t from = scheme.size();
    // Each '|' ends a part, and the text after the last one is the final part, so byteStreamName's
    // output splits back into the paths it joined.
    for (size_t bar; (bar = name.find('|', from)) != std::string::npos; from = bar + 1)
        parts.push_back(name.substr(from, bar - from));
    parts.push_back(name.substr(from));
    return parts;
}
