#include "profiles/profile.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

#include "platform/app_folder.h"
#include "platform/paths.h"

namespace {

const QString kProfileExt = QStringLiteral(".bpf");

// Ordinary files of the folder, hidden ones included (the caller decides), sorted without
// regard to case; names that differ only in case keep a fixed order.
QStringList filesOf(const QString& folder) {
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists()) return {};
    QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    names.removeIf([&](const QString& name) {
        const QFileInfo info(dir.filePath(name));
        return !info.isFile();
    });
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

// The words of a text, case-folded, with what is not a letter or digit left out of them.
QStringList wordsOf(const QString& text) {
    static const QRegularExpression separators(QStringLiteral("[\\s()\\[\\],;/+&]+"));
    QStringList words;
    for (const QString& part : text.split(separators, Qt::SkipEmptyParts)) {
        QString word;
        for (const QChar c : part)
            if (c.isLetterOrNumber()) word += c;
        if (!word.isEmpty()) words << word.toCaseFolded();
    }
    return words;
}

}  // namespace

QStringList profilesMatching(const QString& typed, const QList<ProfileEntry>& entries) {
    for (const ProfileEntry& e : entries)
        if (e.name.compare(typed.trimmed(), Qt::CaseInsensitive) == 0) return {e.name};
    const QStringList wanted = wordsOf(typed);
    if (wanted.isEmpty()) return {};
    QStringList matching;
    for (const ProfileEntry& e : entries) {
        const QStringList own = wordsOf(e.name) + wordsOf(e.otherWords.join(QLatin1Char(' ')));
        const bool all = std::all_of(wanted.cbegin(), wanted.cend(), [&](const QString& w) {
            return std::any_of(own.cbegin(), own.cend(),
                               [&](const QString& o) { return o.startsWith(w); });
        });
        if (all) matching << e.name;
    }
    return matching;
}

QStringList ListFilesByExt(const QString& folder, const QString& ext) {
    const QString wanted = asciiLower(ext);
    QStringList kept;
    for (const QString& name : filesOf(folder)) {
        const QString nameExt = asciiLower(extractFileExt(name));
        if (nameExt != wanted) continue;
        // Hidden files stay out; a name that is only the extension is the empty entry.
        if (name.startsWith(QLatin1Char('.')) && name.size() != nameExt.size()) continue;
        kept << name;
    }
    return kept;
}

QString profileFolder() { return applicationFolder() + QStringLiteral("Profiles/"); }

QString profilePathFor(const QString& name) {
    const QString folder = profileFolder();
    const QString wanted = name + kProfileExt;
    if (QFileInfo(folder + wanted).isFile()) return folder + wanted;
    for (const QString& file : filesOf(folder)) {
        if (file.compare(wanted, Qt::CaseInsensitive) == 0) return folder + file;
    }
    return folder + wanted;
}
