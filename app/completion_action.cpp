/*
 * Decides and carries out what happens after a join finishes. forPreferences picks one of three
 * CompletionAction subclasses from the preferences, and the caller runs it on the main window with
 * the job's result. reportUnsuccessfulJob maps each outcome other than success to a message box.
 * reportTakeJobs summarises a run that wrote one file per take: it either hands over to the chosen
 * ending action or lists the written and refused files in one message.
 */
#include "app/completion_action.h"

#include <QMessageBox>

#include "app/main_window.h"
#include "app/preferences.h"
#include "app/program_info.h"
#include "engine/command_line.h"
#include "engine/join_job.h"
#include "platform/desktop_notification.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/power.h"
#include "platform/shell.h"

namespace {

// The folder of a file, without its trailing "/" unless it is the root.
QString folderToOpen(const QString& path) {
    // For a folder of "/videos/" this gives "/videos". A folder of "/" has size 1 and an empty one
    // size 0, so both are returned unchanged.
    const QString folder = extractFilePath(path);
    return folder.size() > 1 ? folder.chopped(1) : folder;
}

// The finishing message, naming the file written: it is not always the name asked for.
QString completedText(const QString& written) {
    return QStringLiteral("The joining is completed successfully.\nSaved as: ") + written;
}

class TurnOff : public CompletionAction {
public:
    // Power-off is requested before the window is closed; the job result is not read.
    void run(TMainForm& window, const JobResult&) override {
        requestPowerOff();
        window.closeByProgram();
    }
};

class Exit : public CompletionAction {
public:
    void run(TMainForm& window, const JobResult&) override { window.closeByProgram(); }
};

class Report : public CompletionAction {
public:
    // openFolder_ carries prefs.autoOpenDir. The other two actions end the program, so only this
    // one opens a folder.
    explicit Report(bool openFolder) : openFolder_(openFolder) {}
    void run(TMainForm& window, const JobResult& result) override {
        // A fallback the job took is said here, so nobody wonders why it took longer.
        showMessage(
            &window, QMessageBox::Information, QStringLiteral("Complete"),
            completedText(result.outputPath) +
                (result.message.isEmpty() ? QString() : QStringLiteral("\n\n") + result.message));
        if (openFolder_)
            shellOpenPath(&window, folderToOpen(result.outputPath),
                          QStringLiteral("The output folder"));
    }

private:
    bool openFolder_;
};

}  // namespace

// The order of the tests sets the precedence: with both autoTurnOff and autoExit set, the computer
// turns off.
std::unique_ptr<CompletionAction> CompletionAction::forPreferences(const PreferenceValues& prefs) {
    if (prefs.autoTurnOff) return std::make_unique<TurnOff>();
    if (prefs.autoExit) return std::make_unique<Exit>();
    return std::make_unique<Report>(prefs.autoOpenDir);
}

// Success and Running show nothing. Each other outcome gets its own icon and caption. The two
// cancellations use fixed sentences, and the rest show the job's message, with Refused taking the
// MP2 bitrate caption from CommandLineBuilder.
void reportUnsuccessfulJob(TMainForm& window, const JobResult& result) {
    using Outcome = JobResult::Outcome;
    const QString program = QString::fromUtf8(ProgramInfo::ProgramName);
    const auto say = [&window](QMessageBox::Icon icon, const QString& caption,
                               const QString& text) { showMessage(&window, icon, caption, text); };
    switch (result.outcome) {
        case Outcome::CancelledConversion:
            say(QMessageBox::Information, QStringLiteral("Cancel"),
                QStringLiteral("The Coversion is canceled."));
            break;
        case Outcome::CancelledJoin:
            say(QMessageBox::Information, QStringLiteral("Cancel"),
                QStringLiteral("The Joining is canceled."));
            break;
        case Outcome::Failed:
            say(QMessageBox::Critical, QStringLiteral("Error"), result.message);
            break;
        case Outcome::CouldNotStart:
            say(QMessageBox::NoIcon, program, result.message);
            break;
        case Outcome::NoTempFolder:
            say(QMessageBox::Critical, program, result.message);
            break;
        case Outcome::Refused:
            say(QMessageBox::Information,
                QString::fromLatin1(CommandLineBuilder::Mp2BitrateCaption), result.message);
            break;
        case Outcome::Success:
        case Outcome::Running:
            break;
    }
}

void reportTakeJobs(TMainForm& window, const PreferenceValues& prefs, const QStringList& written,
                    const QStringList& refused, const QStringList& notes) {
    const QString program = QString::fromUtf8(ProgramInfo::ProgramName);
    // With 3 takes written and 1 refused, this reads "Joined 3 takes; 1 not joined".
    const QString summary = refused.isEmpty()
                                ? QStringLiteral("Joined %1 takes").arg(written.size())
                                : QStringLiteral("Joined %1 takes; %2 not joined")
                                      .arg(written.size())
                                      .arg(refused.size());
    // A program about to end leaves no window to read the outcome in.
    const bool programEnds = refused.isEmpty() && (prefs.autoExit || prefs.autoTurnOff);
    // The desktop notification goes out when the window is not active, so a user working elsewhere
    // still learns of the end, or when the program is about to end.
    if (!window.isActiveWindow() || programEnds) notifyDesktop(program, summary);
    // The action chosen here is always TurnOff or Exit, because programEnds requires one of their
    // preferences, and neither reads the result. written.last() requires at least one written
    // file.
    if (programEnds) {
        JobResult last;
        last.outcome = JobResult::Outcome::Success;
        last.outputPath = written.last();
        CompletionAction::forPreferences(prefs)->run(window, last);
        return;
    }
    QString text;
    if (!written.isEmpty())
        text +=
            QStringLiteral("Written (%1):\n").arg(written.size()) + written.join(QLatin1Char('\n'));
    // A blank line separates the sections only when an earlier one exists, so a run with nothing
    // written starts with the refused list.
    if (!refused.isEmpty()) {
        if (!text.isEmpty()) text += QStringLiteral("\n\n");
        text += QStringLiteral("Not written (%1):\n").arg(refused.size()) +
                refused.join(QLatin1Char('\n'));
    }
    if (!notes.isEmpty()) text += QStringLiteral("\n\n") + notes.join(QLatin1Char('\n'));
    // Any refusal changes both the icon, to a warning, and the caption.
    showMessage(&window, refused.isEmpty() ? QMessageBox::Information : QMessageBox::Warning,
                refused.isEmpty() ? QStringLiteral("Complete") : QStringLiteral("Takes Not Joined"),
                text);
    // The folder of the first written file is opened even when some takes were refused; with
    // nothing written, there is no folder to open.
    if (prefs.autoOpenDir && !written.isEmpty())
        shellOpenPath(&window, folderToOpen(written.first()), QStringLiteral("The output folder"));
}
