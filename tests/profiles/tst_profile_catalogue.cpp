/*
 * Tests how profile files in the profile folder are listed, found by entry name and read. Each
 * data-driven case builds files inside a fresh ProfileFolderFixture and then checks the results of
 * ListFilesByExt, profilePathFor, ProfileFile's Setting, Type and Value lookups, isUsableType and
 * profilesMatching. Every _data method adds columns and rows, and the slot of the same name
 * fetches them with QFETCH by the same column names and types, so a column renamed or retyped in
 * one must change in the other too. Several cases pin edge behaviour: malformed numbers,
 * out-of-range indexes, huge item counts cut to ProfileFile::MaxItems, and a profile deleted after
 * it was read.
 */
#include <QDir>
#include <QtTest>

#include "profile_fixture.h"
#include "profiles/profile.h"
#include "profiles/profile_file.h"

// QtTest runs each data-driven slot once per row added by the _data slot of the same name, in a
// fresh fixture each time.
class TestProfileCatalogue : public QObject {
    Q_OBJECT
private slots:
    void listing_data();
    void listing();
    void listingOfMissingFolderIsEmpty();
    void pathForEntry_data();
    void pathForEntry();
    void pathForEntryWithoutProfilesFolder();
    void setting_data();
    void setting();
    void absurdItemCountDoesNotHang();
    void aProfileIsReadOncePerUse();
    void usableType_data();
    void usableType();
    void type_data();
    void type();
    void value_data();
    void value();
    void matchingTypedNames_data();
    void matchingTypedNames();
};

// Names ending in "/" are made as folders.
static void makeEntries(const ProfileFolderFixture& f, const QStringList& names) {
    for (const QString& name : names) {
        if (name.endsWith(QLatin1Char('/'))) {
            // QVERIFY in this void helper returns only from the helper, so a failed mkpath is
            // recorded but the calling test still goes on to its own checks.
            QVERIFY(QDir(f.profiles()).mkpath(name));
        } else {
            // Every file gets the same minimal avi profile, so the listing and path tests depend
            // only on the names.
            f.write(name, "[Main]\nType=avi\n");
        }
    }
}

void TestProfileCatalogue::listing_data() {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QStringList>("expected");

    // c.txt is dropped, and A.BPF comes before b.bpf because both the sort and the extension match
    // ignore letter case.
    QTest::newRow("case ignored in order and extension")
        << QStringList{"b.bpf", "A.BPF", "c.txt"} << ".bpf" << QStringList{"A.BPF", "b.bpf"};
    QTest::newRow("mixed-case order") << QStringList{"Zeta.bpf", "alpha.bpf", "Beta.bpf"} << ".bpf"
                                      << QStringList{"alpha.bpf", "Beta.bpf", "Zeta.bpf"};
    QTest::newRow("extension in any case")
        << QStringList{"x.Bpf", "y.bPF"} << ".bpf" << QStringList{"x.Bpf", "y.bPF"};
    QTest::newRow("wanted extension upper-case")
        << QStringList{"a.bpf"} << ".BPF" << QStringList{"a.bpf"};
    // Only the text after the last dot is compared, so fast.web.bpf is listed while a.bpf.txt,
    // b.bpfx, the dotless bpf and c.bp are not.
    QTest::newRow("only the last extension counts")
        << QStringList{"fast.web.bpf", "a.bpf.txt", "b.bpfx", "bpf", "c.bp"} << ".bpf"
        << QStringList{"fast.web.bpf"};
    // A file named exactly .bpf is listed although it begins with a dot, while .hidden.bpf in the
    // next row is left out.
    QTest::newRow("name that is only the extension is listed")
        << QStringList{".bpf", "a.bpf"} << ".bpf" << QStringList{".bpf", "a.bpf"};
    QTest::newRow("other hidden files are not")
        << QStringList{".hidden.bpf", "a.bpf"} << ".bpf" << QStringList{"a.bpf"};
    QTest::newRow("folders are not")
        << QStringList{"dir.bpf/", "a.bpf"} << ".bpf" << QStringList{"a.bpf"};
    QTest::newRow("empty folder") << QStringList{} << ".bpf" << QStringList{};
}

void TestProfileCatalogue::listing() {
    QFETCH(QStringList, entries);
    QFETCH(QString, ext);
    QFETCH(QStringList, expected);
    ProfileFolderFixture f;
    makeEntries(f, entries);
    // The same folder is listed twice, once by the fixture's path and once through
    // profileFolder(); both must give the expected list.
    QCOMPARE(ListFilesByExt(f.profiles(), ext), expected);
    QCOMPARE(ListFilesByExt(profileFolder(), ext), expected);
}

void TestProfileCatalogue::listingOfMissingFolderIsEmpty() {
    ProfileFolderFixture f;
    // Removing the folder itself checks that listing a folder that is not there gives an empty
    // list rather than a failure.
    QVERIFY(QDir(f.profiles()).removeRecursively());
    QCOMPARE(ListFilesByExt(profileFolder(), QStringLiteral(".bpf")), QStringList());
}

void TestProfileCatalogue::pathForEntry_data() {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("name");
    // The comparison is on the whole string, so profilePathFor must join folder and file name
    // exactly as f.profiles() + expected does.
    QTest::addColumn<QString>("expected");  // file name inside the profile folder

    QTest::newRow("entry A finds A.BPF") << QStringList{"A.BPF", "b.bpf"} << "A"
                                         << "A.BPF";
    // With both A.BPF and A.bpf present, A.bpf wins: the name plus a lower-case .bpf is preferred
    // over a match that only ignores case.
    QTest::newRow("exact name preferred") << QStringList{"A.BPF", "A.bpf"} << "A"
                                          << "A.bpf";
    QTest::newRow("letter case of the name ignored") << QStringList{"Movie.bpf"} << "MOVIE"
                                                     << "Movie.bpf";
    QTest::newRow("dotted name") << QStringList{"fast.web.bpf"} << "fast.web"
                                 << "fast.web.bpf";
    // An empty entry name finds .BPF, the file that is only the extension.
    QTest::newRow("empty entry finds .bpf") << QStringList{".BPF"} << ""
                                            << ".BPF";
    // When nothing matches, or the only match is a folder (next row), the result is the name with
    // .bpf added, inside the folder, though no such file exists.
    QTest::newRow("missing file gives the plain path") << QStringList{"a.bpf"} << "B"
                                                       << "B.bpf";
    QTest::newRow("a folder is not a profile") << QStringList{"A.BPF/"} << "A"
                                               << "A.bpf";
}

void TestProfileCatalogue::pathForEntry() {
    QFETCH(QStringList, entries);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    ProfileFolderFixture f;
    makeEntries(f, entries);
    QCOMPARE(profilePathFor(name), f.profiles() + expected);
}

void TestProfileCatalogue::pathForEntryWithoutProfilesFolder() {
    ProfileFolderFixture f;
    QVERIFY(QDir(f.profiles()).removeRecursively());
    // With no profile folder at all, the plain path is still given rather than an empty one.
    QCOMPARE(profilePathFor(QStringLiteral("A")), f.profiles() + QStringLiteral("A.bpf"));
}

void TestProfileCatalogue::setting_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("description");

    // Items sets the list length, Index picks within it and Description is read as is; for
    // "complete" Index=1 selects 4:3.
    QTest::newRow("complete") << QByteArray(
                                     "[Aspect]\nItems=2\nCaption0=Auto\nCaption1=4:3\n"
                                     "Index=1\nDescription=Shape help\n")
                              << QStringList{"Auto", "4:3"} << 1 << "Shape help";
    // A missing section gives an empty list, Index -1 and an empty description.
    QTest::newRow("missing section")
        << QByteArray("[Main]\nType=avi\n") << QStringList{} << -1 << "";
    QTest::newRow("missing caption is an empty entry")
        << QByteArray("[Aspect]\nItems=3\nCaption0=a\nCaption2=c\nIndex=2\n")
        << QStringList{"a", "", "c"} << 2 << "";
    // Items=2 bounds the list even though four captions exist; with no Index key the index is -1.
    QTest::newRow("Items shorter than the captions")
        << QByteArray("[Aspect]\nItems=2\nCaption0=a\nCaption1=b\nCaption2=c\nCaption3=d\n")
        << QStringList{"a", "b"} << -1 << "";
    QTest::newRow("Index beyond the list")
        << QByteArray("[Aspect]\nItems=3\nIndex=5\n") << QStringList{"", "", ""} << -1 << "";
    // Index must lie in 0..Items-1, so with Items=2 an Index of 2, 5 or -3 gives -1.
    QTest::newRow("Index equal to Items")
        << QByteArray("[Aspect]\nItems=2\nIndex=2\n") << QStringList{"", ""} << -1 << "";
    QTest::newRow("Index negative")
        << QByteArray("[Aspect]\nItems=2\nIndex=-3\n") << QStringList{"", ""} << -1 << "";
    QTest::newRow("Index not a number")
        << QByteArray("[Aspect]\nItems=1\nIndex=first\n") << QStringList{""} << -1 << "";
    // 0x1 is read as 1, so a hexadecimal prefix is accepted, while "first" in the row before is
    // not a number and gives -1.
    QTest::newRow("Index in hexadecimal")
        << QByteArray("[Aspect]\nItems=2\nIndex=0x1\n") << QStringList{"", ""} << 1 << "";
    // With Items unreadable or negative the list is empty, and Index=0 is then out of range, so
    // -1.
    QTest::newRow("Items not a number")
        << QByteArray("[Aspect]\nItems=two\nCaption0=a\nIndex=0\n") << QStringList{} << -1 << "";
    QTest::newRow("Items negative")
        << QByteArray("[Aspect]\nItems=-2\nCaption0=a\n") << QStringList{} << -1 << "";
    QTest::newRow("names match without regard to case")
        << QByteArray("[aSPECT]\nITEMS=1\ncaption0=x\nindex=0\nDESCRIPTION=d\n") << QStringList{"x"}
        << 0 << "d";
}

void TestProfileCatalogue::setting() {
    QFETCH(QByteArray, text);
    QFETCH(QStringList, captions);
    QFETCH(int, index);
    QFETCH(QString, description);
    ProfileFolderFixture f;
    // f.write returns the full path of the file it wrote, which ProfileFile reads before Setting
    // looks up the Aspect section.
    const ProfileSetting s = ProfileFile(f.write("p.bpf", text)).Setting(ProfileSection::Aspect);
    QCOMPARE(s.captions, captions);
    QCOMPARE(s.index, index);
    QCOMPARE(s.description, description);
}

void TestProfileCatalogue::absurdItemCountDoesNotHang() {
    ProfileFolderFixture f;
    // Items=2000000000 would mean two billion captions; the list must stop at
    // ProfileFile::MaxItems and still keep Caption0 and the in-range Index.
    const QString path = f.write("p.bpf", "[Aspect]\nItems=2000000000\nCaption0=a\nIndex=0\n");
    const ProfileSetting s = ProfileFile(path).Setting(ProfileSection::Aspect);
    QCOMPARE(s.captions.size(), ProfileFile::MaxItems);
    QCOMPARE(s.captions.first(), QStringLiteral("a"));
    QCOMPARE(s.index, 0);
}

void TestProfileCatalogue::aProfileIsReadOncePerUse() {
    // A large damaged profile: every lookup reading the whole file again made loading it take
    // minutes. One object reads it once; its lookups never touch the file again.
    ProfileFolderFixture f;
    // Two sections claim the largest int as Items, and a 250 KiB comment line pads the file.
    QByteArray text = "[Main]\nType=mkv\n";
    for (const QString& section : {ProfileSection::VideoCodec, ProfileSection::AudioCodec})
        text += "[" + section.toLatin1() + "]\nItems=2147483647\nCaption0=first\nIndex=0\n";
    text += "; " + QByteArray(250 * 1024, 'x') + "\n";
    const QString path = f.write("big.bpf", text);
    const ProfileFile profile(path);
    // The file is deleted before any lookup, so every check below must be served from what the
    // constructor already read.
    QVERIFY(QFile::remove(path));
    QCOMPARE(profile.Type(), QStringLiteral("mkv"));
    QCOMPARE(profile.Setting(ProfileSection::VideoCodec).captions.size(), ProfileFile::MaxItems);
    QCOMPARE(profile.Setting(ProfileSection::AudioCodec).captions.first(), QStringLiteral("first"));
    // presetChoices works from the same object and must report the audio caption at Index 0.
    QCOMPARE(presetChoices(profile).acodecCaption, QStringLiteral("first"));
}

void TestProfileCatalogue::usableType_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("usable");
    // Letter case and dots inside a type are allowed, but a slash, a backslash or the name ..
    // makes it unusable.
    QTest::newRow("avi") << "avi" << true;
    QTest::newRow("letter case") << "MP4" << true;
    QTest::newRow("two dots inside") << "tar..gz" << true;
    QTest::newRow("a folder") << "avi/../../x" << false;
    QTest::newRow("backslash") << "avi\\x" << false;
    QTest::newRow("parent") << ".." << false;
}

void TestProfileCatalogue::usableType() {
    QFETCH(QString, type);
    QFETCH(bool, usable);
    QCOMPARE(ProfileFile::isUsableType(type), usable);
}

void TestProfileCatalogue::type_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("type");
    QTest::newRow("letter case kept") << QByteArray("[Main]\nType=MP4\n") << "MP4";
    // Without a Main section or a Type key the type falls back to avi; section and key names match
    // in any case, while the value keeps its own case.
    QTest::newRow("no Main section") << QByteArray("[Aspect]\nItems=1\n") << "avi";
    QTest::newRow("no Type key") << QByteArray("[Main]\nOther=1\n") << "avi";
    QTest::newRow("section name in other case") << QByteArray("[MAIN]\ntype=vob\n") << "vob";
}

void TestProfileCatalogue::type() {
    QFETCH(QByteArray, text);
    QFETCH(QString, type);
    ProfileFolderFixture f;
    QCOMPARE(ProfileFile(f.write("p.bpf", text)).Type(), type);
}

void TestProfileCatalogue::value_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("expected");
    // VALUE1 matches value1 in any case; position 2 has no key, so the fallback is returned.
    QTest::newRow("listed position") << 1 << "libx264";
    QTest::newRow("position without a value key") << 2 << "fallback";
    // Position -1 gives the fallback even though a value-1 key exists, so a negative position is
    // never looked up as a key.
    QTest::newRow("no selection never reads value-1") << -1 << "fallback";
}

void TestProfileCatalogue::value() {
    QFETCH(int, position);
    QFETCH(QString, expected);
    ProfileFolderFixture f;
    const QString path =
        f.write("p.bpf", "[Video Codec]\nItems=3\nvalue0=mpeg4\nVALUE1=libx264\nvalue-1=stray\n");
    QCOMPARE(ProfileFile(path).Value(ProfileSection::VideoCodec, position, "fallback"), expected);
    // A profile file that does not exist yields the fallback too.
    QCOMPARE(ProfileFile(f.profiles() + "missing.bpf").Value(ProfileSection::VideoCodec, 0, "x"),
             QStringLiteral("x"));
}

// A name typed on the command line means the profile named so, or the profiles that have a word
// beginning with each word typed, among their names and their codecs' captions.
void TestProfileCatalogue::matchingTypedNames_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("matching");
    const QString mkvCopy = "MKV - Original video and audio (no re-encoding)";
    const QString mp4Copy = "MP4 - Original video and audio (no re-encoding)";
    const QString mp4 = "MP4 - H264 and AAC";
    const QString mov = "MOV - QuickTime H264 and AAC";
    const QString avi = "AVI - MPEG-4 and MP3";
    QTest::newRow("the whole name, any case") << mkvCopy.toUpper() << QStringList{mkvCopy};
    // mkv begins a word of the name and copy begins a word of the Copy (no re-encoding) caption,
    // so only the MKV copy profile has both.
    QTest::newRow("words of the name and the codec") << "mkv copy" << QStringList{mkvCopy};
    QTest::newRow("words in another order") << "Copy MP4" << QStringList{mp4Copy};
    QTest::newRow("a word's beginning") << "quick" << QStringList{mov};
    // mpeg4 matches MPEG-4, so a hyphen inside a word does not split it.
    QTest::newRow("punctuation inside a word") << "mpeg4 avi" << QStringList{avi};
    // h.264 matches through the caption H.264 (AVC), and mp4 then rules out MOV, whose name and
    // captions have no word beginning with mp4.
    QTest::newRow("a codec's caption with a point") << "h.264 mp4" << QStringList{mp4};
    // h264 begins a word in both the MOV and MP4 names; results keep the entries' order, so MOV
    // comes first.
    QTest::newRow("several, in the catalogue's order") << "h264" << QStringList{mov, mp4};
    QTest::newRow("every copy profile") << "copy" << QStringList{mkvCopy, mp4Copy};
    QTest::newRow("none") << "webm" << QStringList{};
    // 264 never begins a word in any entry, so nothing matches.
    QTest::newRow("a word must begin a word") << "264" << QStringList{};
    // Blank input matches nothing rather than every profile.
    QTest::newRow("nothing typed") << "  " << QStringList{};
}

void TestProfileCatalogue::matchingTypedNames() {
    QFETCH(QString, typed);
    QFETCH(QStringList, matching);
    const QStringList copy{"Copy (no re-encoding)", "Copy (no re-encoding)"};
    const QList<ProfileEntry> entries{
        {"AVI - MPEG-4 and MP3", {"MPEG-4 (DivX and Xvid compatible)", "MP3"}},
        {"MKV - Original video and audio (no re-encoding)", copy},
        {"MOV - QuickTime H264 and AAC", {"H.264 (AVC)", "AAC"}},
        {"MP4 - H264 and AAC", {"H.264 (AVC)", "AAC"}},
        {"MP4 - Original video and audio (no re-encoding)", copy},
    };
    QCOMPARE(profilesMatching(typed, entries), matching);
}

QTEST_GUILESS_MAIN(TestProfileCatalogue)
#include "tst_profile_catalogue.moc"
