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

// A catalogue entry as a name typed on the command line may mean it: its name, and the words of
// what it writes that its name may leave out (the codecs' captions: "Copy (no re-encoding)").
struct ProfileEntry {
    QString name;
    QStringList otherWords;
};

// The entries a typed name means: the one named so, letter case ignored; otherwise those that
// have, for every word typed, a word beginning with it ("mkv copy", "h264"). Punctuation inside a
// word does not count ("h264" is "H.264").
QStringList profilesMatching(const QString& typed, const QList<ProfileEntry>& entries);
