#include "engine/job_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace JobFolders {

namespace {

QByteArray readFile(const QString& path) {
    QFile file(path);
    // Small files only: /proc entries and owner records.
    return file.open(QIODevice::ReadOnly) ? file.read(4096) : QByteArray();
}

QByteArray bootId() {
    return readFile(QStringLiteral("/proc/sys/kernel/random/boot_id")).trimmed();
}

// Field 22 of /proc/<pid>/stat; the fields after the command name, which may hold blanks and
// parentheses itself, start with field 3.
QByteArray startTime(qint64 pid) {
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0) return {};
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    constexpr int kStartTimeAfterName = 22 - 3;
    return fields.size() > kStartTimeAfterName ? fields.at(kStartTimeAfterName) : QByteArray();
}

// Intermediates are "<n>.avi" (or, for jobs that copy streams, "<n>.mkv", "<n>.mp4", "<n>.mov");
// an encoder writing one through a temporary file names it after it ("<n>.avi.…", ".<n>.avi…").
bool isJobFile(const QString& name) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\.?[0-9]+\.(avi|mkv|mp4|mov)(\..*)?$)"),
        QRegularExpression::CaseInsensitiveOption);
    return name == QLatin1String(OwnerFileName) || name == QLatin1String(PacketLogName) ||
           name == QLatin1String(PartListName) || pattern.match(name).hasMatch();
}

}  // namespace

QByteArray ownerRecord(qint64 pid) {
    const QByteArray start = startTime(pid);
    const QByteArray boot = bootId();
    if (start.isEmpty() || boot.isEmpty()) return {};
    return QByteArray::number(pid) + ' ' + start + ' ' + boot;
}

bool ownerAlive(const QByteArray& record) {
    const QList<QByteArray> parts = record.simplified().split(' ');
    bool ok = false;
    const qint64 pid = parts.value(0).toLongLong(&ok);
    if (parts.size() != 3 || !ok || pid <= 0) return true;
    // Another boot: every process of that boot is gone.
    if (parts.at(2) != bootId()) return bootId().isEmpty();
    return ownerRecord(pid) == record.simplified();
}

bool writeOwner(const QString& jobFolder) {
    QFile file(QDir(jobFolder).filePath(QLatin1String(OwnerFileName)));
    const QByteArray record = ownerRecord(QCoreApplication::applicationPid()) + '\n';
    return record.size() > 1 && file.open(QIODevice::WriteOnly) &&
           file.write(record) == record.size() && file.flush();
}

void removeJobFiles(const QString& jobFolder) {
    const QDir dir(jobFolder);
    const QStringList names =
        dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (isJobFile(name)) QFile::remove(dir.filePath(name));
    }
    QDir().rmdir(dir.absolutePath());
}

QStringList removeAbandoned(const QString& tempFolder) {
    const QDir temp(tempFolder);
    QStringList removed;
    const QStringList folders = temp.entryList({QLatin1String(NamePrefix) + QLatin1Char('*')},
                                               QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : folders) {
        const QString folder = temp.filePath(name);
        // A link is not a folder of ours, whatever it points to.
        if (QFileInfo(folder).isSymLink()) continue;
        const QString ownerFile = QDir(folder).filePath(QLatin1String(OwnerFileName));
        // No record: a folder just being made, or not a job's; either way not ours to judge.
        if (!QFileInfo(ownerFile).isFile()) continue;
        if (ownerAlive(readFile(ownerFile))) continue;
        removeJobFiles(folder);
        removed << folder;
    }
    return removed;
}

QString ownerTag(qint64 pid) {
    const QByteArray start = startTime(pid);
    const QByteArray boot = bootId();
    if (start.isEmpty() || boot.size() < 8) return {};
    return QString::number(pid) + QLatin1Char('.') + QString::fromLatin1(start) + QLatin1Char('.') +
           QString::fromLatin1(boot.left(8));
}

bool ownerTagAlive(const QString& tag) {
    const QStringList parts = tag.split(QLatin1Char('.'));
    bool ok = false;
    const qint64 pid = parts.value(0).toLongLong(&ok);
    if (parts.size() != 3 || !ok || pid <= 0) return true;
    const QByteArray boot = bootId();
    if (boot.size() < 8) return true;
    // Another boot: every process of that boot is gone.
    if (parts.at(2) != QString::fromLatin1(boot.left(8))) return false;
    return startTime(pid) == parts.at(1).toLatin1();
}

QString joiningPrefix(const QString& tag) {
    return QStringLiteral(".joining-") + tag + QLatin1Char('-');
}

QStringList removeAbandonedJoinFiles(const QString& outputFolder) {
    // ".joining-<tag>-XXXXXX…", and the encoder's ".<that name>.partial-…" made from it.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\.?\.joining-([0-9]+\.[0-9]+\.[0-9a-f]{8})-[A-Za-z0-9]{6})"));
    const QDir dir(outputFolder);
    QStringList removed;
    const QStringList names =
        dir.entryList({QStringLiteral("*.joining-*")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QRegularExpressionMatch m = pattern.match(name);
        if (!m.hasMatch() || ownerTagAlive(m.captured(1))) continue;
        const QString path = dir.filePath(name);
        if (QFileInfo(path).isSymLink()) continue;
        if (QFile::remove(path)) removed << path;
    }
    return removed;
}

}  // namespace JobFolders
