/*
 * Builds the Settings window by hand and moves preference values between its controls,
 * Preferences.ini and the main window. The constructor lays out the controls and calls Load, so
 * the temp folder, check boxes and overwrite mode come from "Main" once, at creation. Each showing
 * puts the main window's output file in its box, disables the main window and snapshots every
 * control. Cancel restores that snapshot, OK sends the output file back through
 * outputFileConfirmed and writes all values, and Load Default fills the controls from "Default".
 * The three radio buttons are kept exclusive by this class, not by Qt, so the group can also have
 * none selected.
 */
#include "app/settings_form.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/file_dialogs.h"
#include "platform/message_box.h"
#include "platform/paths.h"

namespace {
// The accessible name drops the mnemonic ampersand, so "&Load Default" is read as "Load Default".
QPushButton* plainButton(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    // Enter and Escape are not bound to OK and Cancel.
    b->setAutoDefault(false);
    b->setDefault(false);
    QString spoken = text;
    b->setAccessibleName(spoken.remove(QLatin1Char('&')));
    b->setMinimumWidth(80);
    return b;
}
}  // namespace

TSettingForm::TSettingForm(QWidget* mainWindow, QString appDir, QFileDialog* saveDialog)
    : mainWindow_(mainWindow), appDir_(std::move(appDir)), saveDialog_(saveDialog) {
    setObjectName(QStringLiteral("SettingForm"));
    setWindowTitle(QStringLiteral("Settings"));
    if (mainWindow) setFont(mainWindow->font());
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(8);

    // Adds a label above a line edit with its browse button and returns both through the reference
    // parameters into the member pointers. The label's trailing colon is chopped for the edit's
    // accessible name, so "Temp Folder:" gives "Temp Folder".
    auto folderRow = [this, column](const QString& label, QLineEdit*& edit, QToolButton*& browse,
                                    const char* editName, const char* buttonName,
                                    const QString& hint) {
        auto* l = new QLabel(label, this);
        edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(editName));
        QString spoken = label;
        spoken.chop(1);
        edit->setAccessibleName(spoken);
        l->setBuddy(edit);
        browse = new QToolButton(this);
        browse->setObjectName(QString::fromLatin1(buttonName));
        browse->setText(QStringLiteral("..."));
        browse->setToolTip(hint);
        browse->setAccessibleName(hint);
        browse->setFixedSize(28, 24);
        auto* row = new QHBoxLayout();
        row->addWidget(edit, 1);
        row->addWidget(browse);
        column->addWidget(l);
        column->addLayout(row);
    };
    folderRow(QStringLiteral("Default Output File:"), edtOutputFile, SpeedButton1, "edtOutputFile",
              "SpeedButton1", QStringLiteral("Browse for the default output file"));
    folderRow(QStringLiteral("Temp Folder:"), edtTempDir, SpeedButton2, "edtTempDir",
              "SpeedButton2", QStringLiteral("Browse for the temp folder"));
    connect(SpeedButton1, &QToolButton::clicked, this, &TSettingForm::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TSettingForm::SpeedButton2Click);

    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    column->addSpacing(4);
    column->addWidget(rule);
    column->addSpacing(4);

    auto check = [this, column](const char* name, const QString& text) {
        auto* c = new QCheckBox(text, this);
        c->setObjectName(QString::fromLatin1(name));
        // trimmed drops the trailing blank of the Open-directory text.
        c->setAccessibleName(text.trimmed());
        column->addWidget(c);
        return c;
    };
    chkOpenDir = check("chkOpenDir",
                       QStringLiteral("Open the output directory when the task is completed. "));
    chkExit = check("chkExit", QStringLiteral("Exit the program when the task is completed."));
    chkTurnoff =
        check("chkTurnoff", QStringLiteral("Turn off the computer when the task is completed."));

    gpbOverWrite = new QGroupBox(QStringLiteral("Output File Overwrite"), this);
    gpbOverWrite->setObjectName(QStringLiteral("gpbOverWrite"));
    gpbOverWrite->setAccessibleName(QStringLiteral("Output File Overwrite"));
    auto* group = new QVBoxLayout(gpbOverWrite);
    auto radio = [this, group](const char* name, const QString& text) {
        auto* r = new QRadioButton(text, gpbOverWrite);
        r->setObjectName(QString::fromLatin1(name));
        r->setAccessibleName(text);
        // Exclusivity is ours: the group may also have no option selected.
        r->setAutoExclusive(false);
        // Bound to clicked, so only the user's clicks go through setRadio, and setChecked calls
        // from setMode or Cancel clear nothing. It always passes true, so a click that just
        // unchecked a selected button checks it again.
        connect(r, &QRadioButton::clicked, this, [this, r] { setRadio(r, true); });
        group->addWidget(r);
        return r;
    };
    rdbAsk = radio("rdbAsk", QStringLiteral("Ask me."));
    rdbOverWrite = radio("rdbOverWrite", QStringLiteral("Overwrite"));
    rdbRename = radio("rdbRename", QStringLiteral("Not overwrite (Rename to <Filename> + Index"));
    column->addSpacing(4);
    column->addWidget(gpbOverWrite);
    column->addStretch(1);

    btnLoadDefault = plainButton(QStringLiteral("&Load Default"), this);
    btnLoadDefault->setObjectName(QStringLiteral("btnLoadDefault"));
    btnOK = plainButton(QStringLiteral("&OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel = plainButton(QStringLiteral("&Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto* buttons = new QHBoxLayout();
    buttons->addWidget(btnLoadDefault);
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    column->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &TSettingForm::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TSettingForm::btnCancelClick);
    connect(btnLoadDefault, &QPushButton::clicked, this, &TSettingForm::btnLoadDefaultClick);

    setFixedSize(391, 380);
    // Load runs only here, so later showings keep what the controls hold instead of rereading the
    // file.
    Load();
}

// With selected false only the given button changes; with true the other two are cleared.
void TSettingForm::setRadio(QRadioButton* button, bool selected) {
    button->setChecked(selected);
    if (!selected) return;
    for (QRadioButton* other : {rdbAsk, rdbOverWrite, rdbRename})
        if (other != button) other->setChecked(false);
}

// OverwriteMode::None clears all three buttons.
void TSettingForm::setMode(OverwriteMode mode) {
    rdbAsk->setChecked(mode == OverwriteMode::Ask);
    rdbOverWrite->setChecked(mode == OverwriteMode::Overwrite);
    rdbRename->setChecked(mode == OverwriteMode::Rename);
}

void TSettingForm::Load() {
    // The output-file box is left alone here; showEvent fills it from the main window at each
    // showing.
    const PreferenceValues v = Preferences(appDir_).read();
    edtTempDir->setText(v.tempDir);
    chkOpenDir->setChecked(v.autoOpenDir);
    chkExit->setChecked(v.autoExit);
    chkTurnoff->setChecked(v.autoTurnOff);
    setMode(v.overwriteMode);
}

void TSettingForm::Save() { Preferences(appDir_).write(values()); }

PreferenceValues TSettingForm::values() const {
    PreferenceValues v;
    v.outputFile = edtOutputFile->text();
    v.tempDir = edtTempDir->text();
    v.autoOpenDir = chkOpenDir->isChecked();
    v.autoExit = chkExit->isChecked();
    v.autoTurnOff = chkTurnoff->isChecked();
    // At most one button is checked under the radio rule; none checked gives None.
    v.overwriteMode = Preferences::overwriteModeOf(rdbAsk->isChecked(), rdbOverWrite->isChecked(),
                                                   rdbRename->isChecked());
    return v;
}

void TSettingForm::showWithOutputFile(const QString& outputFile) {
    // Kept so that showEvent, which runs during show, can put it in the box.
    mainOutputFile_ = outputFile;
    show();
}

void TSettingForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (mainWindow_) {
        mainWindow_->setEnabled(false);
        move(mainWindow_->geometry().center() - rect().center());
    }
    edtOutputFile->setText(mainOutputFile_);
    // Taken after the output file is set, so Cancel brings back the main window's text, not the
    // box's earlier one.
    snapshot_ = {edtOutputFile->text(),     edtTempDir->text(),      chkOpenDir->isChecked(),
                 chkExit->isChecked(),      chkTurnoff->isChecked(), rdbAsk->isChecked(),
                 rdbOverWrite->isChecked(), rdbRename->isChecked()};
}

void TSettingForm::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // Runs on every hide, so OK, Cancel, Escape and the title-bar button all enable the main
    // window again.
    if (mainWindow_) mainWindow_->setEnabled(true);
}

// Nothing is restored, so edits stay in the controls until the next showing retakes the snapshot.
void TSettingForm::reject() { hide(); }

void TSettingForm::btnOKClick() {
    mainOutputFile_ = edtOutputFile->text();
    // Sent before Save, so the main window gets the new name even when writing throws; the window
    // then stays shown, as hide is not reached.
    emit outputFileConfirmed(mainOutputFile_);
    Save();
    hide();
}

void TSettingForm::btnCancelClick() {
    hide();
    // The buttons are set directly, bypassing setRadio; the snapshot was taken from controls that
    // already kept the radio rule.
    edtOutputFile->setText(snapshot_.outputFile);
    edtTempDir->setText(snapshot_.tempDir);
    chkOpenDir->setChecked(snapshot_.openDir);
    chkExit->setChecked(snapshot_.exit);
    chkTurnoff->setChecked(snapshot_.turnOff);
    rdbAsk->setChecked(snapshot_.ask);
    rdbOverWrite->setChecked(snapshot_.overwrite);
    rdbRename->setChecked(snapshot_.rename);
}

void TSettingForm::btnLoadDefaultClick() {
    if (showMessage(this, QMessageBox::Question, QStringLiteral("Load Default"),
                    QStringLiteral("Are you sure to load the default preferences?"),
                    QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    // The temp folder box is kept, as readDefaults leaves tempDir empty; nothing is written until
    // OK.
    const PreferenceValues v = Preferences(appDir_).readDefaults();
    edtOutputFile->setText(v.outputFile);
    chkOpenDir->setChecked(v.autoOpenDir);
    chkExit->setChecked(v.autoExit);
    chkTurnoff->setChecked(v.autoTurnOff);
    setMode(v.overwriteMode);
}

void TSettingForm::SpeedButton1Click() {
    // saveDialog_ is a QPointer, so it is null when none was given or the dialog has been deleted.
    if (!saveDialog_) return;
    // The dialog belongs to the main window, which is disabled now: a dialog owned by it would
    // open disabled too. This window owns it while it runs; it keeps its remembered name.
    QWidget* owner = saveDialog_->parentWidget();
    const Qt::WindowFlags flags = saveDialog_->windowFlags();
    // setParent resets the window flags, so the saved flags are passed back with each new parent.
    saveDialog_->setParent(this, flags);
    saveDialog_->setEnabled(true);
    QStringList chosen;
    const bool accepted = runFileDialog(*saveDialog_, chosen);
    // Checked again because the dialog may have been deleted while it ran.
    if (saveDialog_) saveDialog_->setParent(owner, flags);
    if (accepted) edtOutputFile->setText(chosen.first());
}

void TSettingForm::SpeedButton2Click() {
    QString folder;
    if (BrowseForFolder(this, QStringLiteral("Select the output directory."), QString(), folder))
        edtTempDir->setText(WithTrailingBackslash(folder));
}
