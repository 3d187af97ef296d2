#pragma once

#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

// The shell's "open": files, folders, web and mail addresses.
class ShellSeam {
public:
    virtual ~ShellSeam() = default;
    // Asks the desktop to open `url`; calls `failed` when it could not (no browser, player or file
    // manager), at once or when the desktop's opener gives up a moment later.
    virtual void open(QWidget* owner, const QUrl& url, std::function<void()> failed) = 0;
    // True when the desktop has an application registered for files of the MIME type.
    virtual bool hasApplicationFor(const QString& mimeType) = 0;
};

// Each opens `url` and, when the desktop cannot, says so in a box owned by `owner`: `what` could
// not be opened (e.g. "The help"), and where it is, as text the user can select and copy.
void shellOpen(QWidget* owner, const QUrl& url, const QString& what);
// A local file or folder path; a relative one is taken from the working folder.
void shellOpenPath(QWidget* owner, const QString& path, const QString& what);
// A web address as text; one without a scheme is taken as https.
void shellOpenAddress(QWidget* owner, const QString& address, const QString& what);

// The text of the box shown when `url` could not be opened.
QString shellOpenFailedText(const QUrl& url, const QString& what);

bool desktopHasApplicationFor(const QString& mimeType);

ShellSeam* installShellSeam(ShellSeam* seam);
