#include "platform/shell.h"

#include <QDesktopServices>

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
    ShellOpen(owner, QUrl::fromLocalFile(path));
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
