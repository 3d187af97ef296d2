/*
 * Returns the test override when one is set, else the executable's directory, passed through
 * WithTrailingBackslash.
 */
#include "platform/app_folder.h"

#include <QCoreApplication>

#include "platform/paths.h"

namespace {
QString& overrideFolder() {
    static QString folder;
    return folder;
}
}  // namespace

QString applicationFolder() {
    if (!overrideFolder().isEmpty()) return overrideFolder();
    return WithTrailingBackslash(QCoreApplication::applicationDirPath());
}

void setApplicationFolderForTests(const QString& folder) {
    // An empty folder clears the override, so applicationFolder goes back to the executable's
    // directory.
    overrideFolder() = folder.isEmpty() ? QString() : WithTrailingBackslash(folder);
}
