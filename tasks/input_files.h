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
// extension is one of `extensions`, sorted without regard to case, camera parts take by take
// (takeOrderName). Missing folder: none. A name
// that is not valid UTF-8 is listed too, decoded with U+FFFD for its odd bytes: it cannot be
// opened under that name, and the probe reports it by name rather than the file being left out.
QStringList listInputFiles(const QString& folder, const QStringList& extensions);

// A camera card's recording folders under `folder`: a camcorder keeps its recordings in
// PRIVATE/AVCHD/BDMV/STREAM (or AVCHD/BDMV/STREAM, BDMV/STREAM); action cameras, drones and
// phones in DCIM's numbered folders (DCIM/100GOPRO, DCIM/101MEDIA), given the card's root or its
// DCIM folder. The card's folder names are upper-case, but a copy may not keep that.
QStringList cameraStreamFolders(const QString& folder);

// True when `a` comes before `b` in the name order of a file dialog: by file name, numbers by
// their value ("clip2" before "clip10"), letter case ignored, camera parts take by take, part by
// part (GX010042 GX020042 GX010043); the whole path breaks ties.
bool naturalNameLess(const QString& a, const QString& b);
// A file name as the name orders see it: a camera chapter's take first ("GX020042.MP4" as
// "GX0042-02.MP4"), any other name as it is.
QString takeOrderName(const QString& fileName);
// The paths in that order.
QStringList inNameOrder(QStringList paths);

// The size in bytes of an input: a file, or a camera take's parts read as one stream; 0 for
// what cannot be read.
qint64 inputBytes(const QString& path);

// The entries of a command line: a first argument ending in ".tmp" names a list file whose lines
// are the entries (the other arguments are then ignored); otherwise every argument is one.
// Throws AppError when the list file cannot be read.
QStringList CommandLineEntries(const QStringList& arguments);
