/*
 * Tests Preferences against INI text written straight to its file in a temporary folder. Each test
 * builds a Preferences over the folder path with a trailing slash, writes through fileName() or
 * write(), and checks the PreferenceValues that read() and readDefaults() return. The radio-group
 * rows cover all eight flag combinations in both the Main and Default sections. The fallback test
 * runs with no file at all, and the round trip checks that write() leaves an unrelated key
 * readable.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "app/preferences.h"

// Registers OverwriteMode so it can be a QTest data column and a QCOMPARE argument.
Q_DECLARE_METATYPE(OverwriteMode)

class TestPreferences : public QObject {
    Q_OBJECT
private:
    // A failed open is recorded by QVERIFY, which returns from this helper only. The file is
    // flushed and closed when f leaves scope, before the caller reads it.
    static void write(const QString& path, const QByteArray& text) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

private slots:
    // Every combination of the three flags: the last one set, in the order Ask, Overwrite,
    // Rename, wins; none set is None.
    void radioGroupRule_data() {
        QTest::addColumn<bool>("ask");
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<bool>("rename");
        QTest::addColumn<OverwriteMode>("mode");
        // Bits 1, 2 and 4 map to ask, overwrite and rename. For example bits = 6 sets overwrite
        // and rename, and the ternary picks Rename because it tests the later flag first.
        for (int bits = 0; bits < 8; ++bits) {
            const bool a = bits & 1, o = bits & 2, r = bits & 4;
            const OverwriteMode m = r   ? OverwriteMode::Rename
                                    : o ? OverwriteMode::Overwrite
                                    : a ? OverwriteMode::Ask
                                        : OverwriteMode::None;
            QTest::addRow("ask=%d overwrite=%d rename=%d", a, o, r) << a << o << r << m;
        }
    }
    void radioGroupRule() {
        QFETCH(bool, ask);
        QFETCH(bool, overwrite);
        QFETCH(bool, rename);
        QFETCH(OverwriteMode, mode);
        QTemporaryDir dir;
        const Preferences prefs(dir.path() + "/");
        // The same three values go into both sections, so one row checks the rule for read() and
        // readDefaults() alike.
        write(prefs.fileName(), QStringLiteral("[Main]\nAsk=%1\nOverwrite=%2\nRename=%3\n"
                                               "[Default]\nAsk=%1\nOverwrite=%2\nRename=%3\n")
                                    .arg(int(ask))
                                    .arg(int(overwrite))
                                    .arg(int(rename))
                                    .toLatin1());
        QCOMPARE(prefs.read().overwriteMode, mode);
        QCOMPARE(prefs.readDefaults().overwriteMode, mode);
    }

    // With no file, Main falls back to AppDir + temp/ and auto-open on, while Default has an empty
    // temp dir and auto-open off. Both start at Ask.
    void fallbacksDifferBetweenMainAndDefault() {
        QTemporaryDir dir;
        const Preferences prefs(dir.path() + "/");
        const PreferenceValues main = prefs.read();
        QCOMPARE(main.tempDir, dir.path() + "/temp/");
        QVERIFY(main.autoOpenDir);
        QCOMPARE(main.overwriteMode, OverwriteMode::Ask);
        const PreferenceValues def = prefs.readDefaults();
        QVERIFY(!def.autoOpenDir);
        QCOMPARE(def.tempDir, QString());
        QCOMPARE(def.overwriteMode, OverwriteMode::Ask);
    }

    void writeThenReadGivesTheValuesBack() {
        QTemporaryDir dir;
        Preferences prefs(dir.path() + "/");
        // A comment line and a Profile key are written before write(). readProfile() still giving
        // 3 afterwards shows that write() keeps keys it does not own.
        write(prefs.fileName(), "; kept\n[Main]\nProfile=3\n");
        PreferenceValues v;
        v.outputFile = "/v/a b.avi";
        // An empty temp dir must come back empty, not replaced by the fallback seen in the test
        // above.
        v.tempDir = "";
        v.autoOpenDir = false;
        v.autoExit = true;
        v.overwriteMode = OverwriteMode::None;
        prefs.write(v);
        const PreferenceValues back = prefs.read();
        QCOMPARE(back.outputFile, v.outputFile);
        QCOMPARE(back.tempDir, QString());
        QCOMPARE(back.autoOpenDir, false);
        QCOMPARE(back.autoExit, true);
        QCOMPARE(back.overwriteMode, OverwriteMode::None);
        QCOMPARE(prefs.readProfile(), 3);
    }
};

QTEST_GUILESS_MAIN(TestPreferences)
#include "tst_preferences.moc"
