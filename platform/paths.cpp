/*
 * Small string helpers for "/"-separated paths and file names; none of them touches the file
 * system.
 */
#include "platform/paths.h"

QString WithTrailingBackslash(const QString& path) {
    if (path.isEmpty() || path.endsWith(QLatin1Char('/'))) return path;
    return path + QLatin1Char('/');
}

QString RemoveExt(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

QString extractFileName(const QString& path) {
    // Without a "/" lastIndexOf gives -1, so mid(0) returns the whole text, e.g. "a.txt".
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString extractFilePath(const QString& path) {
    // "/x/y.txt" gives "/x/"; without "/" left(0) gives an empty text.
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString extractFileExt(const QString& path) {
    const QString name = extractFileName(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Searching the name part only keeps a dot in a folder, as in "a.b/c", from counting.
    return dot < 0 ? QString() : name.mid(dot);
}

QString asciiLower(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        // Adding 32 maps 'A'..'Z' onto 'a'..'z'; every other character, non-ASCII letters
        // included, is left untouched.
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + 32);
    }
    return out;
}
