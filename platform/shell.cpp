#include "platform/shell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>

#include "platform/message_box.h"

namespace {

class DesktopShellSeam : public ShellSeam {
public:
    void open(QWidget*, const QUrl& url, std::function<void()> failed) override {
        // Qt hands the address to xdg-open and reports only that it started: on a desktop with
        // no browser, player or file manager xdg-open then fails on its own, unseen. Run it here
        // to hear how it ends.
        const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        if (opener.isEmpty()) {
            if (!QDesktopServices::openUrl(url)) failed();
            return;
        }
        // Without a parent: an application opened in the foreground keeps xdg-open running, and
        // it must outlive this program, not be killed with it.
        auto* process = new QProcess;
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->setStandardInputFile(QProcess::nullDevice());
        QObject::connect(process, &QProcess::errorOccurred, process,
                         [process, failed](QProcess::ProcessError error) {
                             if (error != QProcess::FailedToStart) return;
                             failed();
                             process->deleteLater();
                         });
        QObject::connect(process, &QProcess::finished, process,
                         [process, failed](int exitCode, QProcess::ExitStatus status) {
                             if (status != QProcess::NormalExit || exitCode != 0) failed();
                             process->deleteLater();
                         });
        process->start(opener, {QString::fromUtf8(url.toEncoded())});
    }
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

void shellOpen(QWidget* owner, const QUrl& url, const QString& what) {
    // Without a word the click looks ignored; the location lets the user open it another way. The
    // answer may come after the owner closed: the box then stands on its own.
    QPointer<QWidget> guard(owner);
    current->open(owner, url, [guard, url, what] {
        showMessage(guard.data(), QMessageBox::Warning, QStringLiteral("Cannot Open"),
                    shellOpenFailedText(url, what));
    });
}

void shellOpenPath(QWidget* owner, const QString& path, const QString& what) {
    // A relative path (a row typed on the command line) would make a "file:" URL without a
    // folder, which no desktop opens: resolve it against the working folder first.
    shellOpen(owner,
              QUrl::fromLocalFile(path.isEmpty() ? path : QFileInfo(path).absoluteFilePath()),
              what);
}

void shellOpenAddress(QWidget* owner, const QString& address, const QString& what) {
    shellOpen(owner, QUrl::fromUserInput(address), what);
}

bool desktopHasApplicationFor(const QString& mimeType) {
    return current->hasApplicationFor(mimeType);
}

ShellSeam* installShellSeam(ShellSeam* seam) {
    ShellSeam* previous = current == &realSeam ? nullptr : current;
    current = seam ? seam : &realSeam;
    return previous;
}
