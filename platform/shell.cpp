#include "platform/shell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>

namespace {

class DesktopShellSeam : public ShellSeam {
public:
    void open(QWidget*, const QUrl& url) override { QDesktopServices::openUrl(url); }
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

void ShellOpen(QWidget* owner, const QUrl& url) { current->open(owner, url); }

void ShellOpenPath(QWidget* owner, const QString& path) {
    // A relative path (a row typed on the command line) would make a "file:" URL without a
    // folder, which no desktop opens: resolve it against the working folder first.
    ShellOpen(owner,
              QUrl::fromLocalFile(path.isEmpty() ? path : QFileInfo(path).absoluteFilePath()));
}

void ShellOpenAddress(QWidget* owner, const QString& address) {
    QUrl url = QUrl::fromUserInput(address);
    ShellOpen(owner, url);
}

bool DesktopHasApplicationFor(const QString& mimeType) {
    return current->hasApplicationFor(mimeType);
}

ShellSeam* installShellSeam(ShellSeam* seam) {
    ShellSeam* previous = current == &realSeam ? nullptr : current;
    current = seam ? seam : &realSeam;
    return previous;
}
