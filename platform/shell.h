#pragma once

#include <QString>
#include <QUrl>

class QWidget;

// The shell's "open": files, folders, web and mail addresses. Failures are ignored by design.
class ShellSeam {
public:
    virtual ~ShellSeam() = default;
    virtual void open(QWidget* owner, const QUrl& url) = 0;
    // True when the desktop has an application registered for files of the MIME type.
    virtual bool hasApplicationFor(const QString& mimeType) = 0;
};

void ShellOpen(QWidget* owner, const QUrl& url);
// A local file or folder path; a relative one is taken from the working folder.
void ShellOpenPath(QWidget* owner, const QString& path);
// A web address as text; one without a scheme is taken as https.
void ShellOpenAddress(QWidget* owner, const QString& address);

bool DesktopHasApplicationFor(const QString& mimeType);

ShellSeam* installShellSeam(ShellSeam* seam);
