#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "engine/job_folders.h"
#include "platform/process_owner.h"

namespace {

bool writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

}  // namespace

class TestJobFolders : public QObject {
    Q_OBJECT

    // The id of a process that has ended.
    static qint64 endedPid() {
        QProcess p;
        p.start("true", QStringList());
        if (!p.waitForStarted()) return -1;
        const qint64 pid = p.processId();
        p.waitForFinished();
        return pid;
    }

private slots:
    // One record names the owner of a job folder, a hidden join file and the encoder's unfinished
    // file; only an owner known to be gone lets anything be removed. Records of earlier versions
    // ("<pid> <start> <boot id>") are still read.
    void ownerRecords_data() {
        QTest::addColumn<QString>("record");  // "self", "legacy self", "ended", ..., or as written
        QTest::addColumn<bool>("gone");
        QTest::newRow("this process") << "self" << false;
        QTest::newRow("this process, written by an earlier version") << "legacy self" << false;
        QTest::newRow("ended") << "ended" << true;
        QTest::newRow("ended, written by an earlier version") << "legacy ended" << true;
        QTest::newRow("pid taken by another process") << "reused" << true;
        QTest::newRow("an earlier boot") << "reboot" << true;
        QTest::newRow("an earlier boot, written by an earlier version") << "legacy reboot" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("garbage") << "garbage" << false;
        QTest::newRow("no pid") << ".12.abcdef01" << false;
        QTest::newRow("short boot") << "12.34.ab" << false;
    }
    void ownerRecords() {
        QFETCH(QString, record);
        QFETCH(bool, gone);
        const QString self = QString::fromStdString(ProcessOwner::current());
        QVERIFY(!self.isEmpty());
        QCOMPARE(self.section('.', 0, 0).toLongLong(), QCoreApplication::applicationPid());
        QVERIFY(ProcessOwner::recordOf(endedPid()).empty());
        QFile bootFile("/proc/sys/kernel/random/boot_id");
        QVERIFY(bootFile.open(QIODevice::ReadOnly));
        const QString boot = QString::fromLatin1(bootFile.readAll().trimmed());
        const QString pid = self.section('.', 0, 0), start = self.section('.', 1, 1);
        const QString ended = QString::number(endedPid());
        const QString otherBoot = boot.startsWith('0') ? "1" + boot.mid(1) : "0" + boot.mid(1);
        const QMap<QString, QString> records{
            {"self", self},
            {"legacy self", pid + ' ' + start + ' ' + boot},
            {"ended", ended + ".12345." + boot.left(8)},
            {"legacy ended", ended + " 12345 " + boot},
            {"reused", pid + ".1." + boot.left(8)},
            {"reboot", pid + '.' + start + '.' + otherBoot.left(8)},
            {"legacy reboot", pid + ' ' + start + ' ' + otherBoot},
        };
        const QString written = records.value(record, record);
        QCOMPARE(ProcessOwner::gone(written.toStdString()), gone);
        QCOMPARE(ProcessOwner::gone((written + "\n").toStdString()), gone);
    }

    // Which folders the next job clears away: only those whose owner is known to be gone, and of
    // those only the files a job makes.
    void removeAbandoned_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("owner");  // "self", "ended", "reused", "reboot", "none", text
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("left");  // what stays of the folder; "-": the folder is gone
        const QStringList jobFiles{
            "0.avi", "1.avi", "12.avi", ".3.avi.tmp-x", "4.mkv", ".5.mp4.partial-x", "owner"};
        QTest::newRow("owner running") << "job-a"
                                       << "self" << jobFiles << jobFiles;
        QTest::newRow("owner ended") << "job-a"
                                     << "ended" << jobFiles << QStringList{"-"};
        QTest::newRow("pid taken by another process") << "job-a"
                                                      << "reused" << jobFiles << QStringList{"-"};
        QTest::newRow("owner of an earlier boot") << "job-a"
                                                  << "reboot" << jobFiles << QStringList{"-"};
        QTest::newRow("no owner on record")
            << "job-a"
            << "none" << QStringList{"0.avi"} << QStringList{"0.avi"};
        QTest::newRow("a record that cannot be read")
            << "job-a"
            << "garbage" << QStringList{"0.avi", "owner"} << QStringList{"0.avi", "owner"};
        QTest::newRow("someone else's files stay")
            << "job-a"
            << "ended" << QStringList{"0.avi", "notes.txt", "clip0.avi", "packets.log", "owner"}
            << QStringList{"clip0.avi", "notes.txt"};
        QTest::newRow("not a job folder")
            << "work-a"
            << "ended" << QStringList{"0.avi", "owner"} << QStringList{"0.avi", "owner"};
    }
    void removeAbandoned() {
        QFETCH(QString, folder);
        QFETCH(QString, owner);
        QFETCH(QStringList, files);
        QFETCH(QStringList, left);
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QString dir = temp.filePath(folder);
        QVERIFY(QDir().mkpath(dir));
        const QByteArray self = QByteArray::fromStdString(ProcessOwner::current());
        const QList<QByteArray> parts = self.split('.');
        const QByteArray otherBoot = parts[2].startsWith('0') ? "11111111" : "00000000";
        QByteArray record = owner.toUtf8();
        if (owner == "self") record = self;
        if (owner == "ended") record = QByteArray::number(endedPid()) + ".12345." + parts[2];
        if (owner == "reused") record = parts[0] + ".1." + parts[2];
        if (owner == "reboot") record = parts[0] + '.' + parts[1] + '.' + otherBoot;
        for (const QString& name : files)
            QVERIFY(writeFile(dir + "/" + name, name == "owner" ? record : "data"));
        if (owner != "none" && !files.contains("owner")) QVERIFY(writeFile(dir + "/owner", record));
        // Another job's live folder beside it is never touched.
        QVERIFY(QDir().mkpath(temp.filePath("job-live")));
        QVERIFY(writeFile(temp.filePath("job-live/0.avi"), "live"));
        QVERIFY(writeFile(temp.filePath("job-live/owner"), self));

        const QStringList removed = JobFolders::removeAbandoned(temp.path());
        if (left == QStringList{"-"}) {
            QVERIFY(!QFileInfo::exists(dir));
            QCOMPARE(removed, QStringList{dir});
        } else {
            left.sort();
            QCOMPARE(entries(dir), left);
        }
        QCOMPARE(entries(temp.filePath("job-live")), QStringList({"0.avi", "owner"}));
    }

    // The hidden file a join writes beside its output names its owner: one left by a job that
    // was killed outright goes with the next job in that folder, one being written stays.
    void abandonedJoinFiles() {
        QTemporaryDir out;
        const QString mine = QString::fromStdString(ProcessOwner::current());
        QVERIFY(!mine.isEmpty());
        const qint64 ended = endedPid();
        QVERIFY(ended > 0);
        const QString boot = mine.section('.', 2);
        const QString gone = QString::number(ended) + ".1." + boot;
        const QString otherBoot =
            mine.section('.', 0, 1) + (boot == "00000000" ? ".11111111" : ".00000000");
        const QStringList kept{
            JobFolders::joiningPrefix(mine) + "Ab12Cd.joined.avi",  // a job still writing
            ".joining-Ab12Cd.joined.avi",                           // no owner in the name
            ".joining-notes.txt",
            "joined.avi",
            ".joined.avi.partial-" + mine + "-Zx9Yw8",  // an encoder still writing
            ".joined.avi.partial-Zx9Yw8",               // no owner in the name
        };
        const QStringList removed{
            JobFolders::joiningPrefix(gone) + "Xy34Zw.joined.avi",
            "." + JobFolders::joiningPrefix(gone) + "Xy34Zw.joined.avi.partial-q1w2e3",
            JobFolders::joiningPrefix(otherBoot) + "Qq11Ww.joined.mkv",
            ".joined.avi.partial-" + gone + "-Zx9Yw8",  // an encoder killed outright
        };
        for (const QString& name : kept + removed) QVERIFY(writeFile(out.filePath(name), "data"));
        const QStringList gotRemoved = JobFolders::removeAbandonedJoinFiles(out.path() + "/");
        QCOMPARE(gotRemoved.size(), removed.size());
        QStringList expected = kept;
        expected.sort();
        QCOMPARE(entries(out.path()), expected);
    }
};

QTEST_GUILESS_MAIN(TestJobFolders)
#include "tst_job_folders.moc"
