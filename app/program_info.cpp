/*
 * Builds the help path, title, caption and banner label from the fixed product texts.
 */
#include "app/program_info.h"

ProgramTexts programInfoFor(const QString& appDir, const QString& versionText) {
    const QString name = QString::fromUtf8(ProgramInfo::ProgramName);
    return {appDir + QString::fromLatin1(ProgramInfo::HelpFileName), name,
            name + QStringLiteral(" V") + versionText, name};
}
