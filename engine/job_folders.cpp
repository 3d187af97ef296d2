#include "engine/job_folders.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "platform/process_owner.h"

namespace JobFolders {

namespace {

QByteArray readFile(const QString& path) {
    QFile file(path);
    // Small files only: /proc entries and owner records.
    return file.open(QIODevice::ReadOnly) ? file.read(4096) : QByteArray();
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

bool writeOwner(const QString& jobFolder) {
    QFile file(QDir(jobFolder).filePath(QLatin1String(OwnerFileName)));
    const QByteArray record = QByteArray::fromStdString(ProcessOwner::current()) + '\n';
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
        if (!ProcessOwner::gone(readFile(ownerFile).toStdString())) continue;
        removeJobFiles(folder);
        removed << folder;
    }
    return removed;
}

QString joiningPrefix(const QString& owner) {
    return QStringLiteral(".joining-") + owner + QLatin1Char('-');
}

QStringList removeAbandonedJoinFiles(const QString& outputFolder) {
    // ".joining-<owner>-XXXXXX…" (and the encoder's unfinished file made from that name), and the
    // encoder's ".<name>.partial-<owner>-XXXXXX" of any output.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(?:\.?\.joining-|\..*\.partial-)([0-9]+\.[0-9]+\.[0-9a-f]{8})-[A-Za-z0-9]{6})"));
    const QDir dir(outputFolder);
    QStringList removed;
    const QStringList names =
        dir.entryList({QStringLiteral("*.joining-*"), QStringLiteral(".*.partial-*")},
                      QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QRegularExpressionMatch m = pattern.match(name);
        if (!m.hasMatch() || !ProcessOwner::gone(m.captured(1).toStdString())) continue;
        const QString path = dir.filePath(name);
        if (QFileInfo(path).isSymLink()) continue;
        if (QFile::remove(path)) removed << path;
    }
    return removed;
}

}  // namespace JobFolders
