/*
 * Records every message box, file dialog and folder browse that the code under test asks for, and
 * answers each one from a queue the test fills beforehand. RecordingSeams installs its five
 * recorders in its constructor and sets each seam back to null in its destructor, so the recorders
 * are in force only for the object's lifetime.
 */
#include "recording_seams.h"

#include <QCoreApplication>

// Records the box first, then lets onShow look at it, then answers with the next queued answer if
// there is one. With an empty queue it answers Yes when Yes is offered and Ok otherwise, so a
// Yes|No question with nothing queued gets Yes.
QMessageBox::StandardButton RecordingMessageBoxes::show(QWidget* owner, QMessageBox::Icon icon,
                                                        const QString& caption, const QString& text,
                                                        QMessageBox::StandardButtons buttons) {
    RecordedMessage m{owner, icon, caption, text, buttons};
    shown << m;
    if (onShow) onShow(m);
    if (!answers.isEmpty()) return answers.dequeue();
    if (buttons & QMessageBox::Yes) return QMessageBox::Yes;
    return QMessageBox::Ok;
}

// Records the dialog's settings as they stand when it would run; the dialog itself is never
// executed. An empty queue or an empty queued answer means Cancel and leaves chosen as it was.
bool RecordingDialogs::runFileDialog(QFileDialog& dialog, QStringList& chosen) {
    fileDialogs << RecordedFileDialog{dialog.windowTitle(),
                                      dialog.nameFilters(),
                                      dialog.defaultSuffix(),
                                      static_cast<int>(dialog.fileMode()),
                                      static_cast<int>(dialog.acceptMode()),
                                      dialog.directory().absolutePath()};
    const QStringList answer = fileAnswers.isEmpty() ? QStringList() : fileAnswers.dequeue();
    if (answer.isEmpty()) return false;
    chosen = answer;
    return true;
}

QString RecordingDialogs::browseFolder(QWidget* owner, const QString& caption, const QString& root,
                                       const QString& preselected) {
    folderBrowses << RecordedFolderBrowse{owner, caption, root, preselected};
    // An empty queue answers with an empty string.
    return folderAnswers.isEmpty() ? QString() : folderAnswers.dequeue();
}

RecordingSeams::RecordingSeams() {
    // A dialog that does get shown is Qt's own, which a test can drive, never the desktop's.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    installMessageBoxSeam(&messages);
    installDialogSeam(&dialogs);
    installShellSeam(&shell);
    installPowerSeam(&power);
    installNotificationSeam(&notifications);
}

// Each seam is set back to null so none keeps pointing at members of this object once it is
// destroyed.
RecordingSeams::~RecordingSeams() {
    installMessageBoxSeam(nullptr);
    installDialogSeam(nullptr);
    installShellSeam(nullptr);
    installPowerSeam(nullptr);
    installNotificationSeam(nullptr);
}
