/*
 * Turns the argument list into an Options value, checking each option's form and range and
 * throwing TranscodeError with the text to show on the first bad one. parseOptions walks the
 * arguments once. Pieces that do not start with '-', or that come after "--", become inputs, and
 * flags set booleans. Each valued option takes the next non-empty piece, which the helpers here
 * parse: intValue for bounded whole numbers, fpsValue and ratioValue for rates and aspects, and
 * the sub-option appliers for the lists of -lavcopts, -lameopts and -vf. A later option overwrites
 * an earlier one; after the loop, "copy" codec names switch on stream copy and the checks that
 * span several options run.
 */
#include "options.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>

#include "transcode_error.h"

namespace {

// Leaves `out` untouched when the text is not a whole number, so callers keep their prior value,
// here always 0. It accepts every form parseWholeNumber does, hexadecimal and surrounding blanks
// included.
bool parseInt(const std::string& s, long& out) {
    const std::optional<long> v = parseWholeNumber(s);
    if (v) out = *v;
    return v.has_value();
}

// Both bounds are inclusive, and an unparsable text and one out of range give the same message:
// intValue("-channels", "9", 1, 8) throws bad value "9" for -channels.
long intValue(const std::string& option, const std::string& value, long min, long max) {
    long v = 0;
    if (!parseInt(value, v) || v < min || v > max)
        throw TranscodeError("bad value \"" + value + "\" for " + option);
    return v;
}

// "30", "29.97" or "30000/1001"; decimals snap to the NTSC rates people mean by them.
std::pair<int, int> fpsValue(const std::string& value) {
    const auto bad = [&] { return TranscodeError("bad value \"" + value + "\" for -ofps"); };
    // Three forms are tried in turn: a fraction with '/', then a whole number, then a decimal.
    const auto slash = value.find('/');
    if (slash != std::string::npos) {
        long num = 0;
        long den = 0;
        // Each part must be 1..1000000 and the truncated quotient at most 1000, so 30000/1001
        // passes while 1001/1 fails.
        if (!parseInt(value.substr(0, slash), num) || !parseInt(value.substr(slash + 1), den) ||
            num <= 0 || den <= 0 || num > 1000000 || den > 1000000 || num / den > 1000)
            throw bad();
        return {static_cast<int>(num), static_cast<int>(den)};
    }
    long whole = 0;
    if (parseInt(value, whole)) {
        if (whole <= 0 || whole > 1000) throw bad();
        return {static_cast<int>(whole), 1};
    }
    char* end = nullptr;
    const double d = std::strtod(value.c_str(), &end);
    // strtod must consume the whole text. Empty text is tested on its own because strtod then
    // stops at once with `end` already on the terminator, which would pass the `*end` test.
    if (value.empty() || *end != '\0' || !std::isfinite(d) || d <= 0 || d > 1000) throw bad();
    // A decimal within 0.006 of 23.976, 29.97 or 59.94 becomes the exact fraction: "29.97" lies
    // about 0.00003 from 30000/1001 and gives {30000, 1001}.
    for (const int base : {24, 30, 60}) {
        const double ntsc = base * 1000.0 / 1001.0;
        if (std::fabs(d - ntsc) < 0.006) return {base * 1000, 1001};
    }
    // Otherwise a decimal with no fraction, such as "25.0", gives {25, 1}, and any other keeps
    // three places: "12.3456" gives {12346, 1000}.
    if (std::fabs(d - std::round(d)) < 1e-9) return {static_cast<int>(std::lround(d)), 1};
    return {static_cast<int>(std::lround(d * 1000)), 1000};
}

// Accepts W:H or W/H with parts 1..100000, a whole number 1..9 read as N:1, or a decimal strictly
// between 0.1 and 10 kept to four places, so "1.7778" gives {17778, 10000}. A whole number out of
// 1..9 throws rather than falling through to the decimal form.
std::pair<int, int> ratioValue(const std::string& option, const std::string& value) {
    const auto bad = [&] { return TranscodeError("bad value \"" + value + "\" for " + option); };
    const auto sep = value.find_first_of(":/");
    if (sep == std::string::npos) {
        long whole = 0;
        if (parseInt(value, whole)) {
            if (whole < 1 || whole > 9) throw bad();
            return {static_cast<int>(whole), 1};
        }
        char* end = nullptr;
        const double d = std::strtod(value.c_str(), &end);
        // The range test is written negated, so a NaN fails it too.
        if (value.empty() || *end != '\0' || !(d > 0.1 && d < 10)) throw bad();
        return {static_cast<int>(std::lround(d * 10000)), 10000};
    }
    long w = 0;
    long h = 0;
    if (!parseInt(value.substr(0, sep), w) || !parseInt(value.substr(sep + 1), h) || w <= 0 ||
        h <= 0 || w > 100000 || h > 100000)
        throw bad();
    return {static_cast<int>(w), static_cast<int>(h)};
}

// MEncoder takes a bitrate above 16000 as bit/s, otherwise kbit/s.
long bitrateValue(const std::string& option, const std::string& value) {
    const long v = intValue(option, value, 1, 100000000);
    // So "800" means 800000 bit/s and "64000" stays 64000 bit/s; 16000 itself is still read as
    // kbit/s and gives 16000000.
    return v > 16000 ? v : v * 1000;
}

// "a=1:b:c=x" into ordered key/value pairs.
std::vector<std::pair<std::string, std::string>> splitSubOptions(const std::string& s) {
    std::vector<std::pair<std::string, std::string>> out;
    size_t start = 0;
    // The `<=` lets the piece after the last colon be read even when it is empty. Empty pieces are
    // skipped below, so "a::b" yields a and b, and "" yields nothing.
    while (start <= s.size()) {
        size_t end = s.find(':', start);
        if (end == std::string::npos) end = s.size();
        std::string piece = s.substr(start, end - start);
        // "aspect=16:9" carries a colon inside its value.
        if (piece.rfind("aspect=", 0) == 0 && piece.find_first_of("/.", 7) == std::string::npos &&
            end < s.size()) {
            const size_t next = s.find(':', end + 1);
            const size_t stop = next == std::string::npos ? s.size() : next;
            const std::string tail = s.substr(end + 1, stop - end - 1);
            long dummy = 0;
            if (parseInt(tail, dummy)) {
                piece += ":" + tail;
                end = stop;
            }
        }
        if (!piece.empty()) {
            // A key without '=' gets an empty value, which flag keys such as autoaspect and abr
            // rely on. Only the first '=' splits, so any later one stays in the value.
            const auto eq = piece.find('=');
            if (eq == std::string::npos)
                out.emplace_back(piece, std::string());
            else
                out.emplace_back(piece.substr(0, eq), piece.substr(eq + 1));
        }
        start = end + 1;
    }
    return out;
}

// Each sub-option overwrites the field it names, so order inside the list matters. autoaspect
// clears an aspect given before it, and an aspect= after it sets one again.
void applyLavcopts(Options& o, const std::string& value) {
    for (const auto& [key, v] : splitSubOptions(value)) {
        const std::string what = "-lavcopts " + key;
        if (key == "vcodec") {
            if (v.empty()) throw TranscodeError("missing codec name for -lavcopts vcodec");
            o.videoCodec = v;
        } else if (key == "acodec") {
            if (v.empty()) throw TranscodeError("missing codec name for -lavcopts acodec");
            o.audioCodec = v;
        } else if (key == "vbitrate") {
            o.videoBitrate = bitrateValue(what, v);
        } else if (key == "abitrate") {
            o.audioBitrate = bitrateValue(what, v);
        } else if (key == "mbd") {
            o.mbd = static_cast<int>(intValue(what, v, 0, 2));
        } else if (key == "autoaspect") {
            o.autoAspect = true;
            o.aspect.reset();
        } else if (key == "aspect") {
            o.aspect = ratioValue(what, v);
        } else if (key == "vqscale") {
            o.videoQscale = static_cast<int>(intValue(what, v, 1, 31));
        } else if (key == "keyint") {
            o.keyint = static_cast<int>(intValue(what, v, 1, 10000));
        } else if (key == "vprofile" || key == "vpix_fmt") {
            if (v.empty()) throw TranscodeError("missing value for " + what);
            (key == "vprofile" ? o.videoProfile : o.pixelFormat) = v;
        } else if (key == "vfield_order") {
            if (v != "tt" && v != "bb" && v != "tb" && v != "bt")
                throw TranscodeError("bad value \"" + v + "\" for " + what + " (tt, bb, tb or bt)");
            o.fieldOrder = v;
        } else if (key == "vlevel") {
            // The level is range-checked as a number and stored as decimal text, so "vlevel=0x28"
            // is stored as "40".
            o.videoLevel = std::to_string(intValue(what, v, 9, 255));
        } else {
            throw TranscodeError("unknown -lavcopts option " + key);
        }
    }
}

void applyLameopts(Options& o, const std::string& value) {
    for (const auto& [key, v] : splitSubOptions(value)) {
        const std::string what = "-lameopts " + key;
        if (key == "vbr") {
            // MEncoder's numbering: 0 cbr, 3 abr, the others variable.
            const long mode = intValue(what, v, 0, 4);
            o.mp3Mode = mode == 0 ? Mp3Mode::Cbr : mode == 3 ? Mp3Mode::Abr : Mp3Mode::Vbr;
        } else if (key == "abr") {
            o.mp3Mode = Mp3Mode::Abr;
        } else if (key == "cbr") {
            o.mp3Mode = Mp3Mode::Cbr;
        } else if (key == "q") {
            o.mp3Quality = static_cast<int>(intValue(what, v, 0, 9));
        } else if (key == "br") {
            o.mp3Bitrate = static_cast<int>(intValue(what, v, 8, 320));
        } else {
            throw TranscodeError("unknown -lameopts option " + key);
        }
    }
}

// The chain is split on commas into filter=args pairs. Unlike sub-options, empty pieces are kept,
// so a stray comma yields an empty filter name, which is rejected as unsupported.
void applyVf(Options& o, const std::string& value) {
    for (const auto& [filter, args] : [&] {
             std::vector<std::pair<std::string, std::string>> chain;
             size_t start = 0;
             while (start <= value.size()) {
                 size_t end = value.find(',', start);
                 if (end == std::string::npos) end = value.size();
                 const std::string f = value.substr(start, end - start);
                 const auto eq = f.find('=');
                 chain.emplace_back(f.substr(0, eq),
                                    eq == std::string::npos ? std::string() : f.substr(eq + 1));
                 start = end + 1;
             }
             return chain;
         }()) {
        if (filter == "harddup") continue;  // frames are always written, duplicates included
        if (filter != "scale") throw TranscodeError("unsupported -vf filter \"" + filter + "\"");
        const auto colon = args.find(':');
        long w = 0;
        long h = 0;
        // Each side must lie in -1..8192 and be at least 16 when positive, and the two sides may
        // not both be 0 or below. So "scale=720:-1" passes, while "scale=0:0" and "scale=8:480"
        // fail.
        if (colon == std::string::npos || !parseInt(args.substr(0, colon), w) ||
            !parseInt(args.substr(colon + 1), h) || w < -1 || h < -1 || w > 8192 || h > 8192 ||
            (w <= 0 && h <= 0) || (w > 0 && w < 16) || (h > 0 && h < 16))
            throw TranscodeError("bad value \"scale=" + args + "\" for -vf (expected scale=W:H)");
        // With several scale filters, the last one's size is kept.
        o.size = {static_cast<int>(w), static_cast<int>(h)};
    }
}

}  // namespace

// Returns a raw string literal, so its backslashes print exactly as written.
const char* usageText() {
    return R"(Usage: asapi.dll INPUT... -o OUTPUT [options]
Writes the inputs one after another into OUTPUT; the container follows OUTPUT's extension.

MEncoder options:
  -ovc lavc                     encode video (-lavcopts vcodec=, vbitrate=, vqscale=, mbd=,
                                keyint=, aspect=W:H or autoaspect)
  -oac mp3lame|lavc|pcm         encode audio (-lameopts vbr=, q=, abr, cbr, br=;
                                -lavcopts acodec=, abitrate=)
  -ofps RATE  -vf scale=W:H  -channels N  -srate HZ
  --                            everything after it is an input

Own options:
  -packetlog FILE               with stream copy: log every packet read from the inputs,
                                with a digest of its content and whether it was written
  -parts FILE                   each input's chapter title and the file it stands for, one
                                "title<TAB>path" a line (\\ \t \n \r escaped); chapters,
                                recording time and languages come from those files
  -nochapters                   no chapters (else one per input, where the container holds
                                them, with the inputs' own chapters moved along)
  -rotate DEG                   the picture is stored turned so that players, asked to turn
                                it DEG degrees clockwise, show it upright
  -indexroom BYTES              MP4/MOV: room for the index before the media data (default:
                                estimated from the inputs); 0 moves the index there at the end
  -noclobber                    never replace a file at OUTPUT: when one appeared while
                                joining, the finished file stays under its temporary name,
                                "Kept: PATH" and an "Error:" line are printed and the exit
                                status is 3
  -nosync                       do not write the finished file through to the disk before it
                                takes OUTPUT's name; the caller must do that before relying
                                on it

The output is written to a hidden temporary file beside OUTPUT and takes OUTPUT's name only
when it is complete. Exit status: 0 done, 1 error, 2 stopped by a signal (nothing written),
3 kept under the temporary name (-noclobber).
)";
}

std::optional<long> parseWholeNumber(const std::string& text) {
    const char* blanks = " \t\n\v\f\r";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return std::nullopt;
    // Only the outer blanks are trimmed; a blank between the sign and the digits stays and makes
    // from_chars fail.
    std::string t = text.substr(first, text.find_last_not_of(blanks) - first + 1);
    bool negative = false;
    // At most one sign is taken. from_chars into an unsigned value reads no sign of its own, so
    // "--5" and "-+5" fail.
    if (t[0] == '-' || t[0] == '+') {
        negative = t[0] == '-';
        t.erase(0, 1);
    }
    int base = 10;
    if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        t.erase(0, 2);
    } else if (!t.empty() && t[0] == '$') {
        base = 16;
        t.erase(0, 1);
    }
    // A bare sign or prefix such as "-", "0x" or "$" is empty by now and gives nothing.
    if (t.empty()) return std::nullopt;
    unsigned long long magnitude = 0;
    const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), magnitude, base);
    if (ec != std::errc() || ptr != t.data() + t.size()) return std::nullopt;
    if (base == 16) {
        // Hexadecimal covers the full 32 bits, as the window's conversion does.
        if (magnitude > 0xFFFFFFFFull) return std::nullopt;
        // The 32 bits are read as two's complement before the sign applies: "0xFFFFFFFF" gives -1
        // and "-0xFFFFFFFF" gives 1.
        const auto bits = static_cast<int32_t>(static_cast<uint32_t>(magnitude));
        return negative ? -static_cast<long>(bits) : static_cast<long>(bits);
    }
    // Decimal magnitudes up to 2^31 pass so that "-2147483648" fits; a positive 2147483648 is then
    // turned away by the INT32_MAX test. Larger numbers already fail in from_chars as out of
    // range.
    if (magnitude > 0x80000000ull) return std::nullopt;
    const long value = negative ? -static_cast<long>(magnitude) : static_cast<long>(magnitude);
    if (value > INT32_MAX) return std::nullopt;
    return value;
}

Options parseOptions(const std::vector<std::string>& args) {
    Options o;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The application's option string leaves empty pieces where a value is not used.
        if (a.empty()) continue;
        // A lone "-" counts as an input, as does every piece after "--", even one that starts with
        // '-'.
        if (optionsEnded || a[0] != '-' || a == "-") {
            o.inputs.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        if (a == "-noclobber") {
            o.noClobber = true;
            continue;
        }
        if (a == "-nochapters") {
            o.noChapters = true;
            continue;
        }
        if (a == "-nosync") {
            o.noSync = true;
            continue;
        }
        // Only valued options are listed, since the flag options returned above. An unknown name
        // is therefore rejected before any value is consumed.
        static const std::map<std::string, bool> known = {
            {"-o", true},        {"-oac", true},       {"-ovc", true},   {"-lavcopts", true},
            {"-lameopts", true}, {"-ofps", true},      {"-vf", true},    {"-channels", true},
            {"-srate", true},    {"-packetlog", true}, {"-parts", true}, {"-indexroom", true},
            {"-rotate", true}};
        if (!known.contains(a)) throw TranscodeError("unknown option " + a);
        // Values may follow after empty pieces too.
        size_t j = i + 1;
        while (j < args.size() && args[j].empty()) ++j;
        if (j >= args.size()) throw TranscodeError("missing value for " + a);
        const std::string& v = args[j];
        // Moving i onto the value keeps it from being read again as an input or option, so a value
        // that starts with '-' is still taken as the value.
        i = j;
        if (a == "-o") {
            o.output = v;
        } else if (a == "-ovc") {
            if (v != "lavc" && v != "copy")
                throw TranscodeError("unsupported value \"" + v + "\" for -ovc");
            o.videoRequested = true;
            o.videoCopy = v == "copy";
        } else if (a == "-oac") {
            o.audioRequested = true;
            o.audioCopy = v == "copy";
            if (v == "mp3lame" || v == "copy")
                o.audioEncoder = AudioEncoder::Mp3Lame;
            else if (v == "lavc")
                o.audioEncoder = AudioEncoder::Lavc;
            else if (v == "pcm")
                o.audioEncoder = AudioEncoder::Pcm;
            else
                throw TranscodeError("unsupported value \"" + v + "\" for -oac");
        } else if (a == "-lavcopts") {
            applyLavcopts(o, v);
        } else if (a == "-lameopts") {
            applyLameopts(o, v);
        } else if (a == "-ofps") {
            o.fps = fpsValue(v);
        } else if (a == "-vf") {
            applyVf(o, v);
        } else if (a == "-channels") {
            o.channels = static_cast<int>(intValue(a, v, 1, 8));
        } else if (a == "-srate") {
            o.sampleRate = static_cast<int>(intValue(a, v, 8000, 192000));
        } else if (a == "-packetlog") {
            o.packetLog = v;
        } else if (a == "-parts") {
            o.partList = v;
        } else if (a == "-indexroom") {
            // The limit is 1L << 30 bytes, 1 GiB; 0 is allowed and means the index is moved to the
            // front at the end.
            o.indexRoom = intValue(a, v, 0, 1L << 30);
        } else if (a == "-rotate") {
            o.rotation = static_cast<int>(intValue(a, v, 0, 270));
            // The range 0..270 together with the multiple-of-90 test leaves exactly 0, 90, 180 and
            // 270; "-90" already fails the range.
            if (o.rotation % 90 != 0)
                throw TranscodeError("bad value \"" + v + "\" for -rotate (0, 90, 180 or 270)");
        }
    }
    // A profile's codec lists name copying as a codec value.
    if (o.videoCodec == "copy") o.videoCopy = true;
    // acodec=copy counts only with -oac lavc, while vcodec=copy counts whatever -ovc said. Setting
    // these after the loop makes the order of -oac, -ovc and -lavcopts irrelevant.
    if (o.audioEncoder == AudioEncoder::Lavc && o.audioCodec == "copy") o.audioCopy = true;
    if (o.output.empty()) throw TranscodeError("no output file given (-o FILE)");
    if (o.inputs.empty()) throw TranscodeError("no input files given");
    // The packet log needs at least one copied stream. It is compared with the output as text
    // only, so two spellings of one path are not matched.
    if (!o.packetLog.empty() && !o.videoCopy && !o.audioCopy)
        throw TranscodeError("-packetlog needs stream copy (-ovc copy / -oac copy)");
    if (!o.packetLog.empty() && o.packetLog == o.output)
        throw TranscodeError("-packetlog names the output file");
    return o;
}
