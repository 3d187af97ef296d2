#include "platform/shell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>

#include "platform/message_box.h"

namespace {

class DesktopShellSeam : public ShellSeam {
public:
    bool open(QWidget*, const QUrl& url) override { return QDesktopServices::openUrl(url); }
    bool hasApplicationFor(const QString& mimeType) override {
        // Qt has no question for this; xdg-mime answers it on every desktop (an empty line when
        // nothing is registered).
        QProcess query;
        query.start(QStringLiteral("xdg-mime"),
                    {QStringLiteral("query"), QStringLiteral("default"), mimeType});
        if (!query.waitForFinished(5000)) {
            query.kill();
            query.waitForFinished();
            return false;
        }
        return query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0 &&
               !query.readAllStandardOutput().trimmed().isEmpty();
    }
};

DesktopShellSeam realSeam;
ShellSeam* current = &realSeam;

}  // namespace

QString shellOpenFailedText(const QUrl& url, const QString& what) {
    const QString where = url.isLocalFile() ? url.toLocalFile() : url.toString();
    return QStringLiteral(
               "%1 could not be opened: no application on this desktop opens it. It "
               "is here:\n%2")
        .arg(what, where);
}

bool shellOpen(QWidget* owner, const QUrl& url, const QString& what) {
    if (current->open(owner, url)) return true;
    // Without a word the click looks ignored; the location lets the user open it another way.
    showMessage(owner, QMessageBox::Warning, QStringLiteral("Cannot Open"),
                shellOpenFailedText(url, what));
    return false;
}

bool shellOpenPath(QWidget* owner, const QString& path, const QString& what) {
    // A relative path (a row typed on the command line) would make a "file:" URL without a
    // folder, which no desktop opens: resolve it against the working folder first.
    return shellOpen(
        owner, QUrl::fromLocalFile(path.isEmpty() ? path : QFileInfo(path).absoluteFilePath()),
        what);
}

bool shellOpenAddress(QWidget* owner, const QString& address, const QString& what) {
    return shellOpen(owner, QUrl::fromUserInput(address), what);
}

bool desktopHasApplicationFor(const QString& mimeType) {
    return current->hasApplicationFor(mimeType);
}

ShellSeam* installShellSeam(ShellSeam* seam) {
    ShellSeam* previous = current == &realSeam ? nullptr : current;
    current = seam ? seam : &realSeam;
    return previous;
}
