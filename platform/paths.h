#pragma once

#include <QString>

// Folder paths are held with one trailing "/". An empty text stays empty: an unset folder must
// never turn into the file-system root.
QString WithTrailingBackslash(const QString& path);

// The characters of a file name before its last "."; a name without "." comes back whole.
QString RemoveExt(const QString& name);

// The file-name part of a path: everything after its last "/".
QString extractFileName(const QString& path);

// The folder part of a path up to and including its last "/"; empty without one.
QString extractFilePath(const QString& path);

// The extension of the file-name part, from its last "." (dot included); empty without a dot.
QString extractFileExt(const QString& path);

// Lower-cases the letters A to Z only, as extension comparisons do.
QString asciiLower(const QString& text);
