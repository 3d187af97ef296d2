/*
 * Routes every file and folder dialog through a seam that tests can replace, with Qt's dialogs as
 * the default. It also turns the pipe-separated filter text into Qt name filters. For example,
 * "Videos (*.mp4;*.mkv)|*.mp4;*.mkv" becomes "Videos (*.mp4 *.mkv)".
 */
#include "platform/file_dialogs.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

class QtDialogSeam : public DialogSeam {
public:
    bool runFileDialog(QFileDialog& dialog, QStringList& chosen) override {
        if (dialog.exec() != QDialog::Accepted) return false;
        chosen = dialog.selectedFiles();
        return !chosen.isEmpty();
    }
    QString browseFolder(QWidget* owner, const QString& caption, const QString& root,
                         const QString& preselected) override {
        // With no preselected folder, the browser opens at `root`.
        return QFileDialog::getExistingDirectory(
            owner, caption, preselected.isEmpty() ? root : preselected, QFileDialog::ShowDirsOnly);
    }
};

QtDialogSeam realSeam;
DialogSeam* current = &realSeam;

}  // namespace

bool runFileDialog(QFileDialog& dialog, QStringList& chosen) {
    return current->runFileDialog(dialog, chosen);
}

bool BrowseForFolder(QWidget* owner, const QString& caption, const QString& root, QString& folder) {
    // A folder that no longer exists is cleared, so the browser opens at `root` instead.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder.clear();
    const QString chosen = current->browseFolder(owner, caption, root, folder);
    if (chosen.isEmpty()) return false;
    folder = chosen;
    return true;
}

DialogSeam* installDialogSeam(DialogSeam* seam) {
    DialogSeam* previous = current == &realSeam ? nullptr : current;
    // The built-in seam is reported as null, so passing the result back restores it.
    current = seam ? seam : &realSeam;
    return previous;
}

QStringList nameFiltersFromFilterText(const QString& filterText) {
    const QStringList parts = filterText.split(QLatin1Char('|'));
    QStringList filters;
    // The text is read as description/pattern pairs. A trailing description without patterns is
    // dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        const QStringList patterns = parts[i + 1]
                                         .split(QLatin1Char(';'), Qt::SkipEmptyParts)
                                         .replaceInStrings(QStringLiteral(" "), QString());
        // Qt reads the patterns from the parentheses at the end, separated by blanks. A
        // description that already ends with its patterns shows them once, in that form.
        const QString shown = QLatin1Char('(') + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
        const qsizetype open = description.lastIndexOf(QLatin1Char('('));
        if (open >= 0 && description.endsWith(QLatin1Char(')'))) {
            // The text between the last "(" and the final ")". For "Videos (*.mp4;*.mkv)" this is
            // "*.mp4;*.mkv", split into ["*.mp4", "*.mkv"].
            const QString inner = description.mid(open + 1, description.size() - open - 2);
            static const QRegularExpression separators(QStringLiteral("[;\\s]+"));
            if (inner.split(separators, Qt::SkipEmptyParts) == patterns) {
                // left(open) keeps the blank before "(", so "Videos " plus "(*.mp4 *.mkv)" yields
                // "Videos (*.mp4 *.mkv)".
                filters << description.left(open) + shown;
                continue;
            }
        }
        // Other parentheses stay, and the patterns are added after a blank.
        filters << description + QLatin1Char(' ') + shown;
    }
    return filters;
}
