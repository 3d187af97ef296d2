#include "engine/output_placement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>

#include "engine/job_folders.h"
#include "platform/paths.h"
#include "platform/posix_files.h"
#include "platform/process_owner.h"

namespace {

constexpr int kMaxReserveTries = 100;

QString randomTag() {
    static constexpr char kChars[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString tag;
    for (int i = 0; i < 6; ++i)
        tag += QLatin1Char(kChars[QRandomGenerator::global()->bounded(int(sizeof kChars) - 1)]);
    return tag;
}

int renameNoReplace(const QByteArray& from, const QByteArray& to) {
    return PosixFiles::renameNoReplace(from.constData(), to.constData());
}

// Makes the rename that placed a file durable.
void syncFolder(const QString& folder) {
    PosixFiles::syncFolder(QFile::encodeName(folder).constData());
}

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

namespace OutputPlacement {

QString numberedName(const QString& outputPath, const QString& outputExt, int n) {
    const QString name = extractFileName(outputPath);
    const QString ext = outputExt.isEmpty() ? extractFileExt(name) : outputExt;
    return extractFilePath(outputPath) + RemoveExt(name) + QLatin1Char('_') + QString::number(n) +
           ext;
}

QString firstFreeName(const QString& outputPath, const QString& outputExt) {
    for (int n = 1;; ++n) {
        const QString candidate = numberedName(outputPath, outputExt, n);
        if (!QFileInfo::exists(candidate)) return candidate;
    }
}

Result<QString> moveToFreeName(const QString& file, const QString& outputPath,
                               const QString& outputExt) {
    const QByteArray from = QFile::encodeName(file);
    // Far more names than any folder holds; a bound keeps a broken file system from looping.
    constexpr int kMaxTries = 100000;
    for (int n = 1; n <= kMaxTries; ++n) {
        const QString candidate = numberedName(outputPath, outputExt, n);
        const int failure = renameNoReplace(from, QFile::encodeName(candidate));
        if (failure == 0) return candidate;
        if (failure != EEXIST) return Failure(errnoText(failure));
    }
    return Failure(QStringLiteral("no free name was found"));
}

QString joiningName(const QString& outputPath, const QString& ext, const QString& tag) {
    // The encoder makes its own unfinished file from this name plus a few bytes; both must stay
    // within a file name's 255 bytes, so an overlong output name gives way to its extension.
    constexpr qsizetype kMaxNameBytes = 180;
    QString name = extractFileName(outputPath);
    if (!name.endsWith(ext)) name += ext;
    if (QFile::encodeName(name).size() > kMaxNameBytes)
        name = QFile::encodeName(ext).size() <= kMaxNameBytes / 2 ? ext : QString();
    QString hidden = JobFolders::joiningPrefix(tag).chopped(1);
    if (!name.isEmpty() && !name.startsWith(QLatin1Char('.'))) hidden += QLatin1Char('.');
    return extractFilePath(outputPath) + hidden + name;
}

QString keptName(const QString& outputPath, const QString& when) {
    const QString name = extractFileName(outputPath);
    return extractFilePath(outputPath) + RemoveExt(name) + QStringLiteral(" (joined ") + when +
           QLatin1Char(')') + extractFileExt(name);
}

}  // namespace OutputPlacement

Result<void> JoinFile::reserve(const QString& outputPath, const QString& ext) {
    // What a job killed outright left beside its output; never a file of a job still running.
    JobFolders::removeAbandonedJoinFiles(extractFilePath(outputPath));
    const QString owner = QString::fromStdString(ProcessOwner::current());
    for (int attempt = 0; attempt < kMaxReserveTries; ++attempt) {
        const QString tag = owner.isEmpty() ? randomTag() : owner + QLatin1Char('-') + randomTag();
        const QString candidate = OutputPlacement::joiningName(outputPath, ext, tag);
        // O_EXCL: the name is the job's alone. The mode is what a new file would get; the
        // encoder puts its finished file over this one, which is ours to replace.
        const int fd = ::open(QFile::encodeName(candidate).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            path_ = candidate;
            return {};
        }
        if (errno != EEXIST) return Failure(errnoText(errno));
    }
    return Failure(QStringLiteral("no free name was found"));
}

void JoinFile::remove() {
    if (path_.isEmpty()) return;
    QFile::remove(path_);
    // An encoder that was killed, or kept its file, leaves it under a name made from ours.
    const QFileInfo info(path_);
    QDir folder = info.dir();
    const QStringList leftovers =
        folder.entryList({QLatin1Char('.') + info.fileName() + QStringLiteral(".partial-*")},
                         QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : leftovers) folder.remove(name);
    path_.clear();
}

Result<JoinFile::Placement> JoinFile::place(const QString& wanted, const QString& outputPath,
                                            const QString& outputExt, bool mayReplace,
                                            bool renameExisting) {
    using Outcome = Placement::Outcome;
    const QByteArray from = QFile::encodeName(path_);
    const QString folder = extractFilePath(wanted);
    int failure = 0;
    if (mayReplace) {
        // The replaced file's permissions stay with the name.
        if (struct stat old{};
            ::stat(QFile::encodeName(wanted).constData(), &old) == 0 && S_ISREG(old.st_mode))
            ::chmod(from.constData(), old.st_mode & 07777);
        if (::rename(from.constData(), QFile::encodeName(wanted).constData()) != 0) failure = errno;
    } else {
        failure = renameNoReplace(from, QFile::encodeName(wanted));
    }
    if (failure == 0) {
        path_.clear();
        syncFolder(folder);
        return Placement{Outcome::Placed, wanted, {}};
    }
    if (failure == EEXIST && renameExisting) {
        const Result<QString> moved = OutputPlacement::moveToFreeName(path_, outputPath, outputExt);
        const QString hidden = path_;
        path_.clear();
        if (moved) {
            syncFolder(folder);
            return Placement{Outcome::Placed, *moved, {}};
        }
        // Kept hidden: the only name left to it.
        return Placement{Outcome::KeptHidden, hidden, moved.failure().text};
    }
    if (failure == EEXIST) {
        // Someone else's file now has the name: the finished join is kept where the user sees it.
        const QString visible = OutputPlacement::keptName(
            wanted, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh-mm-ss")));
        QString kept = visible;
        if (renameNoReplace(from, QFile::encodeName(visible)) != 0) {
            // Without a free name either it stays where it is.
            const Result<QString> moved =
                OutputPlacement::moveToFreeName(path_, visible, QString());
            kept = moved ? *moved : path_;
        }
        path_.clear();
        syncFolder(folder);
        return Placement{Outcome::KeptVisible, kept, {}};
    }
    return Failure(errnoText(failure));
}
