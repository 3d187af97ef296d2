/*
 * Exercises the output-settings form, TopSettingForm, through Qt Test slots. Each slot runs
 * against a fresh temporary Profiles folder, a RecordingSeams object that captures message boxes,
 * a shown 800x600 QWidget passed to the form as its owner window, and a new form. init builds
 * these and cleanup tears them down in reverse order. Most tests load the kBase text, written as
 * Base.bpf, and change boxes through pick or direct edits. They then check which widgets are
 * hidden, the description pane, snapshots from choices(), or the recorded messages. Each
 * data-driven test pairs a _data slot that adds columns and rows with a slot that QFETCHes them in
 * the same order.
 */
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include "profile_fixture.h"
#include "profiles/output_settings.h"
#include "profiles/profile.h"
#include "tests/support/recording_seams.h"

namespace {

// Audio codec positions in kBase.
enum AudioPos { Mp3 = 0, Mp2 = 1, Ac3 = 2, Mp3Lower = 3, Mp2Lower = 4, Mp2Blank = 5 };

// Every section gives Items, CaptionN, Index and Description, and Index picks the entry selected
// after a load. For example, Video Codec Index=1 selects H.264, Video Bitrate Index=1 selects 1000
// and ABR CBR Bitrate Index=2 selects 192. Type=MP4 is expected to come back as OutputExt ".MP4".
// The Audio Codec list adds lower-case and trailing-blank captions so the MP3 and MP2 rules can be
// shown to compare captions exactly. The quoted "MP2 " is expected to load without its quotes.
const QByteArray kBase = R"([Main]
Type=MP4
[Video Codec]
Items=2
Caption0=MPEG-4
Caption1=H.264
Index=1
Description=Video codec help
[Video Size]
Items=2
Caption0=640x480
Caption1=320x240
Index=0
Description=Video size help
[Video Bitrate]
Items=3
Caption0=800
Caption1=1000
Caption2=1500
Index=1
Description=Video bitrate help
[Aspect]
Items=3
Caption0=Auto
Caption1=4:3
Caption2=16:9
Index=0
Description=Aspect help
[Audio Codec]
Items=6
Caption0=MP3
Caption1=MP2
Caption2=AC3
Caption3=mp3
Caption4=mp2
Caption5="MP2 "
Index=0
Description=Audio codec help
[MP3 Encode]
Items=3
Caption0=VBR
Caption1=ABR
Caption2=CBR
Index=0
Description=MP3 mode help
[VBR Quality]
Items=3
Caption0=q2
Caption1=q4
Caption2=q6
Index=1
Description=Quality help
[ABR CBR Bitrate]
Items=3
Caption0=128
Caption1=160
Caption2=192
Index=2
Description=MP3 bitrate help
[Audio Bitrate]
Items=3
Caption0=96
Caption1=128
Caption2=192
Index=2
Description=Audio bitrate help
[Sample Rate]
Items=2
Caption0=44100
Caption1=48000
Index=0
Description=Sample rate help
[Channels]
Items=2
Caption0=Mono
Caption1=Stereo
Index=1
Description=Channels help
)";

// The user picking an entry: selection plus the box's change signal.
void pick(QComboBox* box, int position) {
    // setCurrentIndex alone does not emit activated. Qt emits activated only for user interaction.
    box->setCurrentIndex(position);
    // Emitting activated by hand reaches whatever the form connected to it, such as the codec and
    // mode rules and the description refresh.
    emit box->activated(position);
}

// Builds the text the description pane is expected to hold. For example, description("Aspect
// help", "Auto") gives "Aspect help\nCurrent Value: Auto". An empty help string gives text that
// starts with the newline.
QString description(const QString& help, const QString& value) {
    return help + QStringLiteral("\nCurrent Value: ") + value;
}

}  // namespace

// Qt Test runs the private slots in declaration order and calls init before and cleanup after each
// one. Slots ending in _data supply the rows for the slot of the same name.
class TestOutputSettings : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void createdState();
    void tabOrderAndSharedPlaces();
    void loadFillsBoxesAndRunsTheRules();
    void loadKeepsDefaultsForBadContent();
    void loadOfMissingFileChangesNothing();
    void manualSizeKeptAcrossLoads();
    void showDisablesMainWindowUntilClosed_data();
    void showDisablesMainWindowUntilClosed();
    void okChecks_data();
    void okChecks();
    void okWithoutProfileFailsAtFirstStep();
    void mp2LimitThenOkCloses();
    void cancelRestoresEverything();
    void closeButtonKeepsValuesForLaterCancel();
    void escapeActsAsCloseButton();
    void enterDoesNotPressOk();
    void audioCodecRule_data();
    void audioCodecRule();
    void mp3ModeRule_data();
    void mp3ModeRule();
    void descriptionOnEnteringEachBox_data();
    void descriptionOnEnteringEachBox();
    void descriptionFollowsEachKeystroke_data();
    void descriptionFollowsEachKeystroke();
    void typedTextIsNotCompleted_data();
    void typedTextIsNotCompleted();
    void copyDisablesWhatDoesNotApply();
    void shippedCopyDescriptionsSayOddInputsAreConverted();

private:
    // Owns the temporary application folder. It is released last so the profile files outlive the
    // form that reads them.
    std::unique_ptr<ProfileFolderFixture> folder_;
    std::unique_ptr<RecordingSeams> seams_;
    // The window the form is expected to disable while shown and centre itself over.
    std::unique_ptr<QWidget> main_;
    // Held by unique_ptr: createdState expects the form to have no QObject parent, even though
    // main_ is passed to its constructor.
    std::unique_ptr<TopSettingForm> form_;
    // Path of Base.bpf, holding kBase, inside the temporary Profiles folder.
    QString base_;

    // Key and mouse clicks are only delivered reliably to an active window. That is why tests that
    // type or click call this rather than a plain show.
    void showActive() {
        form_->show();
        form_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    }
};

void TestOutputSettings::init() {
    // Created first so setApplicationFolderForTests points at the temporary folder before anything
    // else is built.
    folder_ = std::make_unique<ProfileFolderFixture>();
    // Created before the form so message boxes shown during the test are captured.
    seams_ = std::make_unique<RecordingSeams>();
    main_ = std::make_unique<QWidget>();
    // The fixed geometry gives the centring checks a known window to compare against.
    main_->setGeometry(100, 100, 800, 600);
    main_->show();
    form_ = std::make_unique<TopSettingForm>(main_.get());
    // Written after the form exists; LoadProfile is called by the tests themselves, not here.
    base_ = folder_->write(QStringLiteral("Base.bpf"), kBase);
}

void TestOutputSettings::cleanup() {
    // Destroys in the reverse order of init: the form before the window it was given, and the
    // folder last.
    form_.reset();
    main_.reset();
    seams_.reset();
    folder_.reset();
}

// Checks the state before any profile is loaded. The form is never shown here, so isHidden, which
// reports only an explicit hide, is used instead of isVisible.
void TestOutputSettings::createdState() {
    TopSettingForm& f = *form_;
    QCOMPARE(f.objectName(), QStringLiteral("opSettingForm"));
    QCOMPARE(f.windowTitle(), QStringLiteral("Output Settings"));
    QVERIFY(f.parent() == nullptr);
    QCOMPARE(f.size(), QSize(413, 473));
    QVERIFY(f.rdbSelectSize->isChecked());
    QVERIFY(!f.rdbManualSize->isChecked());
    QVERIFY(f.edtWidth->text().isEmpty() && f.edtHeight->text().isEmpty());
    // No box is filled until LoadProfile, so every combo box starts with zero entries.
    for (QComboBox* box : f.findChildren<QComboBox*>()) QCOMPARE(box->count(), 0);
    QVERIFY(!f.panLavc->isHidden() && !f.panMP3->isHidden());
    QVERIFY(!f.labQuality->isHidden() && !f.cmbQuality->isHidden());
    // Before any load the layout is the VBR one: the Quality pair is shown and the Bitrate pair
    // over it is hidden.
    QVERIFY(f.labBitrate->isHidden() && f.cmbBitrate->isHidden());
    QVERIFY(f.ProfilePath().isEmpty());
    // Both the object name gpbDecription and this title are compared exactly as spelled.
    QCOMPARE(f.gpbDecription->title(), QStringLiteral("Decription"));
    QVERIFY(f.memDescription->isReadOnly());
    // Only the selected ABR/CBR entry may reach the encoder, so nothing can be typed there.
    QVERIFY(!f.cmbBitrate->isEditable());
    QVERIFY(f.cmbVbitrate->isEditable() && f.cmbAbitrate->isEditable() && f.cmbSrate->isEditable());
    // Texts must match exactly, including the trailing blank in "Video Codec: " and the unit
    // labels without a colon.
    const QStringList labels = {
        "Video Codec: ", "Video Bitrate:", "Aspect:",  "Audio Codec:", "Audio Bitrate:",
        "Encode To:",    "Quality:",       "Bitrate:", "Channels:",    "Sample Rate:",
        "Width:",        "Height:",        "kbit",     "Kbps",         "HZ"};
    QStringList shown;
    for (QLabel* l : f.findChildren<QLabel*>()) shown << l->text();
    // The failure message names the label text that was not found.
    for (const QString& label : labels) QVERIFY2(shown.contains(label), qPrintable(label));
    QCOMPARE(f.rdbManualSize->text(), QStringLiteral("Manual"));
    QCOMPARE(f.gpbOutputSize->title(), QStringLiteral("Output Size"));
    // Every widget whose object name starts with cmb, edt, rdb or btn must carry an accessible
    // name. The failure message names the widget.
    for (QWidget* w : f.findChildren<QWidget*>()) {
        if (w->objectName().startsWith(QLatin1String("cmb")) ||
            w->objectName().startsWith(QLatin1String("edt")) ||
            w->objectName().startsWith(QLatin1String("rdb")) ||
            w->objectName().startsWith(QLatin1String("btn"))) {
            QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
        }
    }
}

// Checks the relative tab order and the shared placement of widgets that replace one another.
void TestOutputSettings::tabOrderAndSharedPlaces() {
    TopSettingForm& f = *form_;
    const QList<QWidget*> expected = {
        f.cmbVcodec,  f.cmbVbitrate, f.cmbAspect, f.rdbSelectSize,  f.cmbVideoSize, f.rdbManualSize,
        f.edtWidth,   f.edtHeight,   f.cmbAcodec, f.cmbAbitrate,    f.cmbEncodeTo,  f.cmbQuality,
        f.cmbBitrate, f.cmbChannels, f.cmbSrate,  f.memDescription, f.btnOK,        f.btnCancel};
    QList<QWidget*> chain;
    // The focus chain is circular, so walking from cmbVcodec returns to it. Only listed widgets
    // are collected, each once, so labels, panels and inner line edits between them are ignored.
    QWidget* w = f.cmbVcodec;
    do {
        if (expected.contains(w) && !chain.contains(w)) chain << w;
        w = w->nextInFocusChain();
    } while (w != f.cmbVcodec);
    QCOMPARE(chain, expected);

    // The MP3 panel and the encoder panel occupy the same rectangle, as do the Bitrate and Quality
    // boxes and their labels. The rules show one of each pair at a time.
    QCOMPARE(f.panMP3->geometry(), f.panLavc->geometry());
    QCOMPARE(f.panLavc->width(), 377);
    QCOMPARE(f.cmbBitrate->geometry(), f.cmbQuality->geometry());
    QCOMPARE(f.labBitrate->pos(), f.labQuality->pos());
    // cmbAbitrate sits inside panLavc and cmbEncodeTo inside panMP3, so hiding a panel hides these
    // boxes too.
    QCOMPARE(f.cmbAbitrate->parentWidget(), f.panLavc);
    QCOMPARE(f.cmbEncodeTo->parentWidget(), f.panMP3);
}

void TestOutputSettings::loadFillsBoxesAndRunsTheRules() {
    TopSettingForm& f = *form_;
    // Each expected value below follows from kBase's Index keys. MP3 at Audio Codec Index=0 shows
    // panMP3, and VBR at MP3 Encode Index=0 shows the Quality pair.
    f.LoadProfile(base_);
    QCOMPARE(f.ProfilePath(), base_);
    QCOMPARE(f.OutputExt(), QStringLiteral(".MP4"));
    QCOMPARE(f.cmbVcodec->count(), 2);
    QCOMPARE(f.cmbVcodec->currentText(), QStringLiteral("H.264"));
    QCOMPARE(f.cmbVbitrate->currentText(), QStringLiteral("1000"));
    QCOMPARE(f.cmbAcodec->currentText(), QStringLiteral("MP3"));
    QCOMPARE(f.cmbAcodec->itemText(Mp2Blank), QStringLiteral("MP2 "));
    QCOMPARE(f.cmbBitrate->currentText(), QStringLiteral("192"));
    QVERIFY(!f.panMP3->isHidden() && f.panLavc->isHidden());
    QVERIFY(!f.cmbQuality->isHidden() && f.cmbBitrate->isHidden());
    // MP3 Encode is the last box the load refreshes the description for.
    QCOMPARE(f.memDescription->toPlainText(), description("MP3 mode help", "VBR"));

    // choices() reports indices for list-only boxes and texts for editable ones. For example,
    // abitrateText is 192 from Audio Bitrate Index=2, and srateText is 44100 from Sample Rate
    // Index=0.
    const OutputChoices c = f.choices();
    QCOMPARE(c.vcodec, 1);
    QCOMPARE(c.videoSize, 0);
    QCOMPARE(c.aspect, 0);
    QCOMPARE(c.acodec, 0);
    QCOMPARE(c.encodeTo, 0);
    QCOMPARE(c.quality, 1);
    QCOMPARE(c.bitrate, 2);
    QCOMPARE(c.channels, 1);
    QCOMPARE(c.vbitrateText, QStringLiteral("1000"));
    QCOMPARE(c.abitrateText, QStringLiteral("192"));
    QCOMPARE(c.srateText, QStringLiteral("44100"));
    QCOMPARE(c.acodecCaption, QStringLiteral("MP3"));
    QVERIFY(c.selectSize);

    // A second load replaces the lists; it does not append to them.
    f.LoadProfile(base_);
    QCOMPARE(f.cmbVcodec->count(), 2);
}

// The first load of base_ fills every box. The later checks therefore show that odd.bpf replaces
// or empties the lists instead of keeping old entries.
void TestOutputSettings::loadKeepsDefaultsForBadContent() {
    TopSettingForm& f = *form_;
    f.LoadProfile(base_);
    const QString odd = folder_->write(QStringLiteral("odd.bpf"), R"([Video Codec]
Items=3
Caption0=a
Caption2=c
Index=5
[Video Bitrate]
Items=2
Caption0=700
Caption1=900
Caption2=1100
Index=7
[Audio Codec]
Items=2
Caption0=AC3
Caption1=MP3
Index=0
[MP3 Encode]
Items=2
Caption0=VBR
Caption1=CBR
)");
    // odd.bpf has no [Main] section, so OutputExt falls back to ".avi".
    f.LoadProfile(odd);
    QCOMPARE(f.OutputExt(), QStringLiteral(".avi"));
    // Items decides the count. With Items=3 and no Caption1, item 1 is empty, and Index=5 is out
    // of range, so nothing is selected.
    QCOMPARE(f.cmbVcodec->count(), 3);
    QCOMPARE(f.cmbVcodec->itemText(1), QString());
    QCOMPARE(f.cmbVcodec->currentIndex(), -1);
    QCOMPARE(f.cmbVcodec->currentText(), QString());
    // Only two of the three captions load because Items=2. Index=7 is out of range, so the edit
    // text stays empty.
    QCOMPARE(f.cmbVbitrate->count(), 2);
    QCOMPARE(f.cmbVbitrate->currentText(), QString());
    // Sections missing from the file leave their boxes empty: Aspect has no entries and Sample
    // Rate shows no text.
    QCOMPARE(f.cmbAspect->count(), 0);
    QCOMPARE(f.cmbSrate->currentText(), QString());
    // No MP3 Encode selection shows the Bitrate pair; AC3 shows the audio bitrate panel.
    QVERIFY(f.cmbQuality->isHidden() && !f.cmbBitrate->isHidden());
    QVERIFY(f.panMP3->isHidden() && !f.panLavc->isHidden());
    // The MP3 settings' help is not shown for another audio codec: the codec's own is.
    QCOMPARE(f.memDescription->toPlainText(), description(QString(), QStringLiteral("AC3")));
}

// A path that cannot be read, whether a missing file or a folder named folder.bpf, leaves the
// path, the extension and the user's pick unchanged.
void TestOutputSettings::loadOfMissingFileChangesNothing() {
    TopSettingForm& f = *form_;
    f.LoadProfile(base_);
    pick(f.cmbVcodec, 0);
    f.LoadProfile(folder_->profiles() + QStringLiteral("missing.bpf"));
    QCOMPARE(f.ProfilePath(), base_);
    QCOMPARE(f.OutputExt(), QStringLiteral(".MP4"));
    QCOMPARE(f.cmbVcodec->currentIndex(), 0);
    // mkpath creates a directory that carries a .bpf name.
    QVERIFY(QDir(folder_->profiles()).mkpath(QStringLiteral("folder.bpf")));
    f.LoadProfile(folder_->profiles() + QStringLiteral("folder.bpf"));
    QCOMPARE(f.ProfilePath(), base_);
}

// The Manual choice and the width and height texts are not taken from the profile, so loading
// Other.bpf, which has only [Main], keeps them.
void TestOutputSettings::manualSizeKeptAcrossLoads() {
    TopSettingForm& f = *form_;
    f.LoadProfile(base_);
    f.rdbManualSize->setChecked(true);
    f.edtWidth->setText(QStringLiteral("720"));
    f.edtHeight->setText(QStringLiteral("576"));
    f.LoadProfile(folder_->write(QStringLiteral("Other.bpf"), "[Main]\nType=mov\n"));
    QVERIFY(f.rdbManualSize->isChecked());
    QVERIFY(!f.rdbSelectSize->isChecked());
    QCOMPARE(f.edtWidth->text(), QStringLiteral("720"));
    QCOMPARE(f.edtHeight->text(), QStringLiteral("576"));
    const OutputChoices c = f.choices();
    QVERIFY(!c.selectSize);
    // widthText and heightText come back exactly as typed.
    QCOMPARE(c.widthText + ":" + c.heightText, QStringLiteral("720:576"));
}

// Four ways of closing the form; each must re-enable the owner window.
void TestOutputSettings::showDisablesMainWindowUntilClosed_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("OK") << "ok";
    QTest::newRow("Cancel") << "cancel";
    QTest::newRow("title-bar close") << "close";
    QTest::newRow("Escape") << "escape";
}

// After each way of closing, the form is hidden, the window is enabled again and no message was
// shown. Base values pass the OK checks, so OK closes silently.
void TestOutputSettings::showDisablesMainWindowUntilClosed() {
    QFETCH(QString, how);
    TopSettingForm& f = *form_;
    f.LoadProfile(base_);
    showActive();
    // Showing the form disables the window it was given.
    QVERIFY(!main_->isEnabled());
    QVERIFY(f.isEnabled() && f.btnOK->isEnabled());
    // The form's frame must be centred on the window's frame, within one pixel on each axis.
    QVERIFY(qAbs(f.frameGeometry().center().x() - main_->frameGeometry().center().x()) <= 1);
    QVERIFY(qAbs(f.frameGeometry().center().y() - main_->frameGeometry().center().y()) <= 1);
    if (how == "ok") QTest::mouseClick(f.btnOK, Qt::LeftButton);
    if (how == "cancel") QTest::mouseClick(f.btnCancel, Qt::LeftButton);
    if (how == "close") f.close();
    if (how == "escape") QTest::keyClick(&f, Qt::Key_Escape);
    QVERIFY(f.isHidden());
    QVERIFY(main_->isEnabled());
    QVERIFY(seams_->messages.shown.isEmpty());
}

// Columns are set in order by okChecks. An empty caption means OK must close the form. Otherwise
// caption, text and the object name of the widget expected to get focus describe the one message.
void TestOutputSettings::okChecks_data() {
    QTest::addColumn<QString>("vbitrate");
    QTest::addColumn<bool>("manual");
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("height");
    QTest::addColumn<QString>("srate");
    QTest::addColumn<int>("acodec");
    QTest::addColumn<QString>("abitrate");
    QTest::addColumn<QString>("caption");  // empty: the window closes
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("focus");

    const QString vb = "Invalid Video Bitrate", vbT = "The video bitrate is invalid.";
    const QString w = "Invalid Width", wT = "The output width is invalid.";
    const QString h = "Invalid Height", hT = "The output height is invalid.";
    const QString sr = "Invalid Sample Rate", srT = "The sample rate is invalid.";
    // The audio bitrate text capitalises "Audio", unlike the other texts, and is compared as is.
    const QString ab = "Invalid Audio Bitrate", abT = "The Audio bitrate is invalid.";
    // The MP2 limit reuses the Invalid Audio Bitrate caption with this text.
    const QString mp2T = "The maximum value of audio bitrate for MP2 codec is 128";

    // Returning the QTestData reference lets each row chain its ten values in column order.
    auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };
    // AC3 is used in most rows so the MP2 limit does not apply and panLavc, which holds
    // cmbAbitrate, is shown.
    row("all valid") << "1000" << false << ""
                     << ""
                     << "44100" << int(Ac3) << "192"
                     << ""
                     << ""
                     << "";
    // Zero and negative bitrates are accepted: only the form of the number is checked here, not
    // its range.
    row("video bitrate 0") << "0" << false << ""
                           << ""
                           << "44100" << int(Ac3) << "192"
                           << ""
                           << ""
                           << "";
    row("video bitrate -5") << "-5" << false << ""
                            << ""
                            << "44100" << int(Ac3) << "192"
                            << ""
                            << ""
                            << "";
    // Leading blanks, $ and 0x hexadecimal, and a leading plus sign all count as numbers.
    row("leading blanks and hex") << " $1F" << false << ""
                                  << ""
                                  << "0x10" << int(Ac3) << "+96"
                                  << ""
                                  << ""
                                  << "";
    row("video bitrate empty") << "" << false << ""
                               << ""
                               << "44100" << int(Ac3) << "192" << vb << vbT << "cmbVbitrate";
    row("video bitrate text") << "12a" << false << ""
                              << ""
                              << "44100" << int(Ac3) << "192" << vb << vbT << "cmbVbitrate";
    // A trailing blank makes the text invalid, unlike a leading one.
    row("video bitrate trailing blank")
        << "12 " << false << ""
        << ""
        << "44100" << int(Ac3) << "192" << vb << vbT << "cmbVbitrate";
    // 2147483648 is one more than the largest signed 32-bit integer, so it fails.
    row("video bitrate beyond 32 bits")
        << "2147483648" << false << ""
        << ""
        << "44100" << int(Ac3) << "192" << vb << vbT << "cmbVbitrate";
    // Width and height are only checked while Manual is selected.
    row("listed size ignores width") << "1000" << false << "abc"
                                     << ""
                                     << "44100" << int(Ac3) << "192"
                                     << ""
                                     << ""
                                     << "";
    row("manual width") << "1000" << true << "abc"
                        << "576"
                        << "44100" << int(Ac3) << "192" << w << wT << "edtWidth";
    row("manual height") << "1000" << true << "720"
                         << ""
                         << "44100" << int(Ac3) << "192" << h << hT << "edtHeight";
    row("manual size valid") << "1000" << true << "720"
                             << "576"
                             << "44100" << int(Ac3) << "192"
                             << ""
                             << ""
                             << "";
    row("sample rate") << "1000" << false << ""
                       << ""
                       << "44.1k" << int(Ac3) << "192" << sr << srT << "cmbSrate";
    row("audio bitrate") << "1000" << false << ""
                         << ""
                         << "44100" << int(Ac3) << "x" << ab << abT << "cmbAbitrate";
    // These rows make several fields invalid at once. The reported caption shows the check order:
    // video bitrate, width, height, sample rate, audio bitrate, then the MP2 limit.
    row("video bitrate before width") << "x" << true << "x"
                                      << "x"
                                      << "x" << int(Ac3) << "x" << vb << vbT << "cmbVbitrate";
    row("width before height") << "1" << true << "x"
                               << "x"
                               << "x" << int(Ac3) << "x" << w << wT << "edtWidth";
    row("height before sample rate") << "1" << true << "1"
                                     << "x"
                                     << "x" << int(Ac3) << "x" << h << hT << "edtHeight";
    row("sample rate before audio bitrate") << "1" << false << ""
                                            << ""
                                            << "x" << int(Ac3) << "x" << sr << srT << "cmbSrate";
    row("audio bitrate before MP2 limit") << "1" << false << ""
                                          << ""
                                          << "1" << int(Mp2) << "x" << ab << abT << "cmbAbitrate";
    // Exactly 128 passes the MP2 limit and 129 fails it.
    row("MP2 at 128") << "1000" << false << ""
                      << ""
                      << "44100" << int(Mp2) << "128"
                      << ""
                      << ""
                      << "";
    row("MP2 at 129") << "1000" << false << ""
                      << ""
                      << "44100" << int(Mp2) << "129" << ab << mp2T << "cmbAbitrate";
    // Only the exact caption "MP2" is limited, so lower-case mp2 and "MP2 " with a blank accept
    // 384.
    row("mp2 lower-case not limited") << "1000" << false << ""
                                      << ""
                                      << "44100" << int(Mp2Lower) << "384"
                                      << ""
                                      << ""
                                      << "";
    row("MP2 with a blank not limited") << "1000" << false << ""
                                        << ""
                                        << "44100" << int(Mp2Blank) << "384"
                                        << ""
                                        << ""
                                        << "";
}

void TestOutputSettings::okChecks() {
    QFETCH(QString, vbitrate);
    QFETCH(bool, manual);
    QFETCH(QString, width);
    QFETCH(QString, height);
    QFETCH(QString, srate);
    QFETCH(int, acodec);
    QFETCH(QString, abitrate);
    QFETCH(QString, caption);
    QFETCH(QString, text);
    QFETCH(QString, focus);

    TopSettingForm& f = *form_;
    f.LoadProfile(base_);
    showActive();
    // The fields are set directly, except the codec. The codec goes through pick so the audio
    // codec rule runs before OK is clicked.
    f.cmbVbitrate->setEditText(vbitrate);
    (manual ? f.rdbManualSize : f.rdbSelectSize)->setChecked(true);
    f.edtWidth->setText(width);
    f.edtHeight->setText(height);
    f.cmbSrate->setEditText(srate);
    pick(f.cmbAcodec, acodec);
    f.cmbAbitrate->setEditText(abitrate);
    f.btnOK->setFocus();

    QTest::mouseClick(f.btnOK, Qt::LeftButton);
    if (caption.isEmpty()) {
        QVERIFY(seams_->messages.shown.isEmpty());
        QVERIFY(f.isHidden());
        // Passing values are kept exactly as typed, without clamping.
        QCOMPARE(f.cmbAbitrate->currentText(), abitrate);
        return;
    }
    // A failed check shows exactly one message and keeps the form open.
    QCOMPARE(seams_->messages.shown.size(), 1);
    const RecordedMessage& m = seams_->messages.shown.first();
    QCOMPARE(m.owner.data(), static_cast<QWidget*>(&f));
    QCOMPARE(m.icon, QMessageBox::Information);
    QCOMPARE(m.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(m.caption, caption);
    QCOMPARE(m.text, text);
    QVERIFY(f.isVisible());
    QVERIFY(!main_->isEnabled());
    QWidget* expectedFocus = f.findChild<QWidget*>(focus);
    QVERIFY(expectedFocus);
    // An editable combo box passes focus to its inner line edit, so focus inside the expected
    // widget also counts. The failure message names the widget that does have focus.
    QVERIFY2(expectedFocus->hasFocus() || expectedFocus->isAncestorOf(QApplication::focusWidget()),
             qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                    : QStringLiteral("none")));
}

// With no profile loaded every box is empty, so the first check, the video bitrate, fails.
void TestOutputSettings::okWithoutProfileFailsAtFirstStep() {
    showActive();
    QTest::mouseClick(form_->btnOK, Qt::LeftButton);
    QCOMPARE(seams_->messages.shown.size(), 1);
    QCOMPARE(seams_->messages.shown.first().caption, QStringLiteral("Invalid Video Bitrate"));
    QVERIFY(form_->isVisible());
}

void TestOutputSettings::mp2LimitThenOkCloses() {
    TopSettingForm& f = *form_;
    f.LoadProfile(base_);
    showActive();
    pick(f.cmbAcodec, Mp2);
    // The base profile's audio bitrate, 192, is over the MP2 limit.
    QCOMPARE(f.cmbAbitrate->currentText(), QStringLiteral("192"));
    // The box already shows 128 while the message is up.
    seams_->messages.onShow = [&](const RecordedMessage&) {
        QCOMPARE(f.cmbAbitrate->currentText(), QStringLiteral("128"));
    };
    QTest::mouseClick(f.btnOK, Qt::LeftButton);
    QCOMPARE(seams_->messages.shown.size(), 1);
    QVERIFY(f.isVisible());
    QCOMPARE(f.choices().abitrateText, QStringLiteral("128"));
    // 128 now passes, so the second OK closes the form without a further message.
    QTest::mouseClick(f.btnOK, Qt::LeftButton);
    QCOMPARE(seams_->messages.shown.size(), 1);
    QVERIFY(f.isHidden());
    QCOMPARE(f.choices().abitrateText, QStringLiteral("128"));
}

// Cancel must return every value recorded when the form was shown, then run both visibility rules
// again.
void TestOutputSettings::cancelRestoresEverything() {
    TopSettingForm& f = *form_;
    f.LoadProfile(base_);
    showActive();
    const OutputChoices before = f.choices();

    pick(f.cmbVcodec, 0);
    f.cmbVbitrate->setEditText(QStringLiteral("4321"));
    pick(f.cmbAspect, 2);
    f.rdbManualSize->setChecked(true);
    pick(f.cmbVideoSize, 1);
    f.edtWidth->setText(QStringLiteral("720"));
    f.edtHeight->setText(QStringLiteral("576"));
    // AC3 hides the MP3 panel, and mode 2 (CBR) shows the Bitrate pair instead of Quality.
    pick(f.cmbAcodec, Ac3);
    f.cmbAbitrate->setEditText(QStringLiteral("96"));
    pick(f.cmbEncodeTo, 2);
    pick(f.cmbQuality, 0);
    pick(f.cmbBitrate, 0);
    pick(f.cmbChannels, 0);
    f.cmbSrate->setEditText(QStringLiteral("22050"));
    QVERIFY(f.panMP3->isHidden() && !f.cmbBitrate->isHidden());

    QTest::mouseClick(f.btnCancel, Qt::LeftButton);
    QVERIFY(f.isHidden());
    QVERIFY(main_->isEnabled());
    const OutputChoices after = f.choices();
    QCOMPARE(after.vcodec, before.vcodec);
    QCOMPARE(after.vbitrateText, before.vbitrateText);
    QCOMPARE(after.aspect, before.aspect);
    QCOMPARE(after.videoSize, before.videoSize);
    QCOMPARE(after.acodec, before.acodec);
    QCOMPARE(after.abitrateText, before.abitrateText);
    QCOMPARE(after.encodeTo, before.encodeTo);
    QCOMPARE(after.quality, before.quality);
    QCOMPARE(after.bitrate, before.bitrate);
    QCOMPARE(after.channels, before.channels);
    QCOMPARE(after.srateText, before.srateText);
    QVERIFY(f.rdbSelectSize->isChecked());
    QVERIFY(!f.rdbManualSize->isChecked());
    QCOMPARE(f.edtWidth->text(), QString());
    QCOMPARE(f.edtHeight->text(), QString());
    // Both rules ran for the restored values.
    QVERIFY(!f.panMP3->isHidden() && f.panLavc->isHidden());
    QVERIFY(!f.cmbQuality->isHidden() && f.cmbBitrate->isHidden());
    QVERIFY(!f.labQuality->isHidden() && f.labBitrate->isHidden());
    QVERIFY(seams_->messages.shown.isEmpty());
}

// Closing from the title bar hides the form without running the OK checks. The values left in
// place are the ones the next show records for Cancel.
void TestOutputSettings::closeButtonKeepsValuesForLaterCancel() {
    TopSettingForm& f = *form_;
    f.LoadProfile(base_);
    showActive();
    f.cmbVbitrate->setEditText(QStringLiteral("abc"));
    f.rdbManualSize->setChecked(true);
    pick(f.cmbAcodec, Ac3);
    f.close();
    QVERIFY(f.isHidden());
    QVERIFY(seams_->messages.shown.isEmpty());
    // The invalid "abc" survives the close untouched.
    QCOMPARE(f.cmbVbitrate->currentText(), QStringLiteral("abc"));

    showActive();
    f.cmbVbitrate->setEditText(QStringLiteral("999"));
    f.rdbSelectSize->setChecked(true);
    pick(f.cmbAcodec, Mp3);
    // Cancel returns to what the second show recorded, not to the profile's values.
    QTest::mouseClick(f.btnCancel, Qt::LeftButton);
    QCOMPARE(f.cmbVbitrate->currentText(), QStringLiteral("abc"));
    QVERIFY(f.rdbManualSize->isChecked());
    QCOMPARE(f.cmbAcodec->currentIndex(), int(Ac3));
    QVERIFY(f.panMP3->isHidden() && !f.panLavc->isHidden());
}

// Escape pressed in the editable box's line edit closes the form like the title-bar button and
// keeps the changed pick.
void TestOutputSettings::escapeActsAsCloseButton() {
    TopSettingForm& f = *form_;
    f.LoadProfile(base_);
    showActive();
    pick(f.cmbVcodec, 0);
    f.cmbVbitrate->setFocus();
    QTest::keyClick(f.cmbVbitrate->lineEdit(), Qt::Key_Escape);
    QVERIFY(f.isHidden());
    QVERIFY(main_->isEnabled());
    QCOMPARE(f.cmbVcodec->currentIndex(), 0);
}

void TestOutputSettings::enterDoesNotPressOk() {
    TopSettingForm& f = *form_;
    f.LoadProfile(base_);
    showActive();
    // Return and Enter are tried in a line edit, a list box and a plain edit. None of them may
    // trigger OK.
    for (QWidget* w : QList<QWidget*>{f.cmbVbitrate->lineEdit(), f.cmbVcodec, f.edtWidth}) {
        w->setFocus();
        f.cmbVbitrate->setEditText(QStringLiteral("777"));
        QTest::keyClick(w, Qt::Key_Return);
        QTest::keyClick(w, Qt::Key_Enter);
        QVERIFY2(f.isVisible(), qPrintable(w->objectName()));
    }
    QVERIFY(seams_->messages.shown.isEmpty());
    // Enter in an editable box does not add the typed text to the profile's list either.
    QCOMPARE(f.cmbVbitrate->count(), 3);
}

void TestOutputSettings::audioCodecRule_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("mp3Panel");
    QTest::newRow("MP3") << int(Mp3) << true;
    QTest::newRow("mp3 lower-case") << int(Mp3Lower) << false;
    QTest::newRow("AC3") << int(Ac3) << false;
    QTest::newRow("MP2") << int(Mp2) << false;
}

void TestOutputSettings::audioCodecRule() {
    QFETCH(int, position);
    QFETCH(bool, mp3Panel);
    TopSettingForm& f = *form_;
    f.LoadProfile(base_);
    // A different codec is picked first so the tested pick is a real change: AC3 before MP3, and
    // MP3 before any other.
    pick(f.cmbAcodec, position == Mp3 ? Ac3 : Mp3);
    pick(f.cmbAcodec, position);
    // Only the exact caption "MP3" shows panMP3; lower-case mp3, AC3 and MP2 show panLavc.
    QCOMPARE(!f.panMP3->isHidden(), mp3Panel);
    QCOMPARE(!f.panLavc->isHidden(), !mp3Panel);
    QCOMPARE(f.memDescription->toPlainText(),
             description("Audio codec help", f.cmbAcodec->itemText(position)));
}

void TestOutputSettings::mp3ModeRule_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("quality");
    QTest::newRow("VBR at position 0") << 0 << true;
    QTest::newRow("ABR") << 1 << false;
    QTest::newRow("CBR") << 2 << false;
}

void TestOutputSettings::mp3ModeRule() {
    QFETCH(int, position);
    QFETCH(bool, quality);
    TopSettingForm& f = *form_;
    f.LoadProfile(base_);
    // As in audioCodecRule, another mode is picked first so the tested pick is a real change.
    pick(f.cmbEncodeTo, position == 0 ? 1 : 0);
    pick(f.cmbEncodeTo, position);
    // Only position 0, VBR here, shows the Quality pair; ABR and CBR show the Bitrate pair in its
    // place.
    QCOMPARE(!f.labQuality->isHidden(), quality);
    QCOMPARE(!f.cmbQuality->isHidden(), quality);
    QCOMPARE(!f.labBitrate->isHidden(), !quality);
    QCOMPARE(!f.cmbBitrate->isHidden(), !quality);
    QCOMPARE(f.memDescription->toPlainText(),
             description("MP3 mode help", f.cmbEncodeTo->itemText(position)));
}

void TestOutputSettings::descriptionOnEnteringEachBox_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("help");
    QTest::newRow("cmbVcodec") << "cmbVcodec"
                               << "Video codec help";
    QTest::newRow("cmbVbitrate") << "cmbVbitrate"
                                 << "Video bitrate help";
    QTest::newRow("cmbAspect") << "cmbAspect"
                               << "Aspect help";
    QTest::newRow("cmbVideoSize") << "cmbVideoSize"
                                  << "Video size help";
    QTest::newRow("cmbAcodec") << "cmbAcodec"
                               << "Audio codec help";
    QTest::newRow("cmbEncodeTo") << "cmbEncodeTo"
                                 << "MP3 mode help";
    QTest::newRow("cmbQuality") << "cmbQuality"
                                << "Quality help";
    QTest::newRow("cmbChannels") << "cmbChannels"
                                 << "Channels help";
    QTest::newRow("cmbSrate") << "cmbSrate"
                              << "Sample rate help";
}

// Entering a box with Tab focus shows that box's help with its current text.
void TestOutputSettings::descriptionOnEnteringEachBox() {
    QFETCH(QString, box);
    QFETCH(QString, help);
    TopSettingForm& f = *form_;
    f.LoadProfile(base_);
    showActive();
    // Focus moves to OK first so the target box gains focus anew and the refresh runs.
    f.btnOK->setFocus();
    QComboBox* target = f.findChild<QComboBox*>(box);
    QVERIFY(target);
    target->setFocus(Qt::TabFocusReason);
    QCOMPARE(f.memDescription->toPlainText(), description(help, target->currentText()));

    // The file is read anew at every refresh.
    QByteArray changed = kBase;
    // Base.bpf is rewritten on disk. The new help only appears if the form reads the file again on
    // this refresh.
    changed.replace(help.toUtf8(), "Edited help");
    folder_->write(QStringLiteral("Base.bpf"), changed);
    f.btnOK->setFocus();
    target->setFocus(Qt::TabFocusReason);
    QCOMPARE(f.memDescription->toPlainText(), description("Edited help", target->currentText()));
}

void TestOutputSettings::descriptionFollowsEachKeystroke_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("help");
    QTest::newRow("cmbVbitrate") << "cmbVbitrate"
                                 << "Video bitrate help";
    QTest::newRow("cmbAbitrate") << "cmbAbitrate"
                                 << "Audio bitrate help";
    QTest::newRow("cmbSrate") << "cmbSrate"
                              << "Sample rate help";
}

// Each keystroke in an editable box refreshes the description with the text typed so far,
// including a letter that the OK checks would reject.
void TestOutputSettings::descriptionFollowsEachKeystroke() {
    QFETCH(QString, box);
    QFETCH(QString, help);
    TopSettingForm& f = *form_;
    f.LoadProfile(base_);
    // AC3 shows panLavc, which holds cmbAbitrate, so that box can take keyboard input.
    pick(f.cmbAcodec, Ac3);
    showActive();
    QComboBox* target = f.findChild<QComboBox*>(box);
    QVERIFY(target);
    target->setFocus();
    // Selecting all the text first makes the first keystroke replace the old text.
    target->lineEdit()->selectAll();
    QString typed;
    for (const QChar c : QStringLiteral("25a0")) {
        typed += c;
        QTest::keyClick(target->lineEdit(), c.toLatin1());
        QCOMPARE(f.memDescription->toPlainText(), description(help, typed));
    }
    // Deleting a character is a change too: "25a0" becomes "25a".
    QTest::keyClick(target->lineEdit(), Qt::Key_Backspace);
    QCOMPARE(f.memDescription->toPlainText(), description(help, QStringLiteral("25a")));
    // Picking an entry from the list is a change as well.
    pick(target, 0);
    QCOMPARE(f.memDescription->toPlainText(), description(help, target->itemText(0)));
}

void TestOutputSettings::typedTextIsNotCompleted_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("help");
    // Each typed text begins an entry of the box's list.
    QTest::newRow("video bitrate 100 of 1000") << "cmbVbitrate"
                                               << "100"
                                               << "Video bitrate help";
    QTest::newRow("audio bitrate 19 of 192") << "cmbAbitrate"
                                             << "19"
                                             << "Audio bitrate help";
    QTest::newRow("sample rate 4 of 44100") << "cmbSrate"
                                            << "4"
                                            << "Sample rate help";
}

// Each typed text is a prefix of a list entry, which an editable QComboBox normally completes
// inline. The box and its line edit must hold only what was typed.
void TestOutputSettings::typedTextIsNotCompleted() {
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(QString, help);
    TopSettingForm& f = *form_;
    f.LoadProfile(base_);
    pick(f.cmbAcodec, Ac3);
    showActive();
    auto* target = f.findChild<QComboBox*>(box);
    QVERIFY(target);
    target->setFocus();
    target->lineEdit()->selectAll();
    QTest::keyClicks(target->lineEdit(), typed);
    QCOMPARE(target->currentText(), typed);
    QCOMPARE(target->lineEdit()->text(), typed);
    QCOMPARE(f.memDescription->toPlainText(), description(help, typed));
    // Leaving the box keeps the text as typed.
    f.btnOK->setFocus();
    // Moving focus away must not replace the typed prefix with a list entry.
    QCOMPARE(target->currentText(), typed);
}

// While a codec is Copy, the settings only an encoder reads are disabled and show that they
// follow the inputs instead of their unused values (a 1080p copy is not "1280x720"); the codec's
// description says what the job does. Choosing an encoder again gives the values back.
void TestOutputSettings::copyDisablesWhatDoesNotApply() {
    TopSettingForm& f = *form_;
    // In this profile the Copy captions sit at index 1 of both codec lists, with entries that
    // carry value keys.
    f.LoadProfile(folder_->write(QStringLiteral("Copy.bpf"),
                                 "[Video Codec]\nItems=2\nCaption0=MPEG-4\nvalue0=mpeg4\n"
                                 "Caption1=Copy\nvalue1=copy\nIndex=0\n"
                                 "[Video Size]\nItems=1\nCaption0=1280x720\nvalue0=1280:720\n"
                                 "Index=0\n"
                                 "[Video Bitrate]\nItems=1\nCaption0=1500\nIndex=0\n"
                                 "[Audio Codec]\nItems=2\nCaption0=AC3\nvalue0=ac3\n"
                                 "Caption1=Copy\nvalue1=copy\nIndex=0\n"));
    // Shown without activation: the labels only need to be visible, and no input is sent.
    f.show();
    const QList<QWidget*> video{f.cmbVbitrate, f.cmbAspect, f.gpbOutputSize};
    const QList<QWidget*> audio{f.panLavc, f.panMP3, f.cmbChannels, f.cmbSrate};
    const auto enabled = [](const QList<QWidget*>& widgets) {
        QList<bool> states;
        for (QWidget* w : widgets) states << w->isEnabled();
        return states;
    };
    // The labels over the boxes, as a user sees them (and a screen reader names them).
    const auto following = [&f](const QStringList& boxes) {
        QStringList shown;
        for (const QString& box : boxes) {
            auto* label = f.findChild<QLabel*>(box + "Follows");
            if (label && label->isVisible() && label->text() == "as the inputs" &&
                label->accessibleName().endsWith(": as the inputs"))
                shown << box;
        }
        return shown;
    };
    // edtSize names only a label key, since Output Size has a single label covering both edits.
    const QStringList videoBoxes{"cmbVbitrate", "cmbAspect", "cmbVideoSize", "edtSize"};
    const QStringList audioBoxes{"cmbAbitrate", "cmbChannels", "cmbSrate"};
    const OutputChoices before = f.choices();
    QCOMPARE(enabled(video), QList<bool>({true, true, true}));
    QCOMPARE(following(videoBoxes + audioBoxes), QStringList());

    pick(f.cmbVcodec, 1);
    // Video Copy disables only the video settings and shows only their labels; the audio widgets
    // stay enabled.
    QCOMPARE(enabled(video), QList<bool>({false, false, false}));
    QCOMPARE(enabled(audio), QList<bool>({true, true, true, true}));
    QCOMPARE(following(videoBoxes + audioBoxes), videoBoxes);
    const QString videoText = f.memDescription->toPlainText();
    QVERIFY2(videoText.contains("the others are converted into that format") &&
                 videoText.contains("Output Size follow the inputs"),
             qPrintable(videoText));
    // The label lies exactly over the box it stands for.
    QCOMPARE(f.findChild<QLabel*>("cmbVideoSizeFollows")->geometry(), f.cmbVideoSize->geometry());

    // Audio Copy also disables the audio settings. Every label is then shown.
    pick(f.cmbAcodec, 1);
    QCOMPARE(enabled(audio), QList<bool>({false, false, false, false}));
    QCOMPARE(following(videoBoxes + audioBoxes), videoBoxes + audioBoxes);
    QVERIFY(f.memDescription->toPlainText().contains("Sample Rate follow the inputs"));
    // Narrow boxes (Sample Rate) still show the words whole, inside the window.
    for (const QString& box : videoBoxes + audioBoxes) {
        const auto* label = f.findChild<QLabel*>(box + "Follows");
        // Each label must be at least as wide as its text needs, and its right edge must stay
        // inside the form.
        QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(box));
        QVERIFY2(label->mapTo(&f, QPoint(label->width(), 0)).x() <= f.width(), qPrintable(box));
    }

    // What the job reads is unchanged: Copy decides, not the shown text.
    QCOMPARE(f.choices().videoSize, before.videoSize);
    QCOMPARE(f.choices().vbitrateText, QStringLiteral("1500"));

    pick(f.cmbVcodec, 0);
    pick(f.cmbAcodec, 0);
    QCOMPARE(enabled(video), QList<bool>({true, true, true}));
    QCOMPARE(following(videoBoxes + audioBoxes), QStringList());
    // Picking the encoders again brings back the boxes with their old values.
    QCOMPARE(f.cmbVideoSize->currentText(), QStringLiteral("1280x720"));
    f.hide();
}

// The shipped Copy profiles describe what the job does, not a rule it does not keep.
void TestOutputSettings::shippedCopyDescriptionsSayOddInputsAreConverted() {
    // Runs only when the environment variable points at a source tree holding data/Profiles.
    const QByteArray source = qgetenv("ORVANE_SOURCE_DIR");
    if (source.isEmpty()) QSKIP("ORVANE_SOURCE_DIR is not set");
    for (const QString kind : {"MKV", "MP4"}) {
        TopSettingForm& f = *form_;
        // Loads the MKV and MP4 Copy profiles in turn into the same form.
        f.LoadProfile(QString::fromUtf8(source) + "/data/Profiles/" + kind +
                      " - Original video and audio (no re-encoding).bpf");
        for (QComboBox* codec : {f.cmbVcodec, f.cmbAcodec}) {
            // Re-picking the current entry refreshes the description for that codec without
            // changing it.
            pick(codec, codec->currentIndex());
            const QString text = f.memDescription->toPlainText();
            QVERIFY2(!text.contains("must share") && text.contains("converted"), qPrintable(text));
        }
    }
}

// QTEST_MAIN creates the application object and runs every slot.
QTEST_MAIN(TestOutputSettings)
#include "tst_output_settings.moc"
