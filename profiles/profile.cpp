#include "profiles/profile.h"

#include "platform/app_folder.h"

namespace {
QString& outputExt() {
    static QString ext;
    return ext;
}
}  // namespace

QStringList ListFilesByExt(const QString&, const QString&) { return {}; }
QString ProfileFolder() { return applicationFolder() + QStringLiteral("Profiles/"); }
QString ProfilePathFor(const QString& name) { return ProfileFolder() + name + QStringLiteral(".bpf"); }
QString OutputExt() { return outputExt(); }
void SetOutputExt(const QString& ext) { outputExt() = ext; }
