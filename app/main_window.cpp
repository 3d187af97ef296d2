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
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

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

QFont pixelFont(const QString& family, int pixels, bool bold) {
    QFont f(family);
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

QLabel* colouredLabel(QWidget* parent, const QString& text, const QFont& font,
                      const QColor& colour) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setAccessibleName(text);
    return label;
}

QLabel* picture(QWidget* parent, const QString& resource, QSize size) {
    auto* label = new QLabel(parent);
    label->setPixmap(QIcon(resource).pixmap(size));
    label->setFixedSize(size);
    label->setScaledContents(true);
    return label;
}

QLabel* caption(const QString& text, QWidget* buddy) {
    auto* label = new QLabel(text);
    label->setBuddy(buddy);
    QString spoken = text;
    spoken.remove(QLatin1Char('&'));
    if (spoken.endsWith(QLatin1Char(':'))) spoken.chop(1);
    buddy->setAccessibleName(spoken);
    return label;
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
    setFont(pixelFont(font().family(), 11, false));
    setWindowIcon(QIcon(QStringLiteral(":/icons/app.svg")));
    resize(798, 542);
    setMinimumSize(640, 420);
    move(screen()->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    // Errors of the start-up steps wait for the window, then show over it.
    holdUnexpectedErrors();
    setErrorOwner(this);

    buildToolbar();
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildTaskArea();
    buildBottom();
    column->addWidget(panMain, 1);
    column->addWidget(panBottom);
    setCentralWidget(central);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->hide();
    timerTime = new QTimer(this);
    timerTime->setObjectName(QStringLiteral("timerTime"));
    timerTime->setInterval(1000);
    connect(timerTime, &QTimer::timeout, this, &TMainForm::timerTimeTimer);

    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->setFileMode(QFileDialog::ExistingFiles);
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    SaveDialog1 = new QFileDialog(this);
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setFileMode(QFileDialog::AnyFile);
    SaveDialog1->setDefaultSuffix(QStringLiteral("avi"));
    SaveDialog1->setOption(QFileDialog::DontConfirmOverwrite);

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

void TMainForm::buildToolbar() {
    Toolbar1 = new QToolBar(this);
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    Toolbar1->setMovable(false);
    Toolbar1->setFloatable(false);
    Toolbar1->setFixedHeight(75);
    Toolbar1->setIconSize(QSize(48, 48));
    Toolbar1->setContentsMargins(5, 5, 5, 5);
    Toolbar1->setContextMenuPolicy(Qt::PreventContextMenu);
    Toolbar1->toggleViewAction()->setVisible(false);
    addToolBar(Qt::TopToolBarArea, Toolbar1);

    auto button = [this](const char* name, const QString& hint, const char* icon, bool enabled,
                         void (TMainForm::*handler)()) {
        auto* b = new QToolButton(Toolbar1);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(hint);
        b->setAccessibleName(hint);
        b->setIcon(QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(icon))));
        b->setIconSize(QSize(48, 48));
        b->setFixedSize(56, 54);
        b->setAutoRaise(true);
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        b->setEnabled(enabled);
        connect(b, &QToolButton::clicked, this, handler);
        Toolbar1->addWidget(b);
        return b;
    };
    auto separator = [this](int width) {
        auto* s = new QWidget(Toolbar1);
        s->setFixedWidth(width);
        Toolbar1->addWidget(s);
    };
    tbtnAddFile = button("tbtnAddFile", QStringLiteral("Add Video Files"), "add_file", true,
                         &TMainForm::tbtnAddFileClick);
    tbtnAddDir = button("tbtnAddDir", QStringLiteral("Add Directory"), "add_dir", true,
                        &TMainForm::tbtnAddDirClick);
    separator(8);
    tbtnUp = button("tbtnUp", QStringLiteral("Move Up"), "up", false, &TMainForm::tbtnUpClick);
    tbtnDown =
        button("tbtnDown", QStringLiteral("Move Down"), "down", false, &TMainForm::tbtnDownClick);
    tbtnRemove = button("tbtnRemove", QStringLiteral("Remove"), "remove", false,
                        &TMainForm::tbtnRemoveClick);
    tbtnClear =
        button("tbtnClear", QStringLiteral("Clear"), "clear", false, &TMainForm::tbtnClearClick);
    separator(8);
    tbtnStart =
        button("tbtnStart", QStringLiteral("Start"), "start", false, &TMainForm::tbtnStartClick);
    tbtnStop = button("tbtnStop", QStringLiteral("Stop"), "stop", false, &TMainForm::tbtnStopClick);
    separator(12);
    tbtnSetting = button("tbtnSetting", QStringLiteral("General Settings"), "settings", true,
                         &TMainForm::tbtnSettingClick);
    separator(8);
    tbtnAbout =
        button("tbtnAbout", QStringLiteral("About"), "about", true, &TMainForm::tbtnAboutClick);
    tbtnHelp = button("tbtnHelp", QStringLiteral("Help"), "help", true, &TMainForm::tbtnHelpClick);

    // Keys for the buttons used most; each acts only where its button is enabled and shown.
    const auto shortcut = [this](QToolButton* target, const QList<QKeySequence>& keys) {
        auto* action = new QAction(this);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, target, [target] {
            if (target->isEnabled() && target->isVisible()) target->click();
        });
        addAction(action);
        target->setAccessibleDescription(QStringLiteral("Shortcut: ") +
                                         keys.first().toString(QKeySequence::NativeText));
    };
    shortcut(tbtnAddFile, {QKeySequence(Qt::CTRL | Qt::Key_O)});
    shortcut(tbtnUp, {QKeySequence(Qt::CTRL | Qt::Key_Up)});
    shortcut(tbtnDown, {QKeySequence(Qt::CTRL | Qt::Key_Down)});
    shortcut(tbtnStart,
             {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    shortcut(tbtnHelp, {QKeySequence(Qt::Key_F1)});
}

void TMainForm::buildTaskArea() {
    panMain = new QWidget(this);
    panMain->setObjectName(QStringLiteral("panMain"));
    auto* row = new QHBoxLayout(panMain);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    panLeft = new QWidget(panMain);
    panLeft->setObjectName(QStringLiteral("panLeft"));
    panLeft->setFixedWidth(10);
    panRight = new QWidget(panMain);
    panRight->setObjectName(QStringLiteral("panRight"));
    panRight->setFixedWidth(10);
    ltvTask = new QTreeView(panMain);
    ltvTask->setObjectName(QStringLiteral("ltvTask"));
    ltvTask->setAccessibleName(QStringLiteral("Task List"));
    labCopyPlan = new QLabel(panMain);
    labCopyPlan->setObjectName(QStringLiteral("labCopyPlan"));
    labCopyPlan->setAccessibleName(QStringLiteral("What the job will do"));
    labCopyPlan->setContentsMargins(2, 3, 2, 3);
    labCopyPlan->hide();
    auto* listColumn = new QVBoxLayout();
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    listColumn->addWidget(ltvTask, 1);
    listColumn->addWidget(labCopyPlan);
    row->addWidget(panLeft);
    row->addLayout(listColumn, 1);
    row->addWidget(panRight);

    ltvTask->setContextMenuPolicy(Qt::CustomContextMenu);
    ltvTask->installEventFilter(this);
    connect(ltvTask, &QTreeView::customContextMenuRequested, this, [this](const QPoint& pos) {
        ppmTaskPopup();
        ppmTask->exec(ltvTask->viewport()->mapToGlobal(pos));
    });
    connect(ltvTask, &QTreeView::doubleClicked, this, [this] { ltvTaskDblClick(); });

    ppmTask = new QMenu(this);
    ppmTask->setObjectName(QStringLiteral("ppmTask"));
    auto item = [this](const char* name, const QString& text, void (TMainForm::*handler)()) {
        QAction* a = ppmTask->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    Open1 = item("Open1", QStringLiteral("Open"), &TMainForm::ltvTaskDblClick);
    ppmTask->addSeparator();
    AddFiles1 = item("AddFiles1", QStringLiteral("Add Files..."), &TMainForm::tbtnAddFileClick);
    AddDirectorys1 =
        item("AddDirectorys1", QStringLiteral("Add Directorys..."), &TMainForm::tbtnAddDirClick);
    ppmTask->addSeparator();
    Remove1 = item("Remove1", QStringLiteral("Remove"), &TMainForm::tbtnRemoveClick);
    Clear1 = item("Clear1", QStringLiteral("Clear"), &TMainForm::tbtnClearClick);
    ppmTask->addSeparator();
    SortByName1 = item("SortByName1", QStringLiteral("Sort by Name"), &TMainForm::SortByName1Click);
    SortByDate1 = item("SortByDate1", QStringLiteral("Sort by Date"), &TMainForm::SortByDate1Click);
    ppmTask->addSeparator();
    Undo1 = item("Undo1", QStringLiteral("Undo"), &TMainForm::Undo1Click);
    Redo1 = item("Redo1", QStringLiteral("Redo"), &TMainForm::Redo1Click);
    // The keys work without the menu; a text box that has the focus keeps its own undo.
    for (QAction* a : {Undo1, Redo1}) {
        a->setShortcutContext(Qt::WindowShortcut);
        a->setEnabled(false);
        addAction(a);
    }
    Undo1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    Redo1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));

    // The getting-started panel lies over the list's top left corner.
    panltvTask = new QFrame(ltvTask);
    panltvTask->setObjectName(QStringLiteral("panltvTask"));
    panltvTask->setFrameShape(QFrame::Panel);
    panltvTask->setFrameShadow(QFrame::Sunken);
    panltvTask->setGeometry(0, 0, 768, 354);
    panltvTask->setAutoFillBackground(true);
    imgbannerbk = new QLabel(panltvTask);
    imgbannerbk->setObjectName(QStringLiteral("imgbannerbk"));
    imgbannerbk->setPixmap(QIcon(QStringLiteral(":/icons/banner.svg")).pixmap(QSize(768, 354)));
    imgbannerbk->setScaledContents(true);
    imgbannerbk->setGeometry(1, 1, 766, 352);
    image3 = picture(panltvTask, QStringLiteral(":/icons/banner_picture.svg"), QSize(220, 220));
    image3->setObjectName(QStringLiteral("image3"));
    image3->move(510, 50);
    const QString tahoma = QStringLiteral("Tahoma");
    labProgramName =
        colouredLabel(panltvTask, QString(), pixelFont(tahoma, 31, true), QColor(40, 40, 40));
    labProgramName->setObjectName(QStringLiteral("labProgramName"));
    labProgramName->setGeometry(30, 34, 480, 44);
    labGettingStart = colouredLabel(panltvTask, QStringLiteral("Getting Start:"),
                                    pixelFont(tahoma, 16, true), QColor(19, 157, 217));
    labGettingStart->setGeometry(34, 112, 400, 24);
    const QStringList steps = {QStringLiteral("1. Add multiple videos to the Task List."),
                               QStringLiteral("2. Select a profile and output path."),
                               QStringLiteral("3. Click on the \"Start\" button.")};
    QLabel** stepLabels[] = {&labStep1, &labStep2, &labStep3};
    for (int i = 0; i < 3; ++i) {
        *stepLabels[i] =
            colouredLabel(panltvTask, steps[i], pixelFont(tahoma, 15, true), QColor(112, 112, 112));
        (*stepLabels[i])->setGeometry(54, 150 + i * 34, 440, 24);
    }
    labCompany = colouredLabel(panltvTask,
                               QString::fromUtf8(ProgramInfo::CompanyName) + QStringLiteral("  ") +
                                   QString::fromLatin1(ProgramInfo::WebSite),
                               pixelFont(tahoma, 12, false), QColor(194, 194, 194));
    labCompany->setObjectName(QStringLiteral("labCompany"));
    labCompany->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    labCompany->setGeometry(268, 322, 486, 20);
    labCompany->setCursor(Qt::PointingHandCursor);
    labCompany->installEventFilter(this);
    panltvTask->raise();
}

void TMainForm::buildBottom() {
    panBottom = new QWidget(this);
    panBottom->setObjectName(QStringLiteral("panBottom"));
    panBottom->setFixedHeight(77);
    auto* outer = new QHBoxLayout(panBottom);
    outer->setContentsMargins(0, 0, 0, 0);
    panBottomRight = new QWidget(panBottom);
    panBottomRight->setObjectName(QStringLiteral("panBottomRight"));
    outer->addWidget(panBottomRight);
    auto* row = new QHBoxLayout(panBottomRight);
    // With the logo's 178 pixels these margins give the boxes 607 pixels at the design size.
    row->setContentsMargins(10, 4, 3, 4);
    row->setSpacing(0);

    // Profile and output file.
    panBottomCenter = new QWidget(panBottomRight);
    panBottomCenter->setObjectName(QStringLiteral("panBottomCenter"));
    auto* grid = new QGridLayout(panBottomCenter);
    grid->setContentsMargins(0, 4, 0, 4);
    grid->setHorizontalSpacing(6);
    cmbProfile = new QComboBox(panBottomCenter);
    cmbProfile->setObjectName(QStringLiteral("cmbProfile"));
    // The boxes take what the window gives beyond its design size, and give up to a minimum.
    cmbProfile->setMinimumWidth(160);
    cmbProfile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    cmbProfile->setEditable(false);
    connect(cmbProfile, &QComboBox::activated, this, [this] { cmbProfileChange(); });
    bbtnSetting = new QPushButton(QStringLiteral("&Setting"), panBottomCenter);
    bbtnSetting->setObjectName(QStringLiteral("bbtnSetting"));
    bbtnSetting->setAccessibleName(QStringLiteral("Setting"));
    bbtnSetting->setFixedSize(75, 25);
    connect(bbtnSetting, &QPushButton::clicked, this, &TMainForm::bbtnSettingClick);
    edtOutputFile = new QLineEdit(panBottomCenter);
    edtOutputFile->setObjectName(QStringLiteral("edtOutputFile"));
    edtOutputFile->setMinimumWidth(120);
    edtOutputFile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Files dropped on the box go to the task list like any drop on the window.
    edtOutputFile->setAcceptDrops(false);
    bbtnBrowser = new QPushButton(QStringLiteral("&Browser"), panBottomCenter);
    bbtnBrowser->setObjectName(QStringLiteral("bbtnBrowser"));
    bbtnBrowser->setAccessibleName(QStringLiteral("Browse for the output file"));
    bbtnBrowser->setFixedSize(75, 25);
    connect(bbtnBrowser, &QPushButton::clicked, this, &TMainForm::bbtnBrowserClick);
    bbtnOpen = new QPushButton(QStringLiteral("&Open"), panBottomCenter);
    bbtnOpen->setObjectName(QStringLiteral("bbtnOpen"));
    bbtnOpen->setAccessibleName(QStringLiteral("Open the output file"));
    bbtnOpen->setFixedSize(75, 25);
    connect(bbtnOpen, &QPushButton::clicked, this, &TMainForm::bbtnOpenClick);
    grid->addWidget(caption(QStringLiteral("Profile:"), cmbProfile), 0, 0);
    grid->addWidget(cmbProfile, 0, 1, 1, 2);
    grid->addWidget(bbtnSetting, 0, 3);
    grid->addWidget(caption(QStringLiteral("Output File:"), edtOutputFile), 1, 0);
    grid->addWidget(edtOutputFile, 1, 1);
    grid->addWidget(bbtnBrowser, 1, 2);
    grid->addWidget(bbtnOpen, 1, 3);
    grid->setColumnStretch(1, 1);

    // Progress of a job.
    panBottomLeft = new QWidget(panBottomRight);
    panBottomLeft->setObjectName(QStringLiteral("panBottomLeft"));
    {
        // Wide sans fonts would not fit the first line into the panel's fixed width.
        QFont narrow = panBottomLeft->font();
        narrow.setStretch(QFont::SemiCondensed);
        panBottomLeft->setFont(narrow);
    }
    auto* progress = new QGridLayout(panBottomLeft);
    progress->setContentsMargins(0, 2, 0, 2);
    progress->setHorizontalSpacing(6);
    progress->setVerticalSpacing(3);
    auto named = [this](const char* name, const QString& text) {
        auto* l = new QLabel(text, panBottomLeft);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    labProcessTitle = named("labProcessTitle", QString());
    labConvertingFile = named("labConvertingFile", QStringLiteral("No File"));
    // 176 pixels wide wherever the window leaves room; a narrow window clips the name.
    labConvertingFile->setMinimumWidth(90);
    labConvertingFile->setMaximumWidth(176);
    labConvertingFile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    labElapsed = named("labElapsed", QStringLiteral("00:00:00"));
    labRemaining = named("labRemaining", QStringLiteral("00:00:00"));
    labCurProgress = named("labCurProgress", QStringLiteral("0%"));
    labTotalProgress = named("labTotalProgress", QStringLiteral("0%"));
    auto bar = [this](const char* name) {
        auto* b = new QProgressBar(panBottomLeft);
        b->setObjectName(QString::fromLatin1(name));
        b->setRange(0, 100);
        b->setValue(0);
        b->setTextVisible(false);
        b->setMinimumWidth(120);
        b->setMaximumWidth(442);
        b->setFixedHeight(17);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        return b;
    };
    pgbCurrent = bar("pgbCurrent");
    pgbTotal = bar("pgbTotal");
    connect(pgbTotal, &QProgressBar::valueChanged, this, [this](int percent) {
        if (!captionBeforeJob_.isEmpty()) setWindowTitle(jobCaption(percent));
    });
    // The first line must fit the panel's fixed width, or the grid squeezes the percentages:
    // small gaps, the widest between the two times.
    auto* firstLine = new QHBoxLayout();
    firstLine->setSpacing(0);
    firstLine->addWidget(labProcessTitle);
    firstLine->addSpacing(3);
    firstLine->addWidget(labConvertingFile, 1000);
    firstLine->addSpacing(3);
    firstLine->addWidget(caption(QStringLiteral("Time Elapsed:"), labElapsed));
    firstLine->addSpacing(3);
    firstLine->addWidget(labElapsed);
    firstLine->addSpacing(10);
    firstLine->addWidget(caption(QStringLiteral("Time Remaining:"), labRemaining));
    firstLine->addSpacing(3);
    firstLine->addWidget(labRemaining);
    firstLine->addStretch(1);
    progress->addLayout(firstLine, 0, 0, 1, 3);
    progress->addWidget(caption(QStringLiteral("Current Progress:"), pgbCurrent), 1, 0);
    progress->addWidget(pgbCurrent, 1, 1);
    progress->addWidget(labCurProgress, 1, 2);
    progress->addWidget(caption(QStringLiteral("Total Progress:"), pgbTotal), 2, 0);
    progress->addWidget(pgbTotal, 2, 1);
    progress->addWidget(labTotalProgress, 2, 2);
    progress->setColumnStretch(3, 1);
    progress->setColumnMinimumWidth(
        2, labCurProgress->fontMetrics().horizontalAdvance(QStringLiteral("100%")) + 2);
    labCurProgress->setAccessibleName(QStringLiteral("Current Progress"));
    labTotalProgress->setAccessibleName(QStringLiteral("Total Progress"));
    labProcessTitle->setAccessibleName(QStringLiteral("Process"));
    labConvertingFile->setAccessibleName(QStringLiteral("Converting File"));

    panLogo = new QWidget(panBottomRight);
    panLogo->setObjectName(QStringLiteral("panLogo"));
    panLogo->setFixedWidth(178);
    auto* logoBox = new QHBoxLayout(panLogo);
    logoBox->setContentsMargins(0, 0, 0, 0);
    Image1 = picture(panLogo, QStringLiteral(":/icons/logo.svg"), QSize(136, 63));
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setCursor(Qt::PointingHandCursor);
    Image1->setToolTip(QString::fromLatin1(ProgramInfo::WebSite));
    Image1->setAccessibleName(QString::fromUtf8(ProgramInfo::CompanyName));
    Image1->installEventFilter(this);
    logoBox->addWidget(Image1, 0, Qt::AlignCenter);

    row->addWidget(panBottomCenter, 1);
    row->addWidget(panBottomLeft, 1);
    row->addWidget(panLogo);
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
    tbtnStart->setEnabled(listButtonsOn_ && !taskList->isProbing() && ltvTask->isEnabledTo(this));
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
