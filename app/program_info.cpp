#include "app/program_info.h"

#include <QLabel>

#include "app/main_window.h"
#include "platform/error_handler.h"

namespace {
QString& versionText() {
    static QString v = QString::fromLatin1(ProgramInfo::DefaultVersion);
    return v;
}
}  // namespace

QString VersionText() { return versionText(); }
void SetVersionText(const QString& version) { versionText() = version; }

void ApplyProgramInfo(TMainForm& form) {
    const QString name = QString::fromUtf8(ProgramInfo::ProgramName);
    form.helpFile = form.AppDir + QString::fromLatin1(ProgramInfo::HelpFileName);
    SetApplicationTitle(name);
    form.setWindowTitle(name + QStringLiteral(" V") + VersionText());
    form.labProgramName->setText(name);
}
