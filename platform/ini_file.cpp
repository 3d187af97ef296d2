/*
 * Reads and edits INI text files in place. IniFile reopens and parses the file on every call,
 * matching section and key names without regard to case. It uses only the first section and the
 * first key of a name. IniValues reads a file once into case-folded hashes that follow the same
 * first-wins rule. A write keeps each line's own ending, changes or inserts one entry, and saves
 * the whole text through QSaveFile, so the other lines stay byte for byte.
 */
#include "platform/ini_file.h"

#include <QFile>
#include <QSaveFile>
#include <optional>

#include "platform/app_error.h"

namespace {

// Keeping each line's ending lets a write reproduce untouched lines exactly.
struct Line {
    QString text;    // without its line ending
    QString ending;  // "\r\n", "\n", "\r" or empty for a last line without one
};

// An unreadable or missing file gives nullopt, which readers turn into their fallback. An empty
// file gives no lines. For example, "a\r\nb\rc" gives a with "\r\n", b with "\r", and c with no
// ending.
std::optional<QList<Line>> readLines(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QString all = QString::fromUtf8(file.readAll());
    QList<Line> lines;
    qsizetype start = 0;
    const qsizetype n = all.size();
    while (start < n) {
        qsizetype i = start;
        while (i < n && all[i] != QLatin1Char('\n') && all[i] != QLatin1Char('\r')) ++i;
        Line line{all.mid(start, i - start), QString()};
        if (i < n) {
            // "\r\n" counts as one ending, and a lone "\r" or "\n" each end a line.
            if (all[i] == QLatin1Char('\r') && i + 1 < n && all[i + 1] == QLatin1Char('\n')) {
                line.ending = QStringLiteral("\r\n");
                i += 2;
            } else {
                line.ending = all.mid(i, 1);
                i += 1;
            }
        }
        lines.append(line);
        start = i;
    }
    return lines;
}

// The section name when the line is a section header.
std::optional<QString> sectionOf(const QString& line) {
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('['))) return std::nullopt;
    const qsizetype close = t.indexOf(QLatin1Char(']'));
    // Text after "]" is ignored, and a header without "]" takes the rest of the line. For example,
    // "[ Video ] x" gives "Video".
    return (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
}

// The key of an entry line; nullopt for comments, blank lines and lines without "=".
std::optional<QString> keyOf(const QString& line) {
    const QString t = line.trimmed();
    // Only lines starting with ";" count as comments.
    if (t.isEmpty() || t.startsWith(QLatin1Char(';'))) return std::nullopt;
    const qsizetype eq = t.indexOf(QLatin1Char('='));
    if (eq < 0) return std::nullopt;
    return t.left(eq).trimmed();
}

QString valueOf(const QString& line) {
    // The value starts after the first "=". Matching surrounding quotes are stripped, so 'abc'
    // gives abc, while "abc' is kept as written. The result is cut to MaxValueLength characters.
    QString v = line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed();
    if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\'')) &&
        v.back() == v.front()) {
        v = v.mid(1, v.size() - 2);
    }
    return v.left(IniFile::MaxValueLength);
}

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

struct Found {
    qsizetype sectionLine = -1;    // header line of the section
    qsizetype keyLine = -1;        // entry line of the key
    // It starts at the header, so a key added to an empty section goes right after it. Blank lines
    // at a section's end stay after any inserted entry.
    qsizetype lastEntryLine = -1;  // last non-blank line of the section
};

Found find(const QList<Line>& lines, const QString& section, const QString& key) {
    Found f;
    bool inSection = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (const auto s = sectionOf(lines[i].text)) {
            // The search stops at the next header, so a later section of the same name is never
            // seen.
            if (inSection) break;
            if (sameName(*s, section)) {
                inSection = true;
                f.sectionLine = i;
                f.lastEntryLine = i;
            }
            continue;
        }
        if (!inSection) continue;
        if (!lines[i].text.trimmed().isEmpty()) f.lastEntryLine = i;
        if (f.keyLine < 0) {
            // Only the first matching key is kept, so a repeated key's later lines are ignored.
            if (const auto k = keyOf(lines[i].text); k && sameName(*k, key)) f.keyLine = i;
        }
    }
    return f;
}

}  // namespace

IniFile::IniFile(QString fileName) : fileName_(std::move(fileName)) {}

QString IniFile::readString(const QString& section, const QString& key,
                            const QString& fallback) const {
    const auto lines = readLines(fileName_);
    if (!lines) return fallback;
    const Found f = find(*lines, section, key);
    if (f.keyLine < 0) return fallback;
    return valueOf((*lines)[f.keyLine].text);
}

IniValues IniValues::read(const QString& fileName) {
    IniValues v;
    const auto lines = readLines(fileName);
    if (!lines) return v;
    QHash<QString, QString>* current = nullptr;
    for (const Line& line : *lines) {
        if (const auto s = sectionOf(line.text)) {
            // Case-folded names give the same case-insensitive match as sameName.
            const QString name = s->toCaseFolded();
            // A later section of the same name is not read, as IniFile does not read it.
            current = v.sections_.contains(name) ? nullptr : &v.sections_[name];
            continue;
        }
        if (!current) continue;
        if (const auto k = keyOf(line.text)) {
            const QString key = k->toCaseFolded();
            // The first occurrence wins here too, so IniValues and IniFile agree on repeated keys.
            if (!current->contains(key)) current->insert(key, valueOf(line.text));
        }
    }
    return v;
}

QString IniValues::readString(const QString& section, const QString& key,
                              const QString& fallback) const {
    const auto s = sections_.constFind(section.toCaseFolded());
    if (s == sections_.cend()) return fallback;
    const auto k = s->constFind(key.toCaseFolded());
    return k == s->cend() ? fallback : *k;
}

int IniValues::readInteger(const QString& section, const QString& key, int fallback) const {
    int value = 0;
    // A missing key reads as an empty string, which fails to parse and yields the fallback.
    return IniFile::parseInteger(readString(section, key, QString()), value) ? value : fallback;
}

bool IniValues::readBool(const QString& section, const QString& key, bool fallback) const {
    // Any nonzero integer is true. A non-numeric value such as "yes" gives the fallback.
    return readInteger(section, key, fallback ? 1 : 0) != 0;
}

bool IniValues::sectionExists(const QString& section) const {
    return sections_.contains(section.toCaseFolded());
}

bool IniValues::valueExists(const QString& section, const QString& key) const {
    const auto s = sections_.constFind(section.toCaseFolded());
    return s != sections_.cend() && s->contains(key.toCaseFolded());
}

bool IniFile::parseInteger(const QString& text, int& value) {
    QString t = text.trimmed();
    bool negative = false;
    // One leading sign is allowed, before any hexadecimal prefix. For example, "-0x10" gives -16.
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        negative = t.front() == QLatin1Char('-');
        t = t.mid(1);
    }
    int base = 10;
    // Both "0x1F" and "$1F" read as hexadecimal 31.
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t = t.mid(2);
    } else if (t.startsWith(QLatin1Char('$'))) {
        base = 16;
        t = t.mid(1);
    }
    // A bare sign or prefix, such as "-" or "0x", is rejected.
    if (t.isEmpty()) return false;
    for (const QChar c : t) {
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const bool hex = (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                         (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        // Every character is checked first, so "12 3", "1.5" or a second sign fails outright.
        if (!digit && !(base == 16 && hex)) return false;
    }
    bool ok = false;
    const qulonglong magnitude = t.toULongLong(&ok, base);
    if (!ok) return false;
    if (base == 16) {
        // Hexadecimal covers the full 32 bits, as the Windows conversion does.
        if (magnitude > 0xFFFFFFFFull) return false;
        // The 32 bits are taken as signed. For example, "0xFFFFFFFF" gives -1 and "0x80000000"
        // gives INT32_MIN.
        const auto bits = static_cast<qint32>(static_cast<quint32>(magnitude));
        value = negative ? -bits : bits;
        return true;
    }
    const qint64 signedValue =
        negative ? -static_cast<qint64>(magnitude) : static_cast<qint64>(magnitude);
    // Magnitudes above 2^31 are rejected before the signed checks. For example, "-2147483648" is
    // accepted while "2147483648" exceeds INT32_MAX and fails.
    if (magnitude > 0x80000000ull || signedValue < INT32_MIN || signedValue > INT32_MAX)
        return false;
    value = static_cast<int>(signedValue);
    return true;
}

int IniFile::readInteger(const QString& section, const QString& key, int fallback) const {
    int value = 0;
    return parseInteger(readString(section, key, QString()), value) ? value : fallback;
}

bool IniFile::readBool(const QString& section, const QString& key, bool fallback) const {
    return readInteger(section, key, fallback ? 1 : 0) != 0;
}

bool IniFile::sectionExists(const QString& section) const {
    const auto lines = readLines(fileName_);
    // An empty key just locates the section header.
    return lines && find(*lines, section, QString()).sectionLine >= 0;
}

bool IniFile::valueExists(const QString& section, const QString& key) const {
    const auto lines = readLines(fileName_);
    return lines && find(*lines, section, key).keyLine >= 0;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value) {
    QList<Line> lines = readLines(fileName_).value_or(QList<Line>());
    // A value is one line: a line break in it would corrupt the file.
    QString oneLine = value;
    oneLine.replace(QLatin1Char('\r'), QLatin1Char(' '))
        .replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString entry = key + QLatin1Char('=') + oneLine;

    // New lines use the first line ending the file already has, or "\n" for a new file or one with
    // no line break.
    QString eol = QStringLiteral("\n");
    for (const Line& l : lines) {
        if (!l.ending.isEmpty()) {
            eol = l.ending;
            break;
        }
    }
    // A last line without an ending gets one, so an appended line does not join it.
    if (!lines.isEmpty() && lines.back().ending.isEmpty()) lines.back().ending = eol;

    const Found f = find(lines, section, key);
    // Three cases: an existing key is replaced in place. A section without the key gets the entry
    // after its last non-blank line. Otherwise a new section is appended at the end.
    if (f.keyLine >= 0) {
        lines[f.keyLine].text = entry;
    } else if (f.sectionLine >= 0) {
        lines.insert(f.lastEntryLine + 1, Line{entry, eol});
    } else {
        lines.append(Line{QLatin1Char('[') + section + QLatin1Char(']'), eol});
        lines.append(Line{entry, eol});
    }

    QString text;
    for (const Line& l : lines) text += l.text + l.ending;

    // Written to a temporary file and renamed, so a failed write never leaves half a file.
    QSaveFile file(fileName_);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        // QSaveFile discards its temporary file when the commit fails, so the old file stays as it
        // was.
        throw AppError(QStringLiteral("Unable to write to %1").arg(fileName_));
    }
}

void IniFile::writeInteger(const QString& section, const QString& key, int value) {
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value) {
    // Written as 1 or 0, which readBool reads back through parseInteger.
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}
