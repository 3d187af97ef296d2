#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "engine/job_folders.h"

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
    void ownRecordIsAlive() {
        const QByteArray own = JobFolders::ownerRecord(QCoreApplication::applicationPid());
        QCOMPARE(own.split(' ').size(), 3);
        QVERIFY(JobFolders::ownerAlive(own));
        QVERIFY(JobFolders::ownerRecord(endedPid()).isEmpty());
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
        const QByteArray self = JobFolders::ownerRecord(QCoreApplication::applicationPid());
        const QList<QByteArray> parts = self.split(' ');
        QByteArray record = owner.toUtf8();
        if (owner == "self") record = self;
        if (owner == "ended") record = QByteArray::number(endedPid()) + " 12345 " + parts[2];
        if (owner == "reused") record = parts[0] + " 1 " + parts[2];
        if (owner == "reboot") record = parts[0] + ' ' + parts[1] + " 0000-other-boot";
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
        const QString mine = JobFolders::ownerTag(QCoreApplication::applicationPid());
        QVERIFY(!mine.isEmpty());
        QVERIFY(JobFolders::ownerTagAlive(mine));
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
        };
        const QStringList removed{
            JobFolders::joiningPrefix(gone) + "Xy34Zw.joined.avi",
            "." + JobFolders::joiningPrefix(gone) + "Xy34Zw.joined.avi.partial-q1w2e3",
            JobFolders::joiningPrefix(otherBoot) + "Qq11Ww.joined.mkv",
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
