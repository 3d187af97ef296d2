#pragma once

#include <QString>
#include <QStringList>

// The accepted input extensions, dot included, lower-case.
QStringList InputExtensions();
// "*.avi;*.mpg;..." for the accepted extensions, each followed by ";".
QString InputMask();

// True when the extension of the path's file name (from its last ".", letters A to Z
// lower-cased) is one of `extensions`.
bool isInputFile(const QString& path, const QStringList& extensions);

// The names of the ordinary files directly in `folder` (no folders, no hidden files) whose
// extension is one of `extensions`, sorted without regard to case. Missing folder: none. A name
// that is not valid UTF-8 is listed too, decoded with U+FFFD for its odd bytes: it cannot be
// opened under that name, and the probe reports it by name rather than the file being left out.
QStringList listInputFiles(const QString& folder, const QStringList& extensions);

// True when `a` comes before `b` in the name order of a file dialog: by file name, numbers by
// their value ("clip2" before "clip10"), letter case ignored; the whole path breaks ties.
bool naturalNameLess(const QString& a, const QString& b);
// The paths in that order.
QStringList inNameOrder(QStringList paths);

// The entries of a command line: a first argument ending in ".tmp" names a list file whose lines
// are the entries (the other arguments are then ignored); otherwise every argument is one.
// Throws AppError when the list file cannot be read.
QStringList CommandLineEntries(const QStringList& arguments);
