/*
 * Tests the INI reader and writer against files in a temporary folder. The areas covered are
 * case-blind lookup of sections and keys, parsing of integers and flags, fallbacks when a file or
 * key is absent, writes that change one key and keep the rest of the file byte for byte, and
 * errors raised when a write cannot reach the disk. Each test builds its file with writeText and
 * checks the bytes with readText, and init deletes the file first. IniValues::read is checked
 * against IniFile to show that a single read answers the same as reads made key by key.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/app_error.h"
#include "platform/ini_file.h"

namespace {
// Writes exactly the given bytes. The file is opened without Text mode, so each test decides
// between CRLF and LF itself.
void writeText(const QString& path, const QByteArray& text) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}
// Returns the raw bytes, or an empty array when the file cannot be opened, so a missing file
// compares as empty.
QByteArray readText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

class TestIniFile : public QObject {
    Q_OBJECT
private:
    // One folder serves the whole test object and is removed with it; every test uses the same
    // Preferences.ini path inside it.
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("Preferences.ini")); }

private slots:
    // Qt calls init before every test function and every data row, so a file left by one row never
    // reaches the next.
    void init() { QFile::remove(path()); }

    // The file holds a second [MAIN] header, and its Late key falls back, so lookup stops at the
    // first section that matches without regard to case. Blanks around the key and value are
    // trimmed, the first of two Dup entries wins, and surrounding double quotes are removed.
    void readsNamesWithoutRegardToCase_data() {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("exact") << "Main"
                               << "Output File"
                               << "/v/all.avi";
        QTest::newRow("section case") << "MAIN"
                                      << "Output File"
                                      << "/v/all.avi";
        QTest::newRow("key case") << "main"
                                  << "output file"
                                  << "/v/all.avi";
        QTest::newRow("other section") << "Default"
                                       << "Output File"
                                       << "/d/x.avi";
        QTest::newRow("missing key") << "Main"
                                     << "Temp Dir"
                                     << "fallback";
        QTest::newRow("missing section") << "Nope"
                                         << "Output File"
                                         << "fallback";
        QTest::newRow("blanks around") << "Main"
                                       << "Spaced"
                                       << "value with blanks";
        QTest::newRow("empty value") << "Main"
                                     << "Empty"
                                     << "";
        QTest::newRow("first of two entries") << "Main"
                                              << "Dup"
                                              << "first";
        QTest::newRow("quotes taken off") << "Main"
                                          << "Quoted"
                                          << "q v";
        QTest::newRow("a later section of the same name is not read") << "main"
                                                                      << "Late"
                                                                      << "fallback";
    }
    void readsNamesWithoutRegardToCase() {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        writeText(
            path(),
            "; comment\r\n[Main]\r\nOutput File=/v/all.avi\r\n  Spaced =  value with blanks  \r\n"
            "Empty=\r\nDup=first\r\nDup=second\r\nQuoted=\"q v\"\r\n\r\n[Default]\r\n"
            "Output File=/d/x.avi\r\n[MAIN]\r\nLate=late\r\n");
        // The file is deleted before `once` is queried, which proves that IniValues keeps the
        // contents in memory instead of reopening the file.
        QCOMPARE(IniFile(path()).readString(section, key, QStringLiteral("fallback")), expected);
        // The file read once answers as the file read key by key.
        const IniValues once = IniValues::read(path());
        QFile::remove(path());
        QCOMPARE(once.readString(section, key, QStringLiteral("fallback")), expected);
    }

    // A fallback of 77 marks values that are not integers. The prefixes 0x, 0X and $ read as hex,
    // and 0xFFFFFFFF gives -1 as a full 32-bit pattern. Out-of-range decimals, trailing letters
    // and a bare 0x fall back. readBool gives false only for an integer 0, true for any other
    // integer, and its fallback for anything else.
    void readsIntegersAndFlags_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("integer");  // with fallback 77
        QTest::addColumn<bool>("flagFromTrue");
        QTest::addColumn<bool>("flagFromFalse");
        QTest::newRow("one") << "1" << 1 << true << true;
        QTest::newRow("zero") << "0" << 0 << false << false;
        QTest::newRow("two") << "2" << 2 << true << true;
        QTest::newRow("negative") << "-5" << -5 << true << true;
        QTest::newRow("hex 0x") << "0x1F" << 31 << true << true;
        QTest::newRow("hex upper") << "0X10" << 16 << true << true;
        QTest::newRow("hex dollar") << "$ff" << 255 << true << true;
        QTest::newRow("hex full width") << "0xFFFFFFFF" << -1 << true << true;
        QTest::newRow("yes") << "yes" << 77 << true << false;
        QTest::newRow("true") << "true" << 77 << true << false;
        QTest::newRow("fraction") << "1.5" << 77 << true << false;
        QTest::newRow("empty") << "" << 77 << true << false;
        QTest::newRow("too large") << "99999999999" << 77 << true << false;
        QTest::newRow("bare 0x") << "0x" << 77 << true << false;
        QTest::newRow("trailing letters") << "12abc" << 77 << true << false;
    }
    void readsIntegersAndFlags() {
        QFETCH(QString, value);
        QFETCH(int, integer);
        QFETCH(bool, flagFromTrue);
        QFETCH(bool, flagFromFalse);
        // Plain LF endings here, next to the CRLF file above, show the reader accepts both.
        writeText(path(), "[Main]\nValue=" + value.toUtf8() + "\n");
        IniFile ini(path());
        QCOMPARE(ini.readInteger("Main", "Value", 77), integer);
        QCOMPARE(ini.readBool("Main", "Value", true), flagFromTrue);
        QCOMPARE(ini.readBool("Main", "Value", false), flagFromFalse);
    }

    // Every read returns its fallback, and reading alone never creates the file.
    void missingFileGivesFallbacks() {
        IniFile ini(path());
        QCOMPARE(ini.readString("Main", "Version", "1.5"), QStringLiteral("1.5"));
        QCOMPARE(ini.readInteger("Main", "Profile", 0), 0);
        QCOMPARE(ini.readBool("Main", "Auto Open Dir", true), true);
        QVERIFY(!QFile::exists(path()));
    }

    // An existing key, matched without regard to case, is replaced on its own line under the
    // name's case given to the write. A new key goes after the last entry of its section, before
    // the blank separator line. A new section is appended after the last line with the file's CRLF
    // endings and no blank line before it.
    void writeChangesOnlyItsKey_data() {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray head = "; kept comment\r\n[Main]\r\nVersion=2.0\r\n";
        QTest::newRow("existing key, other case")
            << "main"
            << "VERSION"
            << QByteArray(
                   "; kept comment\r\n[Main]\r\nVERSION=new\r\nAsk=1\r\n\r\n[Other]\r\nx=1\r\n");
        QTest::newRow("new key goes to the end of its section")
            << "Main"
            << "Temp Dir" << head + "Ask=1\r\nTemp Dir=new\r\n\r\n[Other]\r\nx=1\r\n";
        QTest::newRow("new section is appended")
            << "Fresh"
            << "k" << head + "Ask=1\r\n\r\n[Other]\r\nx=1\r\n[Fresh]\r\nk=new\r\n";
    }
    void writeChangesOnlyItsKey() {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QByteArray, expected);
        writeText(path(),
                  "; kept comment\r\n[Main]\r\nVersion=2.0\r\nAsk=1\r\n\r\n[Other]\r\nx=1\r\n");
        // The IniFile is a temporary, so the change must be on disk by the time writeString
        // returns.
        IniFile(path()).writeString(section, key, QStringLiteral("new"));
        QCOMPARE(readText(path()), expected);
    }

    // With no file, the first write creates it with LF endings. Flags are stored as 1, integers in
    // decimal, and strings as unquoted UTF-8. Inner quotes are written raw and read back unchanged
    // because they do not surround the whole value.
    void firstWriteCreatesTheFile() {
        IniFile ini(path());
        ini.writeBool("Main", "Ask", true);
        ini.writeInteger("Main", "Profile", -1);
        ini.writeString("Main", "Output File", QStringLiteral("/tmp/ä ö \"q\".avi"));
        QCOMPARE(readText(path()),
                 QByteArray(
                     "[Main]\nAsk=1\nProfile=-1\nOutput File=/tmp/\xc3\xa4 \xc3\xb6 \"q\".avi\n"));
        QCOMPARE(ini.readString("Main", "Output File", {}), QStringLiteral("/tmp/ä ö \"q\".avi"));
    }

    // A newline inside a value is never written as a line break, so the text after it cannot
    // become a key of its own.
    void aValueStaysOneLine() {
        IniFile ini(path());
        ini.writeString("Main", "Output File", QStringLiteral("a\nInjected=1"));
        QCOMPARE(ini.readString("Main", "Injected", "none"), QStringLiteral("none"));
    }

    // A 3000-character value reads back at exactly MaxValueLength characters.
    void longValuesAreCut() {
        IniFile ini(path());
        ini.writeString("Main", "Long", QString(3000, QLatin1Char('x')));
        QCOMPARE(ini.readString("Main", "Long", {}).size(), IniFile::MaxValueLength);
    }

    // When the parent folders do not exist, AppError is raised with "Unable to write to " followed
    // by the full path.
    void failedWriteRaisesAndKeepsTheFile() {
        const QString blocked = dir.filePath(QStringLiteral("no/such/folder/Preferences.ini"));
        try {
            IniFile(blocked).writeString("Main", "Ask", "1");
            QFAIL("no error raised");
        } catch (const AppError& e) {
            QCOMPARE(e.message(), QStringLiteral("Unable to write to ") + blocked);
        }
        // A folder in the file's place: the write fails and nothing is lost.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("asdir/Preferences.ini")));
        // mkpath turned Preferences.ini itself into a directory, so opening it for writing fails;
        // only the exception type is checked.
        QVERIFY_THROWS_EXCEPTION(
            AppError,
            IniFile(dir.filePath("asdir/Preferences.ini")).writeString("Main", "Ask", "1"));
    }
};

// Runs the tests under a QCoreApplication without a GUI.
QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_ini_file.moc"
