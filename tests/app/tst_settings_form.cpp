/*
 * Drives the settings window through AppFixture, which builds the windows over a given
 * Preferences.ini text and records message boxes and file dialogs through its seams in place of
 * real ones. Each test opens the window from the main window with tbtnSettingClick(), which leaves
 * the main window disabled. It then compares the controls as one text from state() and the bytes
 * left in the file by app.preferences(). The paths covered are OK, Cancel, Load Default, the close
 * button and Escape, the browse buttons and a failed save.
 */
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/main_window.h"
#include "app/settings_form.h"
#include "app_fixture.h"
#include "platform/error_handler.h"
#include "platform/file_dialogs.h"

namespace {
// The control states as one comparable text: output, temp, three checks, three radios.
QString state(TSettingForm& s) {
    // For example, Open Dir and Exit checked, Turn Off clear and Rename selected read as
    // "out|temp|110|001".
    auto flag = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
    return QStringList{s.edtOutputFile->text(), s.edtTempDir->text(),
                       flag(s.chkOpenDir->isChecked()) + flag(s.chkExit->isChecked()) +
                           flag(s.chkTurnoff->isChecked()),
                       flag(s.rdbAsk->isChecked()) + flag(s.rdbOverWrite->isChecked()) +
                           flag(s.rdbRename->isChecked())}
        .join(QLatin1Char('|'));
}
}  // namespace

class TestSettingsForm : public QObject {
    Q_OBJECT
private slots:
    void loadsMainValues_data() {
        QTest::addColumn<QByteArray>("preferences");
        QTest::addColumn<QString>("expected");  // "<temp>" stands for AppDir + "temp/"
        QTest::addColumn<int>("mode");
        // With no file, the output is empty, temp falls back, only Auto Open Dir is checked and
        // Ask is selected.
        QTest::newRow("no file") << QByteArray() << "|<temp>|100|100" << int(OverwriteMode::Ask);
        QTest::newRow("ask and overwrite: the later wins")
            << QByteArray("[Main]\nAsk=1\nOverwrite=1\n") << "|<temp>|100|010"
            << int(OverwriteMode::Overwrite);
        QTest::newRow("all three: rename") << QByteArray("[Main]\nAsk=1\nOverwrite=1\nRename=1\n")
                                           << "|<temp>|100|001" << int(OverwriteMode::Rename);
        QTest::newRow("none selected") << QByteArray("[Main]\nAsk=0\nOverwrite=0\nRename=0\n")
                                       << "|<temp>|100|000" << int(OverwriteMode::None);
        // Rename alone also selects Rename, because Ask's fallback of set loses to a later set
        // flag.
        QTest::newRow("ask and rename")
            << QByteArray("[Main]\nRename=1\n") << "|<temp>|100|001" << int(OverwriteMode::Rename);
        // Auto Open Dir=0 clears the first box, "yes" leaves Auto Exit unchecked, and 2 checks
        // Auto Turn Off.
        QTest::newRow("flags: yes is the fallback, 2 is true")
            << QByteArray("[Main]\nAuto Open Dir=0\nAuto Exit=yes\nAuto Turn Off=2\nTemp Dir=/t/\n")
            << "|/t/|001|100" << int(OverwriteMode::Ask);
        // A Temp Dir key that is present but empty shows empty, not the fallback.
        QTest::newRow("empty temp dir kept")
            << QByteArray("[Main]\nTemp Dir=\n") << "||100|100" << int(OverwriteMode::Ask);
    }
    void loadsMainValues() {
        QFETCH(QByteArray, preferences);
        QFETCH(QString, expected);
        QFETCH(int, mode);
        AppFixture app(preferences);
        app.create();
        TSettingForm& s = *app.windows->SettingForm;
        // replace() edits expected in place, turning the placeholder into the fixture's folder
        // plus temp/.
        QCOMPARE(state(s), expected.replace(QStringLiteral("<temp>"), app.appDir() + "temp/"));
        QCOMPARE(int(s.values().overwriteMode), mode);
    }

    // Opening the window copies the main window's output file into it, and OK copies the edited
    // one back.
    void okWritesEveryKeyInOrderAndKeepsTheRest() {
        AppFixture app("; mine\n[Other]\nx=1\n[Main]\nVersion=1.5\nProfile=2\n");
        app.create();
        TMainForm& f = *app.windows->MainForm;
        TSettingForm& s = *app.windows->SettingForm;
        f.show();
        f.edtOutputFile->setText(QStringLiteral("/v/a b.avi"));
        f.tbtnSettingClick();
        QCOMPARE(s.edtOutputFile->text(), QStringLiteral("/v/a b.avi"));
        s.edtOutputFile->setText(QStringLiteral("/v/new.avi"));
        s.edtTempDir->setText(QString());
        s.chkExit->setChecked(true);
        s.rdbRename->click();
        s.btnOK->click();
        QVERIFY(!s.isVisible());
        QVERIFY(f.isEnabled());
        QCOMPARE(f.edtOutputFile->text(), QStringLiteral("/v/new.avi"));
        // The file keeps its comment, the [Other] section and the existing Main keys in place. The
        // eight keys follow in a fixed order with each flag as 0 or 1, and the empty temp dir is
        // written as an empty value.
        QCOMPARE(
            app.preferences(),
            QByteArray(
                "; mine\n[Other]\nx=1\n[Main]\nVersion=1.5\nProfile=2\nOutput File=/v/new.avi\n"
                "Temp Dir=\nAuto Open Dir=1\nAuto Exit=1\nAuto Turn Off=0\nAsk=0\n"
                "Overwrite=0\nRename=1\n"));
    }

    // Cancel must undo text edits, a Load Default and a radio click, restore the state captured
    // when the window opened, and leave the file untouched.
    void cancelRestoresWhatTheWindowShowed() {
        AppFixture app("[Main]\nOverwrite=1\nTemp Dir=/t/\n");
        app.create();
        TMainForm& f = *app.windows->MainForm;
        TSettingForm& s = *app.windows->SettingForm;
        f.show();
        f.edtOutputFile->setText(QStringLiteral("/v/x.avi"));
        f.tbtnSettingClick();
        const QString before = state(s);
        s.edtOutputFile->setText(QStringLiteral("/changed"));
        s.edtTempDir->setText(QStringLiteral("/changed/"));
        s.chkOpenDir->setChecked(false);
        s.chkTurnoff->setChecked(true);
        s.btnLoadDefaultClick();  // answered Yes
        s.rdbAsk->click();
        s.btnCancel->click();
        QVERIFY(!s.isVisible());
        QVERIFY(f.isEnabled());
        QCOMPARE(state(s), before);
        QCOMPARE(f.edtOutputFile->text(), QStringLiteral("/v/x.avi"));
        QCOMPARE(app.preferences(), QByteArray("[Main]\nOverwrite=1\nTemp Dir=/t/\n"));
    }

    // The answer is queued before the click, and only Yes replaces the controls.
    void loadDefault_data() {
        QTest::addColumn<QByteArray>("preferences");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("expected");
        const QByteArray main = "[Main]\nAuto Open Dir=1\nAuto Exit=1\nRename=1\nTemp Dir=/t/\n";
        // Without a Default section, Yes resets to its fallbacks: empty output, all boxes clear
        // and Ask. The temp dir stays /t/.
        QTest::newRow("no default section") << main << int(QMessageBox::Yes) << "|/t/|000|100";
        // Temp Dir in Default is not loaded, so /t/ stays. Overwrite=1 selects Overwrite, Auto
        // Turn Off=1 checks the last box, and the other two boxes fall back to clear.
        QTest::newRow("default section") << main +
                                                "[Default]\nOutput File=/d/o.avi\nAuto Turn "
                                                "Off=1\nAsk=0\nOverwrite=1\nTemp Dir=/ignored/\n"
                                         << int(QMessageBox::Yes) << "/d/o.avi|/t/|001|010";
        // No keeps what the window showed: the main window's output file, the two checks from Main
        // and Rename.
        QTest::newRow("answered no") << main << int(QMessageBox::No) << "/v/x.avi|/t/|110|001";
    }
    void loadDefault() {
        QFETCH(QByteArray, preferences);
        QFETCH(int, answer);
        QFETCH(QString, expected);
        AppFixture app(preferences);
        app.create();
        TMainForm& f = *app.windows->MainForm;
        TSettingForm& s = *app.windows->SettingForm;
        f.show();
        f.edtOutputFile->setText(QStringLiteral("/v/x.avi"));
        f.tbtnSettingClick();
        app.seams.messages.answers << QMessageBox::StandardButton(answer);
        s.btnLoadDefault->click();
        QCOMPARE(app.seams.messages.shown.size(), 1);
        const RecordedMessage& m = app.seams.messages.shown[0];
        QCOMPARE(m.caption, QStringLiteral("Load Default"));
        QCOMPARE(m.text, QStringLiteral("Are you sure to load the default preferences?"));
        QCOMPARE(m.icon, QMessageBox::Question);
        QCOMPARE(m.buttons, QMessageBox::Yes | QMessageBox::No);
        // The question is owned by the settings window, not the main window.
        QCOMPARE(m.owner.data(), &s);
        QCOMPARE(state(s), expected);
        // Loading defaults changes only the controls; the file bytes are the same for every
        // answer.
        QCOMPARE(app.preferences(), preferences);
    }

    // Closing keeps the edited temp dir and mode in values() for later opens, drops the edited
    // output file, and creates no Preferences.ini.
    void closeButtonKeepsValuesForTheRunOnly() {
        AppFixture app;
        app.create();
        TMainForm& f = *app.windows->MainForm;
        TSettingForm& s = *app.windows->SettingForm;
        f.show();
        f.edtOutputFile->setText(QStringLiteral("/v/x.avi"));
        f.tbtnSettingClick();
        s.edtTempDir->setText(QStringLiteral("/other/"));
        s.rdbOverWrite->click();
        s.edtOutputFile->setText(QStringLiteral("/edited.avi"));
        s.close();
        QVERIFY(f.isEnabled());
        QCOMPARE(s.values().tempDir, QStringLiteral("/other/"));
        QCOMPARE(s.values().overwriteMode, OverwriteMode::Overwrite);
        QCOMPARE(f.edtOutputFile->text(), QStringLiteral("/v/x.avi"));
        QVERIFY(!QFile::exists(app.path("Preferences.ini")));
        // Escape acts like the close button, not like Cancel.
        f.tbtnSettingClick();
        s.rdbRename->click();
        QTest::keyClick(&s, Qt::Key_Escape);
        QVERIFY(!s.isVisible());
        QCOMPARE(s.values().overwriteMode, OverwriteMode::Rename);
        // Reopening reloaded the output file from the main window, so the earlier edit is gone,
        // while Rename chosen before Escape is kept.
        QCOMPARE(s.edtOutputFile->text(), QStringLiteral("/v/x.avi"));
    }

    // Ask=0 alone leaves no radio selected at start. Clicks afterwards still keep exactly one
    // selected.
    void radioButtonsStayOneGroup() {
        AppFixture app("[Main]\nAsk=0\n");
        app.create();
        TSettingForm& s = *app.windows->SettingForm;
        QCOMPARE(state(s).right(3), QStringLiteral("000"));
        s.rdbOverWrite->click();
        QCOMPARE(state(s).right(3), QStringLiteral("010"));
        s.rdbOverWrite->click();  // clicking the selected one keeps it
        QCOMPARE(state(s).right(3), QStringLiteral("010"));
        s.rdbAsk->click();
        QCOMPARE(state(s).right(3), QStringLiteral("100"));
    }

    void browseButtons() {
        AppFixture app;
        app.create();
        TSettingForm& s = *app.windows->SettingForm;
        const QString before = s.edtTempDir->text();
        s.SpeedButton2->click();  // cancelled
        QCOMPARE(s.edtTempDir->text(), before);
        // Answers are used in order. A folder without a trailing slash gains one, and the root "/"
        // is kept as it is.
        app.seams.dialogs.folderAnswers << QStringLiteral("/srv/temp") << QStringLiteral("/");
        s.SpeedButton2->click();
        QCOMPARE(s.edtTempDir->text(), QStringLiteral("/srv/temp/"));
        s.SpeedButton2->click();
        QCOMPARE(s.edtTempDir->text(), QStringLiteral("/"));
        // The first recorded browse is the cancelled one, which also shows that a cancelled browse
        // is still recorded.
        QCOMPARE(app.seams.dialogs.folderBrowses[0].caption,
                 QStringLiteral("Select the output directory."));
        QCOMPARE(app.seams.dialogs.folderBrowses[0].preselected, QString());
        QCOMPARE(app.seams.dialogs.folderBrowses[0].owner.data(), &s);
        // A file answer is a list, and its first entry fills the output edit.
        app.seams.dialogs.fileAnswers << QStringList{"/v/chosen.avi"};
        s.SpeedButton1->click();
        QCOMPARE(s.edtOutputFile->text(), QStringLiteral("/v/chosen.avi"));
    }

    // The real save dialog, not the recorded one: owned by the disabled main window it opened
    // greyed out, and no click or key reached it.
    void outputFileBrowserIsUsableWhileTheMainWindowIsDisabled() {
        AppFixture app;
        app.create();
        TMainForm& f = *app.windows->MainForm;
        TSettingForm& s = *app.windows->SettingForm;
        f.show();
        f.tbtnSettingClick();
        QVERIFY(!f.isEnabled());
        const QString chosen = app.path(QStringLiteral("chosen.avi"));
        bool enabled = false;
        QWidget* owner = nullptr;
        QTimer poll;
        int tries = 0;
        // The click below blocks in the dialog's modal loop, so this timer does the work there. It
        // checks every 20 ms for an active modal QFileDialog and gives up after 100 tries.
        connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) {
                if (++tries > 100) poll.stop();
                return;
            }
            poll.stop();
            enabled = dialog->isEnabled();
            owner = dialog->parentWidget();
            // Typed and confirmed as a user would: keys reach only an enabled dialog.
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            // Without the name edit, rejecting lets the modal call return so the checks below can
            // fail instead of hanging.
            if (!name) return dialog->reject();
            name->clear();
            QTest::keyClicks(name, chosen);
            QTest::keyClick(name, Qt::Key_Return);
            // If Return did not accept the name, rejecting keeps the click from blocking.
            if (dialog->isVisible()) dialog->reject();
        });
        poll.start(20);
        // Installing null makes the next browse use the real dialog. The recorded seam it returns
        // is put back right after the click.
        DialogSeam* recorded = installDialogSeam(nullptr);
        s.SpeedButton1->click();
        installDialogSeam(recorded);
        QVERIFY(enabled);
        QCOMPARE(owner, &s);
        QCOMPARE(s.edtOutputFile->text(), chosen);
        // Back with the main window for its own Browser button, keeping the chosen name.
        QCOMPARE(f.SaveDialog1->parentWidget(), &f);
        QCOMPARE(f.SaveDialog1->selectedFiles().value(0), chosen);
        s.btnCancel->click();
        QVERIFY(f.isEnabled());
        QVERIFY(f.SaveDialog1->isEnabled());
    }

    // A folder with the preferences file's name makes the save fail.
    void failedSaveKeepsTheWindowOpen() {
        AppFixture app;
        QVERIFY(QDir(app.dir.path()).mkdir(QStringLiteral("Preferences.ini")));
        app.create();
        TMainForm& f = *app.windows->MainForm;
        TSettingForm& s = *app.windows->SettingForm;
        f.show();
        f.tbtnSettingClick();
        s.edtOutputFile->setText(QStringLiteral("/v/new.avi"));
        // Through the event system, where the general error handler catches the failure.
        QTest::mouseClick(s.btnOK, Qt::LeftButton);
        // After the failure the window stays open, the main window already holds the new output
        // file, and one critical message names the file.
        QVERIFY(s.isVisible());
        QCOMPARE(f.edtOutputFile->text(), QStringLiteral("/v/new.avi"));
        QCOMPARE(app.seams.messages.shown.size(), 1);
        QCOMPARE(app.seams.messages.shown[0].caption, QStringLiteral("Orvane Video Joiner"));
        QCOMPARE(app.seams.messages.shown[0].icon, QMessageBox::Critical);
        QCOMPARE(app.seams.messages.shown[0].text,
                 QStringLiteral("Unable to write to %1.").arg(app.path("Preferences.ini")));
    }
};

// The application object has to exist before any widget is built, so it is created ahead of the
// test object and qExec().
int main(int argc, char** argv) {
    OrvaneApplication app(argc, argv);
    TestSettingsForm test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_settings_form.moc"
