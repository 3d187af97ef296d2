#include "platform/shell.h"

#include <QDesktopServices>
#include <QFileInfo>

namespace {

class DesktopShellSeam : public ShellSeam {
public:
    void open(QWidget*, const QUrl& url) override { QDesktopServices::openUrl(url); }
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

ShellSeam* installShellSeam(ShellSeam* seam) {
    ShellSeam* previous = current == &realSeam ? nullptr : current;
    current = seam ? seam : &realSeam;
    return previous;
}
