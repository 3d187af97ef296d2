#include "tasks/input_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <memory>

#include "platform/app_error.h"
#include "platform/paths.h"

QStringList InputExtensions() {
    return {QStringLiteral(".avi"), QStringLiteral(".mpg"), QStringLiteral(".mpeg"),
            QStringLiteral(".mp4"), QStringLiteral(".wmv"), QStringLiteral(".mov"),
            QStringLiteral(".vob"), QStringLiteral(".asf")};
}

QString InputMask() {
    QString mask;
    for (const QString& ext : InputExtensions()) mask += QLatin1Char('*') + ext + QLatin1Char(';');
    return mask;
}

bool IsInputFile(const QString& path, const QStringList& extensions) {
    return extensions.contains(AsciiLower(ExtractFileExt(path)));
}

QStringList ListInputFiles(const QString& folder, const QStringList& extensions) {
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
        if (IsInputFile(name, extensions)) names << name;
    }
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = QString::compare(a, b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;  // names differing only in case keep a fixed order
    });
    return names;
}

QStringList CommandLineEntries(const QStringList& arguments) {
    if (arguments.isEmpty() ||
        AsciiLower(ExtractFileExt(arguments.first())) != QLatin1String(".tmp"))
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
