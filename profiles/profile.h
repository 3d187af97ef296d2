#pragma once

#include <QString>
#include <QStringList>

// Names (without folder) of the ordinary files in `folder` whose extension, lower-cased, equals
// `ext` (dot included), sorted without regard to case. Hidden files and folders are not listed,
// except a file whose whole name is the extension (".bpf"): it is the catalogue's empty entry.
// A missing folder lists nothing.
QStringList ListFilesByExt(const QString& folder, const QString& ext);

// AppDir + "Profiles/".
QString profileFolder();

// The profile file of a catalogue entry: the folder's file whose name matches `name` + ".bpf"
// without regard to case; the plain path when none matches.
QString profilePathFor(const QString& name);
