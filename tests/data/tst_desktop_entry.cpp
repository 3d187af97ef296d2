#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "tests/support/test_clips.h"

namespace {

// The entry's file name, which xdg-mime must also report as the default.
const QString kEntryName = QStringLiteral("orvane-video-joiner.desktop");

// A stand-in for the program: writes its arguments, one a line, beside itself.
const QByteArray kStandIn = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/arguments\"\n";

// Joins the source tree from ORVANE_SOURCE_DIR with a relative name. An unset variable yields a
// path that starts at "/".
QString sourceFile(const QString& name) {
    return qEnvironmentVariable("ORVANE_SOURCE_DIR") + QLatin1Char('/') + name;
}

// Stops at the first tool not found on PATH and puts its name in missing for the skip message.
bool haveTools(const QStringList& tools, QString& missing) {
    for (const QString& tool : tools) {
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            missing = tool;
            return false;
        }
    }
    return true;
}

}  // namespace

// The menu entry as the install step writes it, in a private data folder: only this entry is
// known there, as on a desktop where the user never chose a default application.
class TestDesktopEntry : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    QString clip_;

    QString path(const QString& name) const { return dir_.filePath(name); }
    QString applications() const { return path(QStringLiteral("data/applications")); }

    // Starts from an empty environment, so only PATH is inherited. Both XDG_*_DIRS point at the
    // empty none folder, so no system entries or defaults are seen.
    QProcessEnvironment environment() const {
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_DATA_DIRS"), path(QStringLiteral("none")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), path(QStringLiteral("none")));
        // xdg-open asks only whether a display is named before it looks for an application.
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":0"));
        return env;
    }

    // Runs a tool in the private environment; its standard output, trimmed.
    QString run(const QString& program, const QStringList& arguments, int* exitCode = nullptr) {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(program, arguments);
        // A tool still running after 60 seconds is killed, and a crash or kill reports exit code
        // -1.
        if (!p.waitForFinished(60000)) p.kill();
        if (exitCode) *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    // Writes the entry for a program under `prefix` (a stand-in there) into the data folder.
    bool writeEntry(const QString& prefix) {
        if (!QDir().mkpath(prefix)) return false;
        QFile standIn(prefix + QStringLiteral("/orvane-video-joiner"));
        // A short write fails the step just as a failed open does.
        if (!standIn.open(QIODevice::WriteOnly) || standIn.write(kStandIn) != kStandIn.size())
            return false;
        standIn.close();
        standIn.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The arguments file from an earlier row is removed, so argumentsReceived() sees only this
        // run.
        QFile::remove(prefix + QStringLiteral("/arguments"));
        int code = -1;
        // The -D definitions come before -P, as cmake needs them set before the script runs. Only
        // the exit code decides success.
        run(QStringLiteral(CMAKE_COMMAND_PATH),
            {QStringLiteral("-DTEMPLATE=") + sourceFile("data/orvane-video-joiner.desktop.in"),
             QStringLiteral("-DPREFIX=") + prefix,
             QStringLiteral("-DOUTPUT=") + applications() + QLatin1Char('/') + kEntryName,
             QStringLiteral("-P"), sourceFile("data/desktop_entry.cmake")},
            &code);
        return code == 0;
    }

    QStringList argumentsReceived(const QString& prefix) {
        QFile f(prefix + QStringLiteral("/arguments"));
        if (!f.open(QIODevice::ReadOnly)) return {};
        // A missing file gives an empty list, and empty lines are dropped.
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private slots:
    // The folders named by environment() must exist before any tool runs. The clip's name holds a
    // blank so the launch tests show that it arrives as one argument.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        for (const char* folder : {"home", "none", "config", "data/applications"})
            QVERIFY(QDir().mkpath(path(QLatin1String(folder))));
        clip_ = path(QStringLiteral("two words.avi"));
        QVERIFY(TestClips::makeClip(clip_, 0.2, 32, 24));
    }

    void entryIsValid_data() {
        QTest::addColumn<QString>("prefix");
        QTest::newRow("plain folder") << "opt/joiner";
        // A prefix with a blank and double quotes checks that the filled Exec line still
        // validates.
        QTest::newRow("folder with a blank and a quote") << "opt/my \"joiner\"";
    }
    void entryIsValid() {
        QFETCH(QString, prefix);
        QString missing;
        if (!haveTools({QStringLiteral("desktop-file-validate")}, missing))
            QSKIP(qPrintable(missing + QStringLiteral(" is not installed")));
        QVERIFY(writeEntry(path(prefix)));
        int code = -1;
        const QString complaints = run(QStringLiteral("desktop-file-validate"),
                                       {applications() + QLatin1Char('/') + kEntryName}, &code);
        QCOMPARE(complaints, QString());
        QCOMPARE(code, 0);
    }

    void declaresVideosOnly_data() {
        QTest::addColumn<QString>("mimeType");
        QTest::addColumn<bool>("ours");
        // With no other entry known, xdg-mime names this entry only for the types it declares and
        // answers nothing for the rest.
        QTest::newRow("folders") << "inode/directory" << false;
        QTest::newRow("AVI") << "video/x-msvideo" << true;
        QTest::newRow("Matroska") << "video/x-matroska" << true;
        QTest::newRow("WebM") << "video/webm" << true;
        QTest::newRow("MPEG transport stream") << "video/mp2t" << true;
        QTest::newRow("text") << "text/plain" << false;
    }
    void declaresVideosOnly() {
        QFETCH(QString, mimeType);
        QFETCH(bool, ours);
        QString missing;
        if (!haveTools({QStringLiteral("xdg-mime"), QStringLiteral("update-desktop-database")},
                       missing))
            QSKIP(qPrintable(missing + QStringLiteral(" is not installed")));
        QVERIFY(writeEntry(path(QStringLiteral("opt/joiner"))));
        // Rebuilds the MIME cache in the applications folder before the query.
        run(QStringLiteral("update-desktop-database"), {applications()});
        const QString answer = run(QStringLiteral("xdg-mime"),
                                   {QStringLiteral("query"), QStringLiteral("default"), mimeType});
        QCOMPARE(answer, ours ? kEntryName : QString());
    }

    void desktopRunsTheProgramWithTheFile_data() {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("xdg-open") << "xdg-open"
                                  << "opt/joiner";
        QTest::newRow("launcher") << "gio"
                                  << "opt/joiner";
        QTest::newRow("launcher, folder with a blank and a quote") << "gio"
                                                                   << "opt/my \"joiner\"";
    }
    void desktopRunsTheProgramWithTheFile() {
        QFETCH(QString, opener);
        QFETCH(QString, prefix);
        QString missing;
        if (!haveTools({opener, QStringLiteral("update-desktop-database"),
                        QStringLiteral("xdg-mime"), QStringLiteral("file")},
                       missing))
            QSKIP(qPrintable(missing + QStringLiteral(" is not installed")));
        const QString folder = path(prefix);
        QVERIFY(writeEntry(folder));
        run(QStringLiteral("update-desktop-database"), {applications()});
        int code = -1;
        // gio launch names the entry directly, while xdg-open gets only the clip and must pick the
        // entry by the clip's type.
        if (opener == QLatin1String("gio")) {
            run(opener,
                {QStringLiteral("launch"), applications() + QLatin1Char('/') + kEntryName, clip_},
                &code);
        } else {
            run(opener, {clip_}, &code);
        }
        QCOMPARE(code, 0);
        // The program runs detached from the opener: wait for what it writes.
        QTRY_COMPARE(argumentsReceived(folder), QStringList{clip_});
    }
};

QTEST_GUILESS_MAIN(TestDesktopEntry)
#include "tst_desktop_entry.moc"
