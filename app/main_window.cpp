#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScopedValueRollback>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

#include "app/about_form.h"
#include "app/preferences.h"
#include "app/program_info.h"
#include "app/settings_form.h"
#include "engine/join_request.h"
#include "engine/stream_format.h"
#include "engine/take_jobs.h"
#include "platform/app_error.h"
#include "platform/app_folder.h"
#include "platform/desktop_notification.h"
#include "platform/error_handler.h"
#include "platform/file_dialogs.h"
#include "platform/paths.h"
#include "platform/shell.h"
#include "profiles/output_settings.h"
#include "profiles/profile.h"
#include "profiles/profile_file.h"
#include "tasks/input_files.h"
#include "tasks/task_list.h"

namespace {

// The extensions offered by the output file's save dialog: ".flv" but no ".mpeg".
const QStringList SaveExtensions = {
    QStringLiteral(".avi"), QStringLiteral(".mpg"), QStringLiteral(".mp4"), QStringLiteral(".wmv"),
    QStringLiteral(".mov"), QStringLiteral(".vob"), QStringLiteral(".asf"), QStringLiteral(".flv")};

QString filterPair(const QString& ext) {
    const QString bare = ext.mid(1);
    return bare.toUpper() + QStringLiteral(" Files (*") + ext + QStringLiteral(")|*") + ext +
           QLatin1Char('|');
}

}  // namespace

QString TMainForm::openFilterText() {
    QString filter = QStringLiteral("All Support Files(") + InputMask() + QStringLiteral(")|") +
                     InputMask() + QLatin1Char('|');
    for (const QString& ext : InputExtensions()) filter += filterPair(ext);
    return filter + QStringLiteral("All Files (*.*)|*.*");
}

QString TMainForm::saveFilterText(const QStringList& profileExts) {
    QStringList exts = SaveExtensions;
    for (const QString& ext : profileExts) {
        const QString lower = asciiLower(ext);
        if (lower.size() > 1 && !exts.contains(lower)) exts << lower;
    }
    QString filter;
    for (const QString& ext : exts) filter += filterPair(ext);
    return filter + QStringLiteral("All Files (*.*)|*.*");
}

TMainForm::TMainForm(const QStringList& arguments, QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("MainForm"));
    // Errors of the start-up steps wait for the window, then show over it.
    holdUnexpectedErrors();
    setErrorOwner(this);
    buildWidgets();
    FormCreate(arguments);
}

TMainForm::~TMainForm() {
    discardHeldErrors();
    setErrorOwner(nullptr);
}

void TMainForm::attachWindows(TAboutForm* about, TopSettingForm* opSetting, TSettingForm* setting) {
    AboutForm = about;
    opSettingForm = opSetting;
    SettingForm = setting;
    if (SettingForm)
        connect(SettingForm, &TSettingForm::outputFileConfirmed, edtOutputFile,
                &QLineEdit::setText);
}

void TMainForm::FormCreate(const QStringList& arguments) {
    AppDir = applicationFolder();
    edtOutputFile->setText(AppDir);
    encoderPath = AppDir + QStringLiteral("asapi.dll");
    ltvTask->header()->setStyleSheet(
        QStringLiteral("QHeaderView::section { background-color: rgb(243,243,243); "
                       "border: none; border-right: 1px solid rgb(220,220,220); "
                       "border-bottom: 1px solid rgb(220,220,220); padding: 3px 5px; }"));
    panltvTask->setFixedWidth(768);
    versionText = QString::fromLatin1(ProgramInfo::DefaultVersion);
    runGuarded([this] { versionText = Preferences(AppDir).readVersion(); });
    runGuarded([this] {
        const ProgramTexts texts = programInfoFor(AppDir, versionText);
        helpFile = texts.helpFile;
        QCoreApplication::setApplicationName(texts.title);
        setWindowTitle(texts.caption);
        labProgramName->setText(texts.bannerLabel);
    });
    OpenDialog1->setNameFilters(nameFiltersFromFilterText(openFilterText()));
    taskList = new TaskList(ltvTask, this, InputExtensions());
    // A transport stream's length is measured from its packets where its timestamps jump.
    taskList->setProbe(probeRowMedia);
    taskList->setTakeFinder([](const QStringList& files) { return TakeJobs::findIn(files).takes; });
    connect(taskList, &TaskList::addAttempted, this, &TMainForm::hideGettingStarted);
    connect(taskList, &TaskList::filesDropped, this, &TMainForm::WMDropFiles);
    connect(taskList, &TaskList::addingChanged, this, [this](bool adding) {
        for (QToolButton* b : {tbtnAddFile, tbtnAddDir, tbtnSetting}) b->setEnabled(!adding);
        setListButtonsEnabled(!adding && taskList->count() > 0);
        updateUndoActions();
        if (!adding) queueCopyPlan();
    });
    connect(taskList, &TaskList::probingChanged, this, [this](bool probing) {
        updateStartEnabled();
        if (!probing) queueCopyPlan();
    });
    connect(taskList, &TaskList::rowsChanged, this, &TMainForm::queueCopyPlan);
    connect(taskList, &TaskList::rowsChanged, this, &TMainForm::proposeOutputName);
    connect(taskList, &TaskList::undoChanged, this, &TMainForm::updateUndoActions);
    // An unreadable file leaves the list once it has been read: a list left empty so has nothing
    // to move or start, as after Remove.
    connect(ltvTask->model(), &QAbstractItemModel::rowsRemoved, this, [this] {
        if (taskList->count() == 0) setListButtonsEnabled(false);
        if (!jobActive) updateCopyPlanSummary();
    });
    runGuarded([&] {
        for (const QString& name : ListFilesByExt(profileFolder(), QStringLiteral(".bpf"))) {
            cmbProfile->addItem(RemoveExt(name));
            const QString ext = ProfileFile(profilePathFor(RemoveExt(name))).OutputExt();
            if (ProfileFile::isUsableType(ext.mid(1))) profileExts_ << ext;
        }
    });
    // Every type a profile writes can be chosen, or a name typed under it gets a second one.
    SaveDialog1->setNameFilters(nameFiltersFromFilterText(saveFilterText(profileExts_)));
    runGuarded([&] { takeCommandLine(arguments); });
    enableListButtonsWhenRowsExist();
    setAcceptDrops(true);
    panBottomLeft->hide();
    taskList->resetColumnWidths();
    fitMinimumSize();
}

void TMainForm::fitMinimumSize() {
    // Nothing may overlap at the smallest size: the toolbar's buttons, and beside the logo the
    // wider of the two bottom panels (the progress panel is hidden, but shows during a job).
    const QMargins margins = panBottomRight->layout()->contentsMargins();
    const QString title = labProcessTitle->text();
    int panel = panBottomCenter->minimumSizeHint().width();
    for (const char* jobTitle :
         {JoinJob::ConversionTitle, JoinJob::JoinTitle, JoinJob::CopyTitle, JoinJob::CheckTitle}) {
        labProcessTitle->setText(QString::fromLatin1(jobTitle));
        panel = std::max(panel, panBottomLeft->minimumSizeHint().width());
    }
    labProcessTitle->setText(title);
    const int bottom = panel + panLogo->minimumWidth() + margins.left() + margins.right();
    setMinimumSize(
        QSize(640, 420).expandedTo(QSize(std::max(bottom, Toolbar1->sizeHint().width()), 0)));
}

void TMainForm::takeCommandLine(const QStringList& arguments) {
    const QStringList entries = CommandLineEntries(arguments);
    TaskList::Batch batch(*taskList);
    for (const QString& entry : entries) {
        if (entry.isEmpty()) continue;
        const QFileInfo info(entry);
        if (info.isFile()) {
            if (taskList->IsInputExt(entry)) taskList->AddTaskFile(entry);
        } else if (info.isDir()) {
            taskList->AddTaskFolder(entry);
        }
    }
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!shown_) {
        shown_ = true;
        // Once the window is on the screen, the errors of start-up are shown over it.
        showHeldErrors(this);
        // Qt lays the window out only when it is first shown: the columns start from their
        // widths of creation and the list's real width becomes the remembered one.
        taskList->resetColumnWidths();
        FormShow();
    }
}

void TMainForm::FormShow() {
    runGuarded([this] {
        Preferences prefs(AppDir);
        if (cmbProfile->count() > 0) {
            const int index = prefs.readProfile();
            cmbProfile->setCurrentIndex(index >= 0 && index < cmbProfile->count() ? index : -1);
            cmbProfileChange();
        }
        edtOutputFile->setText(prefs.readOutputFile());
        lastFolder_ = prefs.readLastFolder();
    });
    // Videos from the command line came before the saved name.
    proposeOutputName();
}

void TMainForm::proposeOutputName() {
    if (!shown_ || jobActive || taskList->count() == 0 ||
        !edtOutputFile->text().trimmed().isEmpty())
        return;
    ltvItemData first;
    taskList->ReadTaskRow(0, -2, first);
    if (first.FileName.isEmpty()) return;
    const QString ext = opSettingForm ? opSettingForm->OutputExt() : QString();
    edtOutputFile->setText(StartChecks::proposedOutputName(
        first.FileName, ProfileFile::isUsableType(ext.mid(1)) ? ext : QString()));
}

void TMainForm::FormClose() {
    Preferences prefs(AppDir);
    prefs.writeProfile(cmbProfile->currentIndex());
    prefs.writeOutputFile(edtOutputFile->text());
    if (lastFolderChanged_) prefs.writeLastFolder(lastFolder_);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // A secondary window acting as modal has disabled this one: a disabled window refuses the
    // user's close too, or dismissing the secondary window would leave no window at all. The
    // program's own close has closed that window already and must not be refused.
    if (!isEnabled() && !closingByProgram_) {
        event->ignore();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != this && w->isVisible() && w->isEnabled() && qobject_cast<QDialog*>(w)) {
                w->raise();
                w->activateWindow();
            }
        return;
    }
    // A failed save is shown, but never keeps the user from closing the window.
    runGuarded([this] { FormClose(); });
    if (jobActive) {
        // The program ends when the job has ended; say so, or the close looks ignored.
        closePending_ = true;
        setWindowTitle(jobCaption(pgbTotal->value()));
        event->ignore();
        return;
    }
    event->accept();
}

void TMainForm::finishPendingClose() {
    if (!closePending_) return;
    closePending_ = false;
    closeByProgram();
}

void TMainForm::closeByProgram() {
    // A secondary window left shown would keep the program running after this window is gone.
    for (QWidget* w : std::initializer_list<QWidget*>{AboutForm, opSettingForm, SettingForm})
        if (w && w->isVisible()) w->close();
    const QScopedValueRollback byProgram(closingByProgram_, true);
    close();
}

void TMainForm::jobEnded(const JobResult& result, bool programEnds) {
    using Outcome = JobResult::Outcome;
    if (!captionBeforeJob_.isEmpty()) setWindowTitle(std::exchange(captionBeforeJob_, {}));
    if (result.outcome == Outcome::Running) return;
    // A program about to end leaves no window to read the outcome in.
    if (isActiveWindow() && !programEnds) return;
    QString text;
    switch (result.outcome) {
        case Outcome::Success:
            // The whole path where nothing else will show it: under Rename it is a new name.
            text = QStringLiteral("Joined %1 videos into %2")
                       .arg(taskList->count())
                       .arg(programEnds ? result.outputPath : extractFileName(result.outputPath));
            break;
        case Outcome::CancelledConversion:
        case Outcome::CancelledJoin:
            text = QStringLiteral("The joining was stopped; no video was written.");
            break;
        default:
            text = result.message.section(QLatin1Char('\n'), 0, 0).trimmed();
            break;
    }
    notifyDesktop(QString::fromUtf8(ProgramInfo::ProgramName), text);
}

void TMainForm::SetBusyControls() {
    for (QWidget* w :
         std::initializer_list<QWidget*>{tbtnAddFile, tbtnAddDir, tbtnUp, tbtnDown, tbtnRemove,
                                         tbtnClear, tbtnStart, tbtnSetting, ltvTask})
        w->setEnabled(false);
    tbtnStop->setEnabled(true);
    updateUndoActions();
    // While a job runs the caption leads with its total progress, seen also in the task bar.
    if (captionBeforeJob_.isEmpty()) captionBeforeJob_ = windowTitle();
    setWindowTitle(jobCaption(0));
}

QString TMainForm::jobCaption(int percent) const {
    QString caption = QString::number(percent) + QStringLiteral("% - ") + captionBeforeJob_;
    // A close during the job is carried out when it ends; it must not look ignored.
    if (closePending_) caption += QStringLiteral(" - closes when the job ends");
    return caption;
}

void TMainForm::SetIdleControls() {
    for (QWidget* w : std::initializer_list<QWidget*>{tbtnAddFile, tbtnAddDir, tbtnUp, tbtnDown,
                                                      tbtnRemove, tbtnClear, tbtnSetting, ltvTask})
        w->setEnabled(true);
    listButtonsOn_ = true;
    updateStartEnabled();
    tbtnStop->setEnabled(false);
    if (!captionBeforeJob_.isEmpty()) setWindowTitle(std::exchange(captionBeforeJob_, {}));
    updateUndoActions();
}

void TMainForm::setListButtonsEnabled(bool enabled) {
    for (QToolButton* b : {tbtnUp, tbtnDown, tbtnRemove, tbtnClear}) b->setEnabled(enabled);
    listButtonsOn_ = enabled;
    updateStartEnabled();
}

void TMainForm::updateStartEnabled() {
    // The rows waiting say "Reading..." meanwhile. A job keeps the list disabled.
    // A Start on its way (waiting for the plan, its checks running) is not pressed again.
    tbtnStart->setEnabled(listButtonsOn_ && !taskList->isProbing() && ltvTask->isEnabledTo(this) &&
                          !startWaitsForPlan && !startChecking);
}

void TMainForm::enableListButtonsWhenRowsExist() {
    if (taskList->count() > 0) setListButtonsEnabled(true);
}

void TMainForm::hideGettingStarted() { panltvTask->hide(); }

bool TMainForm::listChangesHeldOff() const { return taskList->isAdding() || !ltvTask->isEnabled(); }

void TMainForm::tbtnAddFileClick() {
    if (listChangesHeldOff()) return;
    QStringList chosen;
    if (!lastFolder_.isEmpty() && QFileInfo(lastFolder_).isDir())
        OpenDialog1->setDirectory(lastFolder_);
    if (runFileDialog(*OpenDialog1, chosen)) {
        rememberFolder(QFileInfo(chosen.first()).absolutePath());
        // The dialog hands the names back in the order they were picked or typed; the rows take
        // the order in which the dialog lists them.
        TaskList::Batch batch(*taskList);
        for (const QString& path : inNameOrder(chosen)) taskList->AddTaskFile(path);
    }
    enableListButtonsWhenRowsExist();
}

void TMainForm::tbtnAddDirClick() {
    if (listChangesHeldOff()) return;
    QString folder = lastFolder_;
    if (BrowseForFolder(this, QStringLiteral("Add a directory to the Task List"), QString(),
                        folder)) {
        rememberFolder(QFileInfo(folder).absoluteFilePath());
        TaskList::Batch batch(*taskList);
        taskList->AddTaskFolder(folder);
    }
    ltvTask->setFocus();
    enableListButtonsWhenRowsExist();
}

void TMainForm::WMDropFiles(const QStringList& names) {
    hideGettingStarted();
    if (listChangesHeldOff()) return;
    {
        TaskList::Batch batch(*taskList);
        // A drop comes in the order of the selection; camera parts are put take by take.
        for (const QString& name : inNameOrder(names)) {
            if (QFileInfo(name).isDir())
                taskList->AddTaskFolder(name);
            else if (taskList->IsInputExt(name))
                taskList->AddTaskFile(name);
        }
    }
    enableListButtonsWhenRowsExist();
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event) {
    QStringList names;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) names << url.toLocalFile();
    event->acceptProposedAction();
    WMDropFiles(names);
}

void TMainForm::rememberFolder(const QString& folder) {
    if (folder == lastFolder_) return;
    lastFolder_ = folder;
    lastFolderChanged_ = true;
}

void TMainForm::tbtnUpClick() {
    if (!listChangesHeldOff()) taskList->moveUp();
}

void TMainForm::tbtnDownClick() {
    if (!listChangesHeldOff()) taskList->moveDown();
}

void TMainForm::tbtnRemoveClick() {
    if (listChangesHeldOff()) return;
    taskList->removeSelected();
    if (taskList->count() == 0) setListButtonsEnabled(false);
}

void TMainForm::tbtnClearClick() {
    if (listChangesHeldOff()) return;
    taskList->clear();
    setListButtonsEnabled(false);
}

void TMainForm::SortByName1Click() {
    if (!listChangesHeldOff()) taskList->sortByName();
}

void TMainForm::SortByDate1Click() {
    if (!listChangesHeldOff()) taskList->sortByDate();
}

void TMainForm::ltvTaskDblClick() {
    const int first = taskList->firstSelected();
    if (first < 0) return;
    ltvItemData data;
    taskList->ReadTaskRow(first, -1, data);
    shellOpenPath(this, data.FileName, QStringLiteral("The video"));
}

void TMainForm::ppmTaskPopup() {
    const bool selected = taskList->firstSelected() >= 0;
    Open1->setEnabled(selected);
    Remove1->setEnabled(selected);
    Clear1->setEnabled(taskList->count() > 0);
    SortByName1->setEnabled(taskList->count() > 1);
    // The recording times come with the rows' probes.
    SortByDate1->setEnabled(taskList->count() > 1 && !taskList->isProbing());
    AddFiles1->setEnabled(true);
    AddDirectorys1->setEnabled(true);
    updateUndoActions();
}

void TMainForm::updateUndoActions() {
    const bool free = !listChangesHeldOff();
    Undo1->setEnabled(free && taskList->canUndo());
    Redo1->setEnabled(free && taskList->canRedo());
}

void TMainForm::Undo1Click() {
    if (listChangesHeldOff()) return;
    taskList->undo();
    setListButtonsEnabled(taskList->count() > 0);
    if (taskList->count() > 0) hideGettingStarted();
}

void TMainForm::Redo1Click() {
    if (listChangesHeldOff()) return;
    taskList->redo();
    setListButtonsEnabled(taskList->count() > 0);
    if (taskList->count() > 0) hideGettingStarted();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ltvTask && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Backspace) {
            tbtnClearClick();
            return true;
        }
        if (key == Qt::Key_Delete) {
            tbtnRemoveClick();
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == Image1) Image1Click();
        if (watched == labCompany) labCompanyClick();
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::tbtnSettingClick() {
    if (SettingForm) SettingForm->showWithOutputFile(edtOutputFile->text());
}

void TMainForm::tbtnAboutClick() {
    if (AboutForm) AboutForm->show();
}

void TMainForm::tbtnHelpClick() {
    // Few Linux desktops have an application for the compiled help file; the same pages, shipped
    // beside it, then open in the browser.
    const QString pages = AppDir + QStringLiteral("help/index.html");
    const QFileInfo compiled(helpFile);
    const bool compiledOpens =
        compiled.isFile() &&
        desktopHasApplicationFor(
            QMimeDatabase().mimeTypeForFile(compiled, QMimeDatabase::MatchExtension).name());
    shellOpenPath(this, compiledOpens || !QFileInfo(pages).isFile() ? helpFile : pages,
                  QStringLiteral("The help"));
}

void TMainForm::bbtnSettingClick() {
    if (opSettingForm) opSettingForm->show();
}

QString TMainForm::browserFolder() const {
    const QString boxFolder = extractFilePath(edtOutputFile->text().trimmed());
    if (!boxFolder.isEmpty() && QFileInfo(boxFolder).isDir()) return boxFolder;
    if (!lastFolder_.isEmpty() && QFileInfo(lastFolder_).isDir()) return lastFolder_;
    if (taskList->count() > 0) {
        ltvItemData first;
        taskList->ReadTaskRow(0, -2, first);
        const QString folder = extractFilePath(first.FileName);
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
    }
    return QDir::homePath();
}

void TMainForm::bbtnBrowserClick() {
    SaveDialog1->setDirectory(browserFolder());
    QStringList chosen;
    if (runFileDialog(*SaveDialog1, chosen)) edtOutputFile->setText(chosen.first());
}

void TMainForm::bbtnOpenClick() {
    // The file the latest job wrote for this very name, which Rename may have numbered.
    const QString path = !lastWritten_.isEmpty() && edtOutputFile->text() == lastWrittenFor_
                             ? lastWritten_
                             : edtOutputFile->text();
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        shellOpenPath(this, path, QStringLiteral("The output file"));
        return;
    }
    const QString folder = extractFilePath(path);
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        shellOpenPath(this, folder, QStringLiteral("The output folder"));
}

void TMainForm::cmbProfileChange() {
    const QString path = profilePathFor(cmbProfile->currentText());
    if (!QFileInfo(path).isFile()) return;
    if (opSettingForm) opSettingForm->LoadProfile(path);
    const QString outputExt = ProfileFile(path).OutputExt();
    saveDialogFollowsProfile(outputExt);
    // A name made for another profile's type follows the new one, or Start would append the new
    // extension to the old.
    if (ProfileFile::isUsableType(outputExt.mid(1)))
        edtOutputFile->setText(StartChecks::withProfileExt(edtOutputFile->text(),
                                                           asciiLower(outputExt), profileExts_));
    showCopyPlan();
}

void TMainForm::saveDialogFollowsProfile(const QString& outputExt) {
    if (!ProfileFile::isUsableType(outputExt.mid(1))) return;
    const QString ext = asciiLower(outputExt);
    // A name typed without an extension takes the profile's, not one Start would add to.
    SaveDialog1->setDefaultSuffix(ext.mid(1));
    for (const QString& filter : SaveDialog1->nameFilters()) {
        if (filter.endsWith(QStringLiteral("(*") + ext + QLatin1Char(')'))) {
            SaveDialog1->selectNameFilter(filter);
            break;
        }
    }
}

void TMainForm::Image1Click() {
    shellOpenAddress(this, QString::fromLatin1(ProgramInfo::WebSite),
                     QStringLiteral("The website"));
}

void TMainForm::labCompanyClick() {
    shellOpenAddress(this, QString::fromLatin1(ProgramInfo::WebSite),
                     QStringLiteral("The website"));
}
