/*
 * Tests decideJoin, which turns a JoinRequest (rows, output text, profile, codec choices, temp
 * folder, overwrite mode) into a JoinDecision that is Ready, Refused or AskOverwrite, carrying a
 * message, the output path and the job settings. Fixture builds a fresh temporary folder per case
 * with inputs, an existing output, a hard link, a symbolic link, a dangling link and a profile,
 * and hands out a ready request that each case changes. Copy cases join small clips that
 * initTestCase makes once with ffmpeg into clips_. The table-driven cases check the refusal text,
 * the output the box shows and the settings passed on to the job.
 */
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "engine/join_request.h"
#include "platform/ini_file.h"
#include "support/test_clips.h"

namespace {

// A folder with two inputs, an existing output, links to the first input, a link whose target is
// gone and a profile.
struct Fixture {
    // Owns every file of one case; it and all it holds are removed when the Fixture goes out of
    // scope.
    QTemporaryDir dir;
    Fixture() {
        // Each input gets one byte, so the files exist and are not empty.
        for (const char* name : {"a.avi", "b.mp4", "old.avi"}) {
            QFile f(path(name));
            f.open(QIODevice::WriteOnly);
            f.write("x");
        }
        // "out" is the output folder of the default request; readOnlyOutputFolderRefused changes
        // its permissions.
        QDir(dir.path()).mkdir("out");
        // symlink.avi resolves to a.avi, so a check that compares names only would miss it.
        QFile::link(path("a.avi"), path("symlink.avi"));
        // gone.avi is never created, so dangling.avi exists as a name whose target does not.
        QFile::link(path("gone.avi"), path("dangling.avi"));
        ::link(QFile::encodeName(path("a.avi")).constData(),
               QFile::encodeName(path("hardlink.avi")).constData());
        // The default profile: AVI type with one video size and one channel entry, which choices
        // index 0 selects.
        IniFile profile(path("p.bpf"));
        profile.writeString("Main", "Type", "avi");
        profile.writeString("Video Size", "value0", "640:480");
        profile.writeString("Channels", "value0", "2");
    }
    QString path(const QString& name) const { return dir.filePath(name); }

    // A request that is ready to run, changed by each case.
    JoinRequest request() const {
        // The two rows use distinct files; outputText sits in "out" and already ends in outputExt,
        // so the ready case appends nothing.
        JoinRequest r;
        r.rows = {{path("a.avi"), 1.0}, {path("b.mp4"), 2.0}};
        r.outputText = path("out/joined.avi");
        r.profilePath = path("p.bpf");
        r.outputExt = ".avi";
        r.choices.vcodec = 0;
        r.choices.acodec = 0;
        r.choices.acodecCaption = "MP3";
        r.choices.channels = 0;
        r.choices.videoSize = 0;
        r.choices.vbitrateText = "1000";
        r.choices.abitrateText = "128";
        r.choices.srateText = "44100";
        r.tempDir = path("temp");
        // appDir ends in "/", unlike the tempDir built by path().
        r.appDir = dir.path() + "/";
        r.encoderPath = path("asapi.dll");
        r.programName = "Joiner";
        return r;
    }

    // A ready request with a Copy profile "<name>.bpf" that writes `type` files.
    JoinRequest copyRequest(const QString& type, const QString& name) const {
        const QString profilePath = path(name + ".bpf");
        {
            IniFile profile(profilePath);
            profile.writeString("Main", "Type", type);
            profile.writeString("Video Codec", "value0", "copy");
            profile.writeString("Audio Codec", "value0", "copy");
            profile.writeString("Video Size", "value0", "640:480");
            profile.writeString("Channels", "value0", "2");
        }
        JoinRequest r = request();
        r.profilePath = profilePath;
        // The output extension follows the profile type, e.g. type "webm" gives ".webm" and
        // "out/joined.webm".
        r.outputExt = "." + type;
        r.outputText = path("out/joined." + type);
        // Copy caption for the audio choice, the one the copy cases run with.
        r.choices.acodecCaption = "Copy (no re-encoding)";
        return r;
    }
};

using Change = std::function<void(JoinRequest&, const Fixture&)>;

}  // namespace

// Registers Change and JoinDecision::Kind with Qt's metatype system so they can serve as QTest
// data columns.
Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(JoinDecision::Kind)

class TestJoinRequest : public QObject {
    Q_OBJECT
    QTemporaryDir clips_;

    // A tiny clip of a lavfi picture and tone in the given codecs.
    bool clip(const QString& name, const QString& vcodec, const QString& acodec) {
        // Both inputs last 0.2 seconds, which matches the 0.2 given to each row built from these
        // clips; the result is whether ffmpeg succeeded.
        return TestClips::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x64:rate=25:duration=0.2",
                                  "-f", "lavfi", "-i", "sine=sample_rate=48000:duration=0.2",
                                  "-c:v", vcodec, "-pix_fmt", "yuv420p", "-c:a", acodec,
                                  clips_.filePath(name)});
    }

private slots:
    // Runs once before all cases; the clips are shared and are not rewritten by any case.
    void initTestCase() {
        // A temporary folder that could not be made would leave every clip path invalid, so the
        // run stops here.
        QVERIFY(clips_.isValid());
        QVERIFY(clip("mpeg2-aac.ts", "mpeg2video", "aac"));
        QVERIFY(clip("h264-opus.mkv", "libx264", "libopus"));
        QVERIFY(clip("h264-aac.mp4", "libx264", "aac"));
    }

    // A user-made Copy profile is refused at Start when its file type cannot hold the codec the
    // rows would be copied in: the job would otherwise convert rows and fail at the join.
    void copyProfile_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("clip");
        // A non-empty refusal is compared word for word with the message text.
        QTest::addColumn<QString>("refusal");  // empty: Start goes on
        QTest::newRow("AAC into MPG")
            << "mpg"
            << "mpeg2-aac.ts"
            << "The profile \"my copy\" copies into MPG files, which cannot hold AAC. Please "
               "choose a profile whose file type holds AAC, or one that converts.";
        QTest::newRow("H.264 into WebM")
            << "webm"
            << "h264-opus.mkv"
            << "The profile \"my copy\" copies into WEBM files, which cannot hold H.264. Please "
               "choose a profile whose file type holds H.264, or one that converts.";
        QTest::newRow("H.264 and AAC into MPG")
            << "mpg"
            << "h264-aac.mp4"
            << "The profile \"my copy\" copies into MPG files, which cannot hold H.264 and AAC. "
               "Please choose a profile whose file type holds H.264 and AAC, or one that "
               "converts.";
        // Rows that the container can hold give Ready even though the profile copies.
        QTest::newRow("Opus into MKV") << "mkv"
                                       << "h264-opus.mkv"
                                       << "";
        QTest::newRow("H.264 and AAC into FLV") << "flv"
                                                << "h264-aac.mp4"
                                                << "";
        QTest::newRow("MPEG-2 into MPEG-TS, AAC too") << "ts"
                                                      << "mpeg2-aac.ts"
                                                      << "";
    }
    // Both rows are the same clip, so rows never differ from each other and only the container can
    // cause a refusal.
    void copyProfile() {
        QFETCH(QString, type);
        QFETCH(QString, clip);
        QFETCH(QString, refusal);
        Fixture f;
        JoinRequest request = f.copyRequest(type, "my copy");
        const QString profilePath = request.profilePath;
        // The rows replace the fixture's one-byte files, which hold no codec to check.
        request.rows = {{clips_.filePath(clip), 0.2}, {clips_.filePath(clip), 0.2}};
        const JoinDecision d = decideJoin(request);
        if (refusal.isEmpty()) {
            // On failure the message text is printed, showing why a container that should hold the
            // codecs was refused.
            QVERIFY2(d.kind == JoinDecision::Kind::Ready, qPrintable(d.message.text));
            return;
        }
        QCOMPARE(d.kind, JoinDecision::Kind::Refused);
        QCOMPARE(d.message.text, refusal);
        // The terminal names the profile file and the codec.
        QVERIFY2(d.message.forTerminal().contains(profilePath),
                 qPrintable(d.message.forTerminal()));
    }

    // A plan the caller already has for these very rows is the one checked and carried out: the
    // rows are not read again. One made for another number of rows is not theirs.
    void copyPlanGiven_data() {
        QTest::addColumn<QString>("givenClip");  // empty: none given
        QTest::addColumn<int>("givenRows");
        QTest::addColumn<QString>("used");  // the clip whose plan the job carries out
        QTest::newRow("none given") << "" << 0 << "h264-aac.mp4";
        QTest::newRow("given for these rows") << "mpeg2-aac.ts" << 2 << "mpeg2-aac.ts";
        QTest::newRow("given for three rows") << "mpeg2-aac.ts" << 3 << "h264-aac.mp4";
    }
    // The rows are always two copies of h264-aac.mp4; only the plan handed in changes.
    void copyPlanGiven() {
        QFETCH(QString, givenClip);
        QFETCH(int, givenRows);
        QFETCH(QString, used);
        // Builds `count` identical rows of one clip, each 0.2 long.
        const auto rowsOf = [this](const QString& clip, int count) {
            return QList<JobRow>(count, JobRow{clips_.filePath(clip), 0.2});
        };
        Fixture f;
        // An MKV copy profile, which every clip here fits, so each case is Ready.
        JoinRequest request = f.copyRequest("mkv", "copy");
        request.rows = rowsOf("h264-aac.mp4", 2);
        if (!givenClip.isEmpty())
            request.copyPlan = CopyPlan::forRows(rowsOf(givenClip, givenRows), ".mkv");
        const JoinDecision d = decideJoin(request);
        QVERIFY2(d.kind == JoinDecision::Kind::Ready, qPrintable(d.message.text));
        QVERIFY(d.settings.copyPlan);
        // With two given rows the MPEG-2 plan is kept, proving the rows were not read; with three,
        // decideJoin builds a fresh plan from the h264-aac.mp4 rows.
        QCOMPARE(d.settings.copyPlan->referenceText(),
                 CopyPlan::forRows(rowsOf(used, 2), ".mkv").referenceText());
    }

    // Each row changes a ready request; the decision, its caption or text, the output the box
    // then shows ("" when refused before the extension step; "<dir>" stands for the folder).
    void decides_data() {
        QTest::addColumn<Change>("change");
        QTest::addColumn<JoinDecision::Kind>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("output");
        using K = JoinDecision::Kind;
        // Leaves the ready request as it is.
        const auto none = [](JoinRequest&, const Fixture&) {};

        QTest::newRow("ready") << Change(none) << K::Ready << ""
                               << "<dir>/out/joined.avi";
        QTest::newRow("one row") << Change([](JoinRequest& r, const Fixture&) {
            r.rows.removeLast();
        }) << K::Refused << "Please add at least 2 videos to the task for joining."
                                 << "";
        // Both faults are present and the row count is reported, so it is checked before the
        // output folder.
        QTest::newRow("one row beats a missing folder")
            << Change([](JoinRequest& r, const Fixture&) {
                   r.rows.removeLast();
                   r.outputText = "/no/such/x.avi";
               })
            << K::Refused << "Please add at least 2 videos to the task for joining."
            << "";
        QTest::newRow("missing folder")
            << Change([](JoinRequest& r, const Fixture&) { r.outputText = "/no/such/x.avi"; })
            << K::Refused << "The output path does not exist. Please specify another one."
            << "";
        // A bare file name with no folder is refused like a folder that does not exist.
        QTest::newRow("no folder at all")
            << Change([](JoinRequest& r, const Fixture&) { r.outputText = "movie.avi"; })
            << K::Refused << "The output path does not exist. Please specify another one."
            << "";
        // A trailing slash leaves a folder with no file name.
        QTest::newRow("folder without a file name")
            << Change([](JoinRequest& r, const Fixture& f) { r.outputText = f.path("out/"); })
            << K::Refused << "Please specify the output file."
            << "";
        // ".mpg" does not match outputExt ".avi", so ".avi" is appended after it: m.mpg becomes
        // m.mpg.avi.
        QTest::newRow("extension appended, the old one kept")
            << Change([](JoinRequest& r, const Fixture& f) { r.outputText = f.path("out/m.mpg"); })
            << K::Ready << ""
            << "<dir>/out/m.mpg.avi";
        // "ALL.AVI" matches ".avi" regardless of letter case, so nothing is appended.
        QTest::newRow("extension in other letter case kept")
            << Change(
                   [](JoinRequest& r, const Fixture& f) { r.outputText = f.path("out/ALL.AVI"); })
            << K::Ready << ""
            << "<dir>/out/ALL.AVI";
        // "a" becomes "a.avi", which is the first input, so the input check must come after the
        // extension step; the output column shows the appended path.
        QTest::newRow("output is an input, after the extension step")
            << Change([](JoinRequest& r, const Fixture& f) { r.outputText = f.path("a"); })
            << K::Refused
            << "The output file is one of the input videos. Please specify another one."
            << "<dir>/a.avi";
        // hardlink.avi has its own name but is the same file as a.avi, so the comparison is by
        // file identity, not by path.
        QTest::newRow("output is a hard link of an input")
            << Change(
                   [](JoinRequest& r, const Fixture& f) { r.outputText = f.path("hardlink.avi"); })
            << K::Refused
            << "The output file is one of the input videos. Please specify another one."
            << "<dir>/hardlink.avi";
        QTest::newRow("output is a symbolic link to an input")
            << Change(
                   [](JoinRequest& r, const Fixture& f) { r.outputText = f.path("symlink.avi"); })
            << K::Refused
            << "The output file is one of the input videos. Please specify another one."
            << "<dir>/symlink.avi";
        // For MP2 the audio bitrate text must be a plain whole number; "64k" is refused and the
        // output path is already set.
        QTest::newRow("MP2 bitrate not a whole number")
            << Change([](JoinRequest& r, const Fixture&) {
                   r.choices.acodecCaption = "MP2";
                   r.choices.abitrateText = "64k";
               })
            << K::Refused
            << "The audio bitrate \"64k\" is not a whole number. Please choose another one in "
               "the output settings."
            << "<dir>/out/joined.avi";
        // 224 lies above the MP2 cap, yet the request is still Ready.
        QTest::newRow("MP2 above the cap is capped, not refused")
            << Change([](JoinRequest& r, const Fixture&) {
                   r.choices.acodecCaption = "MP2";
                   r.choices.abitrateText = "224";
               })
            << K::Ready << ""
            << "<dir>/out/joined.avi";
        // A video bitrate of "0" parses as a number yet is refused.
        QTest::newRow("video bitrate the encoder rejects")
            << Change([](JoinRequest& r, const Fixture&) { r.choices.vbitrateText = "0"; })
            << K::Refused
            << "The video bitrate \"0\" cannot be used. Please choose another one in the output "
               "settings."
            << "<dir>/out/joined.avi";
        // A leading space and a hexadecimal form are both accepted as a video bitrate.
        QTest::newRow("hexadecimal video bitrate")
            << Change([](JoinRequest& r, const Fixture&) { r.choices.vbitrateText = " 0x3E8"; })
            << K::Ready << ""
            << "<dir>/out/joined.avi";
        // With selectSize off the width and height texts are used as typed and joined as "8:240"
        // in the refusal.
        QTest::newRow("manual size too small")
            << Change([](JoinRequest& r, const Fixture&) {
                   r.choices.selectSize = false;
                   r.choices.widthText = "8";
                   r.choices.heightText = "240";
               })
            << K::Refused
            << "The output size \"8:240\" cannot be used. Please choose another one in the "
               "output settings."
            << "<dir>/out/joined.avi";
        // A type holding path parts is refused before any extension is appended, so no output path
        // is set.
        QTest::newRow("type naming a folder: nothing appended")
            << Change([](JoinRequest& r, const Fixture&) { r.outputExt = ".avi/../../x"; })
            << K::Refused
            << "The profile's output type \"avi/../../x\" is not a file extension. Please choose "
               "another profile."
            << "";
        // Ask mode yields AskOverwrite, whose caption, not its text, is compared.
        QTest::newRow("existing output, ask") << Change([](JoinRequest& r, const Fixture& f) {
            r.outputText = f.path("old.avi");
            r.overwriteMode = OverwriteMode::Ask;
        }) << K::AskOverwrite << "File Exists"
                                              << "<dir>/old.avi";
        // Every other mode goes on at once, whatever it later does with the existing file.
        for (const auto mode :
             {OverwriteMode::Overwrite, OverwriteMode::Rename, OverwriteMode::None})
            QTest::addRow("existing output, mode %d", int(mode))
                << Change([mode](JoinRequest& r, const Fixture& f) {
                       r.outputText = f.path("old.avi");
                       r.overwriteMode = mode;
                   })
                << K::Ready << ""
                << "<dir>/old.avi";
        // A link whose target is gone still has the name: asked about, or replaced.
        QTest::newRow("dangling link as output, ask")
            << Change([](JoinRequest& r, const Fixture& f) {
                   r.outputText = f.path("dangling.avi");
                   r.overwriteMode = OverwriteMode::Ask;
               })
            << K::AskOverwrite << "File Exists"
            << "<dir>/dangling.avi";
        QTest::newRow("dangling link as output, overwrite")
            << Change([](JoinRequest& r, const Fixture& f) {
                   r.outputText = f.path("dangling.avi");
                   r.overwriteMode = OverwriteMode::Overwrite;
               })
            << K::Ready << ""
            << "<dir>/dangling.avi";
        // One missing level below an existing folder is left for the job to create.
        QTest::newRow("temp folder missing: made by the job")
            << Change([](JoinRequest& r, const Fixture& f) { r.tempDir = f.path("new temp"); })
            << K::Ready << ""
            << "<dir>/out/joined.avi";
        // If the configured temp folder cannot be made and was not named explicitly, a fallback is
        // used and Start goes on.
        QTest::newRow("temp folder two levels deep: the fallback stands in")
            << Change([](JoinRequest& r, const Fixture& f) { r.tempDir = f.path("x/y"); })
            << K::Ready << ""
            << "<dir>/out/joined.avi";
        // The same folder named explicitly is refused; the message shows it with a trailing "/"
        // added.
        QTest::newRow("named temp folder two levels deep")
            << Change([](JoinRequest& r, const Fixture& f) {
                   r.tempDir = f.path("x/y");
                   r.tempDirExplicit = true;
               })
            << K::Refused
            << "The temp folder \"<dir>/x/y/\" cannot be created. Please specify another one in "
               "the settings."
            << "<dir>/out/joined.avi";
        // A temp setting that points at a file falls back like one that cannot be made, unless
        // named explicitly.
        QTest::newRow("temp folder setting naming a file: the fallback stands in")
            << Change([](JoinRequest& r, const Fixture& f) { r.tempDir = f.path("old.avi"); })
            << K::Ready << ""
            << "<dir>/out/joined.avi";
        QTest::newRow("named temp folder that is a file")
            << Change([](JoinRequest& r, const Fixture& f) {
                   r.tempDir = f.path("old.avi");
                   r.tempDirExplicit = true;
               })
            << K::Refused
            << "The temp folder \"<dir>/old.avi/\" cannot be created. Please specify another "
               "one in the settings."
            << "<dir>/out/joined.avi";
    }
    void decides() {
        QFETCH(Change, change);
        QFETCH(JoinDecision::Kind, kind);
        QFETCH(QString, message);
        QFETCH(QString, output);
        Fixture f;
        JoinRequest request = f.request();
        // Each case starts from the ready request and changes only what its row names.
        change(request, f);
        const JoinDecision d = decideJoin(request);
        // "<dir>" in the table stands for the case's own temporary folder, known only at run time.
        output.replace("<dir>", f.dir.path());
        message.replace("<dir>", f.dir.path());
        QCOMPARE(d.kind, kind);
        // AskOverwrite is checked by caption and Refused by text; Ready has no message to compare.
        if (kind == JoinDecision::Kind::AskOverwrite)
            QCOMPARE(d.message.caption, message);
        else if (kind == JoinDecision::Kind::Refused)
            QCOMPARE(d.message.text, message);
        // outputPath is compared for every kind, including refusals, where it is empty if refusal
        // came before the extension step.
        QCOMPARE(d.outputPath, output);
        // Settings are filled only when the job may run or may be asked about, so refusals skip
        // these checks.
        if (kind != JoinDecision::Kind::Refused) {
            QCOMPARE(d.settings.outputPath, output);
            QCOMPARE(d.settings.rows.size(), request.rows.size());
            // renameExisting is true only for OverwriteMode::Rename.
            QCOMPARE(d.settings.renameExisting, request.overwriteMode == OverwriteMode::Rename);
            QCOMPARE(d.settings.outputExt, request.outputExt);
            // The job may replace only a name taken when Start decided.
            QCOMPARE(
                d.settings.outputExistedAtStart,
                std::optional<bool>(output.endsWith("old.avi") || output.endsWith("dangling.avi")));
        }
    }

    // The terminal form names where a bad value comes from, without the window's words.
    void terminalTextNamesTheProfile() {
        // The MP2 "64k" bitrate is refused here too, so the terminal rendering of that refusal can
        // be checked.
        Fixture f;
        JoinRequest request = f.request();
        request.choices.acodecCaption = "MP2";
        request.choices.abitrateText = "64k";
        const JoinDecision d = decideJoin(request);
        QCOMPARE(d.kind, JoinDecision::Kind::Refused);
        QVERIFY2(d.message.forTerminal().contains(f.path("p.bpf")),
                 qPrintable(d.message.forTerminal()));
        // The terminal names the profile's section in brackets instead of the window's "output
        // settings".
        QVERIFY(d.message.forTerminal().contains("[Audio Bitrate]"));
        QVERIFY(!d.message.forTerminal().contains("output settings"));
    }

    // A folder the user cannot write to is refused at Start rather than failing during the job.
    void readOnlyOutputFolderRefused() {
        Fixture f;
        JoinRequest request = f.request();
        // Root writes into a folder without write permission; nobody makes files in /proc.
        const bool root = ::geteuid() == 0;
        if (root)
            request.outputText = "/proc/joined.avi";
        else
            QFile::setPermissions(f.path("out"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        const JoinDecision d = decideJoin(request);
        // Write permission is restored before any QCOMPARE, because a failed comparison returns at
        // once and QTemporaryDir would then be unable to clean the folder up.
        QFile::setPermissions(f.path("out"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner);
        QCOMPARE(d.kind, JoinDecision::Kind::Refused);
        QVERIFY2(d.message.text.contains("cannot be written to"), qPrintable(d.message.text));
    }
};

// Runs the cases without creating a GUI application.
QTEST_GUILESS_MAIN(TestJoinRequest)
#include "tst_join_request.moc"
