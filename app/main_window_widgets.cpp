// The main window's controls and their layout: what it shows, not what it does. Each control is
// wired to its handler here; the handlers live in main_window.cpp and main_window_job.cpp.
#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/main_window.h"
#include "app/program_info.h"
#include "engine/join_job.h"

namespace {

// Sizes are set in pixels rather than points, so text keeps the same size against the fixed pixel
// geometry used below. The SansSerif hint lets Qt choose a sans font when the named family is not
// installed.
QFont pixelFont(const QString& family, int pixels, bool bold) {
    QFont f(family);
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// Sets the text colour through the label's own palette. The translucent background lets the banner
// behind the label show through. The label's text doubles as its accessible name.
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

// Renders the icon resource at exactly the given size and fixes the label to that size. Scaled
// contents keeps the pixmap filling the label.
QLabel* picture(QWidget* parent, const QString& resource, QSize size) {
    auto* label = new QLabel(parent);
    label->setPixmap(QIcon(resource).pixmap(size));
    label->setFixedSize(size);
    label->setScaledContents(true);
    return label;
}

// Makes a form caption with no parent; the layout it is added to reparents it. Through the buddy,
// the caption's & mnemonic moves focus to the control. The caption text, minus & and any trailing
// colon, becomes the control's accessible name, replacing any earlier one: "Output File:" gives
// "Output File". Every buddy passed here must be non-null, because it is used without a check.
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

// The window font is set before any child exists, so every control inherits 11-pixel text. resize
// must run before move, because centring uses width() and height(): at 798 by 542 the top left
// lands 399 and 271 pixels up and left of the screen centre.
void TMainForm::buildWidgets() {
    setFont(pixelFont(font().family(), 11, false));
    setWindowIcon(QIcon(QStringLiteral(":/icons/app.svg")));
    resize(798, 542);
    setMinimumSize(640, 420);
    move(screen()->availableGeometry().center() - QPoint(width() / 2, height() / 2));

    // buildTaskArea and buildBottom must run before the two addWidget calls, because they create
    // panMain and panBottom. panMain gets stretch 1 and so takes all the height the fixed 77-pixel
    // panBottom leaves.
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

    // Memo1 is owned by the window but placed in no layout, so it stays hidden and takes no space.
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->hide();
    // Ticks once a second into timerTimeTimer. It is only created and connected here, not started.
    timerTime = new QTimer(this);
    timerTime->setObjectName(QStringLiteral("timerTime"));
    timerTime->setInterval(1000);
    connect(timerTime, &QTimer::timeout, this, &TMainForm::timerTimeTimer);

    // The open dialog only accepts existing files, and more than one may be picked at once.
    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->setFileMode(QFileDialog::ExistingFiles);
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    // A name typed without an extension gets .avi appended. DontConfirmOverwrite stops the dialog
    // itself from asking before an existing file is chosen.
    SaveDialog1 = new QFileDialog(this);
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setFileMode(QFileDialog::AnyFile);
    SaveDialog1->setDefaultSuffix(QStringLiteral("avi"));
    SaveDialog1->setOption(QFileDialog::DontConfirmOverwrite);
}

void TMainForm::buildToolbar() {
    // The toolbar is fixed in place: it cannot be moved, floated or given a context menu. Its
    // hide/show toggle action is made invisible as well.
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

    // Builds one icon-only button and connects its click to a member handler. The icon path comes
    // from the short name, so "add_file" gives ":/icons/add_file.svg". The hint serves as both
    // tooltip and accessible name.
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
    // A spacer here is a blank fixed-width widget, not a drawn separator line.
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
    // Up, Down, Remove, Clear, Start and Stop are created disabled. Add, Settings, About and Help
    // start enabled.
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
        // The action belongs to the window with WindowShortcut context, so its keys work wherever
        // the focus is in the window. Clicking the button, rather than calling its handler, sends
        // keyboard use through the same clicked signal as the mouse. Only the first key sequence
        // is named in the accessible description.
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
    // Return and keypad Enter are separate keys in Qt, so Start takes both.
    shortcut(tbtnStart,
             {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    shortcut(tbtnHelp, {QKeySequence(Qt::Key_F1)});
}

void TMainForm::buildTaskArea() {
    // The task row is a 10-pixel gutter, a column holding the list and a hidden plan label beneath
    // it, and a second 10-pixel gutter. Only the column stretches.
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

    // Every event on the list passes through this window's eventFilter first.
    ltvTask->setContextMenuPolicy(Qt::CustomContextMenu);
    ltvTask->installEventFilter(this);
    // ppmTaskPopup runs before each showing, so it can update the menu items. The position arrives
    // in viewport coordinates, which is why it is mapped from the viewport to the screen.
    connect(ltvTask, &QTreeView::customContextMenuRequested, this, [this](const QPoint& pos) {
        ppmTaskPopup();
        ppmTask->exec(ltvTask->viewport()->mapToGlobal(pos));
    });
    // The double-clicked index is dropped, since ltvTaskDblClick takes no arguments.
    connect(ltvTask, &QTreeView::doubleClicked, this, [this] { ltvTaskDblClick(); });

    ppmTask = new QMenu(this);
    ppmTask->setObjectName(QStringLiteral("ppmTask"));
    // Each menu entry calls a member handler. Several reuse the toolbar handlers: Add Files... and
    // Remove run tbtnAddFileClick and tbtnRemoveClick.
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
        // Adding the actions to the window makes Ctrl+Z and Ctrl+Shift+Z live while the menu is
        // closed. Both start disabled.
        a->setShortcutContext(Qt::WindowShortcut);
        a->setEnabled(false);
        addAction(a);
    }
    Undo1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    Redo1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));

    // The getting-started panel lies over the list's top left corner.
    panltvTask = new QFrame(ltvTask);
    // As a child of the list, the panel is drawn over it at a fixed 768 by 354. It does not follow
    // the list's size.
    panltvTask->setObjectName(QStringLiteral("panltvTask"));
    panltvTask->setFrameShape(QFrame::Panel);
    panltvTask->setFrameShadow(QFrame::Sunken);
    panltvTask->setGeometry(0, 0, 768, 354);
    panltvTask->setAutoFillBackground(true);
    imgbannerbk = new QLabel(panltvTask);
    imgbannerbk->setObjectName(QStringLiteral("imgbannerbk"));
    imgbannerbk->setPixmap(QIcon(QStringLiteral(":/icons/banner.svg")).pixmap(QSize(768, 354)));
    imgbannerbk->setScaledContents(true);
    // Inset by one pixel on each side, the banner sits inside the panel's 1-pixel sunken frame.
    imgbannerbk->setGeometry(1, 1, 766, 352);
    image3 = picture(panltvTask, QStringLiteral(":/icons/banner_picture.svg"), QSize(220, 220));
    image3->setObjectName(QStringLiteral("image3"));
    // At x 510 the 220-pixel picture ends at 730, inside the 768-pixel panel.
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
    // Holding pointers to the three member fields lets the loop assign each of them. Each step
    // sits 34 pixels below the last: y is 150, 184 and 218.
    QLabel** stepLabels[] = {&labStep1, &labStep2, &labStep3};
    for (int i = 0; i < 3; ++i) {
        *stepLabels[i] =
            colouredLabel(panltvTask, steps[i], pixelFont(tahoma, 15, true), QColor(112, 112, 112));
        (*stepLabels[i])->setGeometry(54, 150 + i * 34, 440, 24);
    }
    // The text is the company name, two spaces, then the web site. Right alignment in a box from x
    // 268 to 754 keeps its end 14 pixels inside the panel's right edge.
    labCompany = colouredLabel(panltvTask,
                               QString::fromUtf8(ProgramInfo::CompanyName) + QStringLiteral("  ") +
                                   QString::fromLatin1(ProgramInfo::WebSite),
                               pixelFont(tahoma, 12, false), QColor(194, 194, 194));
    labCompany->setObjectName(QStringLiteral("labCompany"));
    labCompany->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    labCompany->setGeometry(268, 322, 486, 20);
    labCompany->setCursor(Qt::PointingHandCursor);
    // The hand cursor marks the label as clickable; its mouse events reach this window's
    // eventFilter.
    labCompany->installEventFilter(this);
    // Raising the panel keeps it above the list's other children, such as its viewport.
    panltvTask->raise();
}

void TMainForm::buildBottom() {
    // The bottom strip is fixed at 77 pixels. Its inner row holds the profile and output boxes,
    // the progress panel and the logo, left to right.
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
    // activated fires only on a user's choice, not when code sets the index. Filling or selecting
    // the combo from code therefore does not call cmbProfileChange.
    connect(cmbProfile, &QComboBox::activated, this, [this] { cmbProfileChange(); });
    // The & in "&Setting" gives an Alt mnemonic. Because the accessible name is set without the
    // ampersand, screen readers do not read it out.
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
    // Row 0 is caption, combo across columns 1 and 2, then Setting. Row 1 is caption, edit box,
    // Browser, then Open. Only column 1 stretches, so the combo's right edge stays lined up with
    // Browser's right edge at any width.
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
        // Children inherit the semi-condensed stretch. It only narrows text where the font has a
        // condensed form.
        narrow.setStretch(QFont::SemiCondensed);
        panBottomLeft->setFont(narrow);
    }
    auto* progress = new QGridLayout(panBottomLeft);
    progress->setContentsMargins(0, 2, 0, 2);
    progress->setHorizontalSpacing(6);
    progress->setVerticalSpacing(3);
    // Creates a progress label parented to the progress panel and named for lookup.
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
    // Bars run 0 to 100 as a percentage with their own text hidden, since the labels beside them
    // show the number. Each bar can grow from 120 up to 442 pixels.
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
    // The window title follows total progress only while captionBeforeJob_ holds text. jobCaption
    // builds the title from the percentage.
    connect(pgbTotal, &QProgressBar::valueChanged, this, [this](int percent) {
        if (!captionBeforeJob_.isEmpty()) setWindowTitle(jobCaption(percent));
    });
    // The first line must fit the panel's fixed width, or the grid squeezes the percentages:
    // small gaps, the widest between the two times.
    auto* firstLine = new QHBoxLayout();
    firstLine->setSpacing(0);
    firstLine->addWidget(labProcessTitle);
    firstLine->addSpacing(3);
    // Stretch 1000 against the trailing stretch of 1 gives the file name nearly all spare width
    // until it reaches its 176-pixel cap. After that the trailing stretch takes the rest.
    firstLine->addWidget(labConvertingFile, 1000);
    firstLine->addSpacing(3);
    // These captions name labElapsed and labRemaining "Time Elapsed" and "Time Remaining". The
    // labels have no focus, so the mnemonic-free captions serve only accessibility.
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
    // The empty column 3 takes the width the bars cannot use once they reach 442 pixels. This
    // keeps the percentages right beside their bars.
    progress->setColumnStretch(3, 1);
    // Column 2 is reserved wide enough for "100%" plus 2 pixels. The bars therefore do not shift
    // as the percentage text changes length.
    progress->setColumnMinimumWidth(
        2, labCurProgress->fontMetrics().horizontalAdvance(QStringLiteral("100%")) + 2);
    // Set by hand because the captions above named the bars, not these percentage labels.
    labCurProgress->setAccessibleName(QStringLiteral("Current Progress"));
    labTotalProgress->setAccessibleName(QStringLiteral("Total Progress"));
    labProcessTitle->setAccessibleName(QStringLiteral("Process"));
    labConvertingFile->setAccessibleName(QStringLiteral("Converting File"));

    panLogo = new QWidget(panBottomRight);
    panLogo->setObjectName(QStringLiteral("panLogo"));
    // The logo column is fixed at 178 pixels, the figure the row margins above are counted
    // against. The 136 by 63 picture sits centred in it.
    panLogo->setFixedWidth(178);
    auto* logoBox = new QHBoxLayout(panLogo);
    logoBox->setContentsMargins(0, 0, 0, 0);
    Image1 = picture(panLogo, QStringLiteral(":/icons/logo.svg"), QSize(136, 63));
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setCursor(Qt::PointingHandCursor);
    Image1->setToolTip(QString::fromLatin1(ProgramInfo::WebSite));
    Image1->setAccessibleName(QString::fromUtf8(ProgramInfo::CompanyName));
    // As with the company label, clicks on the logo reach this window's eventFilter. The tooltip
    // shows the web site.
    Image1->installEventFilter(this);
    logoBox->addWidget(Image1, 0, Qt::AlignCenter);

    // The boxes and the progress panel each get stretch 1, so they split any width beyond the logo
    // equally.
    row->addWidget(panBottomCenter, 1);
    row->addWidget(panBottomLeft, 1);
    row->addWidget(panLogo);
}
