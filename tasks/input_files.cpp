#include "tasks/input_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <memory>

#include "media/take_finder.h"
#include "platform/app_error.h"
#include "platform/paths.h"

QStringList InputExtensions() {
    // The classic eight first, then what cameras, phones and the web write today.
    return {QStringLiteral(".avi"),  QStringLiteral(".mpg"), QStringLiteral(".mpeg"),
            QStringLiteral(".mp4"),  QStringLiteral(".wmv"), QStringLiteral(".mov"),
            QStringLiteral(".vob"),  QStringLiteral(".asf"), QStringLiteral(".mkv"),
            QStringLiteral(".webm"), QStringLiteral(".m4v"), QStringLiteral(".mts"),
            QStringLiteral(".m2ts"), QStringLiteral(".ts"),  QStringLiteral(".3gp"),
            QStringLiteral(".flv"),  QStringLiteral(".ogv")};
}

QString InputMask() {
    QString mask;
    for (const QString& ext : InputExtensions()) mask += QLatin1Char('*') + ext + QLatin1Char(';');
    return mask;
}

bool isInputFile(const QString& path, const QStringList& extensions) {
    return extensions.contains(asciiLower(extractFileExt(path)));
}

QStringList listInputFiles(const QString& folder, const QStringList& extensions) {
    if (folder.isEmpty()) return {};
    // The folder is read as the file system gives the names: QDir would skip a name that is not
    // valid UTF-8 without a word. Such a name is listed as decoded (its odd bytes shown as
    // U+FFFD); the file then cannot be opened under it, and the probe says so by name.
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(QFile::encodeName(folder).constData()),
                                                  ::closedir);
    if (!dir) return {};
    QStringList names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const char* raw = entry->d_name;
        // No dot files; only ordinary files, also through a link (no folders, device nodes,
        // pipes or broken links).
        if (raw[0] == '.') continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir.get()), raw, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
        const QString name = QFile::decodeName(raw);
        if (isInputFile(name, extensions)) names << name;
    }
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = QString::compare(takeOrderName(a), takeOrderName(b), Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;  // names differing only in case keep a fixed order
    });
    return names;
}

namespace {

// Compares runs of digits by their value and other text without regard to case. Written out
// rather than left to QCollator, whose numeric mode is off in the C locale.
int naturalCompare(const QString& a, const QString& b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            const qsizetype si = i, sj = j;
            while (i < a.size() && a[i].isDigit()) ++i;
            while (j < b.size() && b[j].isDigit()) ++j;
            QStringView x = QStringView(a).mid(si, i - si), y = QStringView(b).mid(sj, j - sj);
            while (x.size() > 1 && x.front() == QLatin1Char('0')) x = x.mid(1);
            while (y.size() > 1 && y.front() == QLatin1Char('0')) y = y.mid(1);
            if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
            if (const int c = x.compare(y); c != 0) return c;
            continue;
        }
        const qsizetype si = i, sj = j;
        while (i < a.size() && !a[i].isDigit()) ++i;
        while (j < b.size() && !b[j].isDigit()) ++j;
        const int c = QStringView(a)
                          .mid(si, i - si)
                          .compare(QStringView(b).mid(sj, j - sj), Qt::CaseInsensitive);
        if (c != 0) return c;
    }
    return (i < a.size()) - (j < b.size());
}

}  // namespace

QString takeOrderName(const QString& fileName) {
    return QString::fromStdString(takeOrderName(fileName.toStdString()));
}

bool naturalNameLess(const QString& a, const QString& b) {
    if (const int byName =
            naturalCompare(takeOrderName(extractFileName(a)), takeOrderName(extractFileName(b)));
        byName != 0)
        return byName < 0;
    if (const int byPath = naturalCompare(a, b); byPath != 0) return byPath < 0;
    return a < b;
}

QStringList inNameOrder(QStringList paths) {
    std::stable_sort(paths.begin(), paths.end(), naturalNameLess);
    return paths;
}

qint64 inputBytes(const QString& path) {
    qint64 bytes = 0;
    for (const std::string& part : byteStreamParts(path.toStdString()))
        bytes += QFileInfo(QString::fromStdString(part)).size();
    return bytes;
}

QStringList CommandLineEntries(const QStringList& arguments) {
    if (arguments.isEmpty() ||
        asciiLower(extractFileExt(arguments.first())) != QLatin1String(".tmp"))
        return arguments;
    QFile list(arguments.first());
    if (!list.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Cannot open the list file %1").arg(arguments.first()));
    QString text = QString::fromUtf8(list.readAll());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList entries = text.split(QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n'))) entries.removeLast();
    return entries;
}

QStringList cameraStreamFolders(const QString& folder) {
    QStringList found;
    const QList<QStringList> routes = {
        {"PRIVATE", "AVCHD", "BDMV", "STREAM"}, {"AVCHD", "BDMV", "STREAM"}, {"BDMV", "STREAM"}};
    for (const QStringList& route : routes) {
        QString at = QDir::cleanPath(folder);
        for (const QString& step : route) {
            const QStringList names = QDir(at)
                                          .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                                          .filter(step, Qt::CaseInsensitive);
            const auto it = std::find_if(names.begin(), names.end(), [&](const QString& n) {
                return n.compare(step, Qt::CaseInsensitive) == 0;
            });
            if (it == names.end()) {
                at.clear();
                break;
            }
            at += QLatin1Char('/') + *it;
        }
        if (!at.isEmpty() && !found.contains(at)) found << at;
    }
    // A camera folder's name is three digits and five letters, digits or underscores.
    static const QRegularExpression cameraFolder(QStringLiteral("^[1-9][0-9]{2}\\w{5}$"));
    QString dcim = QDir::cleanPath(folder);
    if (QFileInfo(dcim).fileName().compare(QLatin1String("DCIM"), Qt::CaseInsensitive) != 0) {
        const QStringList names = QDir(dcim).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        const auto it = std::find_if(names.begin(), names.end(), [](const QString& n) {
            return n.compare(QLatin1String("DCIM"), Qt::CaseInsensitive) == 0;
        });
        dcim = it == names.end() ? QString() : dcim + QLatin1Char('/') + *it;
    }
    if (!dcim.isEmpty()) {
        QStringList names = QDir(dcim).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& name : names)
            if (cameraFolder.match(name).hasMatch()) found << dcim + QLatin1Char('/') + name;
    }
    return found;
}
