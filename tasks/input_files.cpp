#include "tasks/input_files.h"

#include <QDir>
#include <QFile>
#include <algorithm>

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
    const QDir dir(folder);
    if (!dir.exists()) return {};
    // Without QDir::Hidden and QDir::System: no dot files, no device nodes.
    QStringList names = dir.entryList(QDir::Files, QDir::NoSort);
    names.erase(std::remove_if(names.begin(), names.end(),
                               [&](const QString& n) { return !IsInputFile(n, extensions); }),
                names.end());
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
