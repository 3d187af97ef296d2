#pragma once

#include <QString>

// The folder of the running executable, ending in "/". Every file of the application is named
// relative to it. Tests point it at a temporary folder.
QString applicationFolder();
void setApplicationFolderForTests(const QString& folder);
