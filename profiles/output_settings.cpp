/*
 * Builds the Output Settings dialog by hand at fixed positions and keeps its boxes in step with a
 * profile file. LoadProfile fills each box from a profile setting, and three rules then decide
 * what is shown or enabled. The audio codec picks the MP3 or the bitrate panel, and the MP3 mode
 * picks Quality or Bitrate. A codec whose profile value is "copy" disables the settings it
 * overrides and covers them with a "follows the inputs" label. The description box is rebuilt from
 * the profile whenever a box gains focus or changes; showing the dialog disables the main window
 * and snapshots every value, which Cancel restores.
 */
#include "profiles/output_settings.h"

#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <algorithm>

#include "platform/ini_file.h"
#include "platform/message_box.h"
#include "profiles/profile.h"
#include "profiles/profile_file.h"

namespace {

// refreshDescription reads this dynamic property back to ask the profile for that section's help.
const char* const kTag = "tag";  // the setting section a box shows
// Width given to both audio panels so each covers the other exactly; it also bounds how far a
// follow label inside a panel may stretch.
constexpr int kPanelWidth = 377;
// Largest audio bitrate OK accepts for MP2, in the Kbps units the Audio Bitrate box shows.
constexpr int kMp2MaxBitrate = 128;

QLabel* makeLabel(QWidget* parent, const QString& name, const QString& text, int x, int y) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->move(x, y);
    // Only a position is given, so adjustSize fits the label to its text.
    label->adjustSize();
    return label;
}

QComboBox* makeBox(QWidget* parent, const QString& name, bool editable, const QString& section,
                   const QString& accessibleName, QRect geometry) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(editable);
    if (editable) {
        // Enter in the edit field must not add the typed text to the profile's list.
        box->setInsertPolicy(QComboBox::NoInsert);
        // The box holds exactly what was typed: "100" must not become the listed "1000".
        box->setCompleter(nullptr);
        // The inner line edit is named too, since the event filter and the textEdited connection
        // work on it directly.
        box->lineEdit()->setObjectName(name + QStringLiteral("Edit"));
        box->lineEdit()->setAccessibleName(accessibleName);
    }
    box->setProperty(kTag, section);
    box->setAccessibleName(accessibleName);
    box->setGeometry(geometry);
    return box;
}

// A whole number: optional leading blanks and sign, decimal digits or hexadecimal after "$" or
// "0x", fitting 32 bits. Trailing characters, blanks included, make it something else.
bool isWholeNumber(const QString& text, int* value = nullptr) {
    // A trailing blank rules the text out before parsing, so "128 " fails; the emptiness test
    // keeps back() off an empty string.
    if (!text.isEmpty() && text.back().isSpace()) return false;
    int v = 0;
    if (!IniFile::parseInteger(text, v)) return false;
    // value may be null when only validity matters, as in most checks of btnOKClick.
    if (value) *value = v;
    return true;
}

// A label laid over `area` of `parent` saying the setting follows the inputs: a disabled box
// would still show its value, as if the job wrote it.
QLabel* followLabel(QWidget* parent, const QRect& area, const QString& setting) {
    auto* label = new QLabel(QString::fromLatin1(TopSettingForm::FollowsInputsText), parent);
    label->setFrameShape(QFrame::StyledPanel);
    label->setFrameShadow(QFrame::Sunken);
    label->setAutoFillBackground(true);
    label->setIndent(3);
    // A narrow box (Sample Rate) would cut the words short: the label takes the room they need,
    // to the right, within its panel.
    constexpr int kMargin = 8;
    // Example: the 72-wide Sample Rate box at x 297 in the 413-wide dialog gets up to 413 - 297 -
    // 8 = 108 pixels.
    const int room = std::max(area.width(), parent->width() - area.x() - kMargin);
    label->setGeometry(area.x(), area.y(),
                       std::clamp(label->sizeHint().width(), area.width(), room), area.height());
    // Disabled styling greys the text like the control it stands for.
    label->setEnabled(false);
    label->setAccessibleName(setting + QStringLiteral(": as the inputs"));
    // It stays hidden until showFollowing finds its control disabled.
    label->hide();
    return label;
}

void fillBox(QComboBox* box, const ProfileSetting& setting) {
    box->clear();
    box->clearEditText();
    box->addItems(setting.captions);
    box->setCurrentIndex(setting.index);
    // With index -1 (no choice in the profile) an editable box is cleared again, so it shows no
    // text.
    if (box->isEditable() && setting.index < 0) box->clearEditText();
}

}  // namespace

// Parentless, so the dialog is a top-level window of its own; mainWindow_ is only disabled and
// used for centring while the dialog shows.
TopSettingForm::TopSettingForm(QWidget* mainWindow) : QDialog(nullptr), mainWindow_(mainWindow) {
    setObjectName(QStringLiteral("opSettingForm"));
    setWindowTitle(QStringLiteral("Output Settings"));
    setAccessibleName(QStringLiteral("Output Settings"));
    // Every child below is placed at fixed pixel positions within this size.
    setFixedSize(413, 473);

    const int boxX = 110;
    makeLabel(this, QStringLiteral("labVcodec"), QStringLiteral("Video Codec: "), 16, 19);
    cmbVcodec = makeBox(this, QStringLiteral("cmbVcodec"), false, ProfileSection::VideoCodec,
                        QStringLiteral("Video Codec"), QRect(boxX, 15, 287, 22));

    makeLabel(this, QStringLiteral("labVbitrate"), QStringLiteral("Video Bitrate:"), 16, 51);
    cmbVbitrate = makeBox(this, QStringLiteral("cmbVbitrate"), true, ProfileSection::VideoBitrate,
                          QStringLiteral("Video Bitrate"), QRect(boxX, 47, 80, 22));
    makeLabel(this, QStringLiteral("labVbitrateUnit"), QStringLiteral("kbit"), 195, 51);
    makeLabel(this, QStringLiteral("labAspect"), QStringLiteral("Aspect:"), 240, 51);
    cmbAspect = makeBox(this, QStringLiteral("cmbAspect"), false, ProfileSection::Aspect,
                        QStringLiteral("Aspect"), QRect(290, 47, 107, 22));

    gpbOutputSize = new QGroupBox(QStringLiteral("Output Size"), this);
    gpbOutputSize->setObjectName(QStringLiteral("gpbOutputSize"));
    gpbOutputSize->setAccessibleName(QStringLiteral("Output Size"));
    gpbOutputSize->setGeometry(12, 80, 389, 88);
    rdbSelectSize = new QRadioButton(gpbOutputSize);
    rdbSelectSize->setObjectName(QStringLiteral("rdbSelectSize"));
    rdbSelectSize->setAccessibleName(QStringLiteral("Listed size"));
    rdbSelectSize->setGeometry(12, 26, 18, 18);
    // The listed size is the default choice of the Output Size group.
    rdbSelectSize->setChecked(true);
    cmbVideoSize =
        makeBox(gpbOutputSize, QStringLiteral("cmbVideoSize"), false, ProfileSection::VideoSize,
                QStringLiteral("Video Size"), QRect(36, 24, 200, 22));
    // Both radio buttons share gpbOutputSize, so Qt makes them exclusive.
    rdbManualSize = new QRadioButton(QStringLiteral("Manual"), gpbOutputSize);
    rdbManualSize->setObjectName(QStringLiteral("rdbManualSize"));
    rdbManualSize->setAccessibleName(QStringLiteral("Manual"));
    rdbManualSize->setGeometry(12, 56, 76, 20);
    auto* labWidth =
        makeLabel(gpbOutputSize, QStringLiteral("labWidth"), QStringLiteral("Width:"), 94, 59);
    edtWidth = new QLineEdit(gpbOutputSize);
    edtWidth->setObjectName(QStringLiteral("edtWidth"));
    edtWidth->setAccessibleName(QStringLiteral("Width"));
    edtWidth->setGeometry(140, 55, 60, 22);
    labWidth->setBuddy(edtWidth);
    auto* labHeight =
        makeLabel(gpbOutputSize, QStringLiteral("labHeight"), QStringLiteral("Height:"), 220, 59);
    edtHeight = new QLineEdit(gpbOutputSize);
    edtHeight->setObjectName(QStringLiteral("edtHeight"));
    edtHeight->setAccessibleName(QStringLiteral("Height"));
    edtHeight->setGeometry(270, 55, 60, 22);
    labHeight->setBuddy(edtHeight);

    makeLabel(this, QStringLiteral("labAcodec"), QStringLiteral("Audio Codec:"), 16, 185);
    cmbAcodec = makeBox(this, QStringLiteral("cmbAcodec"), false, ProfileSection::AudioCodec,
                        QStringLiteral("Audio Codec"), QRect(boxX, 181, 287, 22));

    panLavc = new QWidget(this);
    panLavc->setObjectName(QStringLiteral("panLavc"));
    panLavc->setAccessibleName(QStringLiteral("Audio bitrate settings"));
    panLavc->setGeometry(16, 210, kPanelWidth, 64);
    makeLabel(panLavc, QStringLiteral("labAbitrate"), QStringLiteral("Audio Bitrate:"), 0, 8);
    cmbAbitrate =
        makeBox(panLavc, QStringLiteral("cmbAbitrate"), true, ProfileSection::AudioBitrate,
                QStringLiteral("Audio Bitrate"), QRect(boxX - 16, 4, 80, 22));
    makeLabel(panLavc, QStringLiteral("labAbitrateUnit"), QStringLiteral("Kbps"), 179, 8);

    panMP3 = new QWidget(this);
    panMP3->setObjectName(QStringLiteral("panMP3"));
    panMP3->setAccessibleName(QStringLiteral("MP3 settings"));
    panMP3->setGeometry(30, 210, 300, 64);  // placed by FormCreate
    // Both panels share one place; the one on top hides the other completely.
    panLavc->setAutoFillBackground(true);
    panMP3->setAutoFillBackground(true);
    makeLabel(panMP3, QStringLiteral("labEncodeTo"), QStringLiteral("Encode To:"), 0, 8);
    cmbEncodeTo = makeBox(panMP3, QStringLiteral("cmbEncodeTo"), false, ProfileSection::Mp3Encode,
                          QStringLiteral("Encode To"), QRect(boxX - 16, 4, 283, 22));
    labQuality = makeLabel(panMP3, QStringLiteral("labQuality"), QStringLiteral("Quality:"), 0, 40);
    cmbQuality = makeBox(panMP3, QStringLiteral("cmbQuality"), false, ProfileSection::VbrQuality,
                         QStringLiteral("Quality"), QRect(boxX - 16, 36, 283, 22));
    labBitrate = makeLabel(panMP3, QStringLiteral("labBitrate"), QStringLiteral("Bitrate:"), 0, 70);
    cmbBitrate = makeBox(panMP3, QStringLiteral("cmbBitrate"), false, ProfileSection::AbrCbrBitrate,
                         QStringLiteral("Bitrate"), QRect(boxX - 16, 66, 283, 22));
    // Bitrate starts hidden; mp3ModeRule swaps it with Quality once a mode is chosen.
    labBitrate->hide();
    cmbBitrate->hide();

    makeLabel(this, QStringLiteral("labChannels"), QStringLiteral("Channels:"), 16, 289);
    cmbChannels = makeBox(this, QStringLiteral("cmbChannels"), false, ProfileSection::Channels,
                          QStringLiteral("Channels"), QRect(boxX, 285, 90, 22));
    makeLabel(this, QStringLiteral("labSrate"), QStringLiteral("Sample Rate:"), 208, 289);
    cmbSrate = makeBox(this, QStringLiteral("cmbSrate"), true, ProfileSection::SampleRate,
                       QStringLiteral("Sample Rate"), QRect(297, 285, 72, 22));
    makeLabel(this, QStringLiteral("labSrateUnit"), QStringLiteral("HZ"), 373, 289);

    gpbDecription = new QGroupBox(QStringLiteral("Decription"), this);
    gpbDecription->setObjectName(QStringLiteral("gpbDecription"));
    gpbDecription->setAccessibleName(QStringLiteral("Decription"));
    gpbDecription->setGeometry(12, 320, 389, 104);
    memDescription = new QPlainTextEdit(gpbDecription);
    memDescription->setObjectName(QStringLiteral("memDescription"));
    memDescription->setAccessibleName(QStringLiteral("Description"));
    // The box only ever shows text built by refreshDescription.
    memDescription->setReadOnly(true);
    memDescription->setFrameShape(QFrame::NoFrame);
    // Tab moves on to OK instead of inserting a tab character.
    memDescription->setTabChangesFocus(true);
    memDescription->setGeometry(10, 22, 369, 74);

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setAccessibleName(QStringLiteral("OK"));
    btnOK->setGeometry(240, 436, 75, 25);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAccessibleName(QStringLiteral("Cancel"));
    btnCancel->setGeometry(326, 436, 75, 25);
    // Enter must not press OK behind the user's back.
    for (QPushButton* b : {btnOK, btnCancel}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    // Each box's label names it for the keyboard and for screen readers.
    const QList<QPair<QString, QWidget*>> buddies = {
        {QStringLiteral("labVcodec"), cmbVcodec},     {QStringLiteral("labVbitrate"), cmbVbitrate},
        {QStringLiteral("labAspect"), cmbAspect},     {QStringLiteral("labAcodec"), cmbAcodec},
        {QStringLiteral("labAbitrate"), cmbAbitrate}, {QStringLiteral("labEncodeTo"), cmbEncodeTo},
        {QStringLiteral("labQuality"), cmbQuality},   {QStringLiteral("labBitrate"), cmbBitrate},
        {QStringLiteral("labChannels"), cmbChannels}, {QStringLiteral("labSrate"), cmbSrate},
    };
    for (const auto& [labelName, box] : buddies) {
        // findChild searches all descendants, so labels inside the panels and the group are found
        // too.
        if (auto* label = findChild<QLabel*>(labelName)) label->setBuddy(box);
    }

    const QList<QWidget*> order = {
        cmbVcodec,  cmbVbitrate, cmbAspect, rdbSelectSize,  cmbVideoSize, rdbManualSize,
        edtWidth,   edtHeight,   cmbAcodec, cmbAbitrate,    cmbEncodeTo,  cmbQuality,
        cmbBitrate, cmbChannels, cmbSrate,  memDescription, btnOK,        btnCancel};
    // Chains each widget to the next, giving Tab the order of the list.
    for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);

    for (QComboBox* box : {cmbVcodec, cmbVbitrate, cmbAspect, cmbVideoSize, cmbAcodec, cmbAbitrate,
                           cmbEncodeTo, cmbQuality, cmbBitrate, cmbChannels, cmbSrate}) {
        // FocusIn events reach eventFilter, which refreshes the description for the box entered.
        box->installEventFilter(this);
        if (box->isEditable()) {
            // An editable box's line edit can hold the focus itself, so it is filtered as well.
            box->lineEdit()->installEventFilter(this);
            // Each keystroke refreshes the description so its Current Value line tracks the typed
            // text; boxOf maps the line edit back to its box.
            connect(box->lineEdit(), &QLineEdit::textEdited, this,
                    &TopSettingForm::cmbVcodecChange);
        }
        if (box == cmbAcodec) {
            // activated fires only on the user's choices, not on setCurrentIndex from LoadProfile
            // or Cancel, which run the rules themselves.
            connect(box, &QComboBox::activated, this, &TopSettingForm::cmbAcodecChange);
        } else if (box == cmbEncodeTo) {
            connect(box, &QComboBox::activated, this, &TopSettingForm::cmbEncodeToChange);
        } else {
            connect(box, &QComboBox::activated, this, &TopSettingForm::cmbVcodecChange);
        }
    }
    connect(btnOK, &QPushButton::clicked, this, &TopSettingForm::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TopSettingForm::btnCancelClick);

    // Runs after every control exists, since it reads their geometry.
    FormCreate();
}

void TopSettingForm::FormCreate() {
    // The two audio panels, and the Quality and Bitrate pairs, share one place each: only the
    // one the audio codec rule (or the MP3 mode rule) shows is seen.
    labBitrate->move(labBitrate->x(), labQuality->y());
    // Bitrate moves onto Quality's row so mp3ModeRule can swap the two in place.
    cmbBitrate->move(cmbBitrate->x(), cmbQuality->y());
    panLavc->resize(kPanelWidth, panLavc->height());
    // panMP3 takes panLavc's exact place and size, so whichever one shows fills the same area.
    panMP3->setGeometry(panLavc->x(), panLavc->y(), kPanelWidth, panLavc->height());

    for (QWidget* control : std::initializer_list<QWidget*>{cmbVbitrate, cmbAspect, cmbVideoSize,
                                                            cmbAbitrate, cmbEncodeTo, cmbQuality,
                                                            cmbBitrate, cmbChannels, cmbSrate}) {
        // Each follow label is made in its control's own parent, so the control's geometry places
        // it directly.
        QLabel* label =
            followLabel(control->parentWidget(), control->geometry(), control->accessibleName());
        label->setObjectName(control->objectName() + QStringLiteral("Follows"));
        // follows_ pairs each control with its label for showFollowing.
        follows_ << FollowLabel{control, label};
    }
    // Width and height share one label, from the Width caption to the Height box.
    const QRect manual(
        findChild<QLabel*>(QStringLiteral("labWidth"))->x(), edtWidth->y(),
        edtHeight->geometry().right() - findChild<QLabel*>(QStringLiteral("labWidth"))->x() + 1,
        edtWidth->height());
    // The area spans from the Width caption to the Height box, right() being inclusive: with the
    // caption at 94 and the Height box ending at 329, the width is 329 - 94 + 1 = 236.
    QLabel* size = followLabel(gpbOutputSize, manual, QStringLiteral("Width and Height"));
    size->setObjectName(QStringLiteral("edtSizeFollows"));
    // Registered under edtWidth alone: both edits sit in gpbOutputSize, so edtWidth's state stands
    // for both.
    follows_ << FollowLabel{edtWidth, size};
}

void TopSettingForm::showFollowing() {
    for (const FollowLabel& f : follows_) {
        // isEnabled() is false also when a disabled panel or group holds the control.
        const bool follows = !f.control->isHidden() && !f.control->isEnabled();
        // isHidden tests the control's own flag, so a control hidden by a mode rule gets no label;
        // one inside a hidden panel may, but the panel hides that label with it.
        f.label->setVisible(follows);
        // Raised above the control so it covers the value the disabled box would still show.
        if (follows) f.label->raise();
    }
}

QComboBox* TopSettingForm::boxOf(QObject* object) const {
    // The sender or watched object may be the box itself or its line edit, whose parent widget is
    // the box.
    if (auto* box = qobject_cast<QComboBox*>(object)) return box;
    if (auto* edit = qobject_cast<QLineEdit*>(object)) {
        return qobject_cast<QComboBox*>(edit->parentWidget());
    }
    return nullptr;
}

bool TopSettingForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        if (QComboBox* box = boxOf(watched)) refreshDescription(box);
    }
    // The event is never consumed, so focus changes proceed as usual.
    return QDialog::eventFilter(watched, event);
}

// A sender that is not a box gives null, and refreshDescription then does nothing.
void TopSettingForm::cmbVcodecEnter() { refreshDescription(boxOf(sender())); }
void TopSettingForm::cmbVcodecChange() {
    // Only the video codec among these boxes affects the copy rule; the others just need their
    // description updated.
    if (boxOf(sender()) == cmbVcodec) copyRule();
    refreshDescription(boxOf(sender()));
}

void TopSettingForm::cmbAcodecChange() {
    // audioCodecRule runs first so the panel shown is the one copyRule then enables or disables.
    audioCodecRule();
    copyRule();
    refreshDescription(cmbAcodec);
}

void TopSettingForm::cmbEncodeToChange() {
    mp3ModeRule();
    refreshDescription(cmbEncodeTo);
}

void TopSettingForm::refreshDescription(QComboBox* source) {
    // A null box, from a sender that is neither a box nor a box's line edit, leaves the text as it
    // is.
    if (!source) return;
    // Read anew each time: the profile file is never held in memory.
    const QString description =
        profilePath_.isEmpty()
            ? QString()
            : ProfileFile(profilePath_).Description(source->property(kTag).toString());
    // Always two lines: the help line (possibly empty) and the current value; a third says
    // which settings a Copy codec leaves without effect.
    QString text =
        description + QLatin1Char('\n') + QStringLiteral("Current Value: ") + source->currentText();
    // What the job does: the inputs whose format matches are copied, the others converted to it.
    if (source == cmbVcodec && isCopy(cmbVcodec, ProfileSection::VideoCodec))
        text += QStringLiteral(
            "\nInputs whose video matches the format of most of the running time are copied as "
            "they are; the others are converted into that format. Video Bitrate, Aspect and "
            "Output Size follow the inputs.");
    // The audio note appears only while the audio codec box is the source, as the video note does
    // for its box.
    if (source == cmbAcodec && isCopy(cmbAcodec, ProfileSection::AudioCodec))
        text += QStringLiteral(
            "\nInputs whose sound matches the format of most of the running time are copied as "
            "they are; the others are converted into it. Audio Bitrate, MP3 encoding, Channels "
            "and Sample Rate follow the inputs.");
    memDescription->setPlainText(text);
}

bool TopSettingForm::isCopy(QComboBox* codecBox, const QString& section) const {
    // Nothing counts as copy before a profile is loaded or while no item is chosen; the empty
    // fallback means a missing entry never reads as "copy".
    if (profilePath_.isEmpty() || codecBox->currentIndex() < 0) return false;
    return ProfileFile(profilePath_).Value(section, codecBox->currentIndex(), QString()) ==
           QLatin1String("copy");
}

void TopSettingForm::copyRule() {
    const bool video = isCopy(cmbVcodec, ProfileSection::VideoCodec);
    // Disabling the whole Output Size group takes its radio buttons and edits with it.
    for (QWidget* w : {static_cast<QWidget*>(cmbVbitrate), static_cast<QWidget*>(cmbAspect),
                       static_cast<QWidget*>(gpbOutputSize)})
        w->setEnabled(!video);
    const bool audio = isCopy(cmbAcodec, ProfileSection::AudioCodec);
    // Both panels are disabled whichever one shows, so switching codec later keeps them in step.
    for (QWidget* w :
         {panLavc, panMP3, static_cast<QWidget*>(cmbChannels), static_cast<QWidget*>(cmbSrate)})
        w->setEnabled(!audio);
    // Labels follow every enable change, so none stays over a control that is live again.
    showFollowing();
}

void TopSettingForm::audioCodecRule() {
    // Compared by caption, so only an item shown exactly as "MP3" brings up the MP3 panel.
    const bool mp3 = cmbAcodec->currentText() == QStringLiteral("MP3");
    panMP3->setVisible(mp3);
    panLavc->setVisible(!mp3);
    showFollowing();
}

void TopSettingForm::mp3ModeRule() {
    // Position 0 shows Quality; any other position, -1 included, shows Bitrate.
    const bool vbr = cmbEncodeTo->currentIndex() == 0;
    labQuality->setVisible(vbr);
    cmbQuality->setVisible(vbr);
    labBitrate->setVisible(!vbr);
    cmbBitrate->setVisible(!vbr);
    showFollowing();
}

void TopSettingForm::LoadProfile(const QString& path) {
    // A path that is not an existing file leaves the previous profile and boxes untouched.
    if (!QFileInfo(path).isFile()) return;
    // Set before any box is filled, since refreshDescription and isCopy read the profile through
    // this path.
    profilePath_ = path;
    const ProfileFile profile(path);
    outputExt_ = profile.OutputExt();

    // Each section's captions and chosen index fill the box of the same section.
    const QList<QPair<QString, QComboBox*>> fills = {
        {ProfileSection::VideoCodec, cmbVcodec},     {ProfileSection::VideoSize, cmbVideoSize},
        {ProfileSection::VideoBitrate, cmbVbitrate}, {ProfileSection::Aspect, cmbAspect},
        {ProfileSection::AudioCodec, cmbAcodec},     {ProfileSection::Mp3Encode, cmbEncodeTo},
        {ProfileSection::VbrQuality, cmbQuality},    {ProfileSection::AbrCbrBitrate, cmbBitrate},
        {ProfileSection::AudioBitrate, cmbAbitrate}, {ProfileSection::SampleRate, cmbSrate},
        {ProfileSection::Channels, cmbChannels},
    };
    for (const auto& [section, box] : fills) {
        fillBox(box, profile.Setting(section));
        // cmbAcodec comes before cmbEncodeTo in the list, so when mp3ModeRule runs, it is already
        // known which panel is visible.
        if (box == cmbAcodec) {
            audioCodecRule();
            refreshDescription(cmbAcodec);
        } else if (box == cmbEncodeTo) {
            mp3ModeRule();
            // The MP3 settings' help only where the codec is MP3: otherwise the audio codec's
            // stays.
            if (!panMP3->isHidden()) refreshDescription(cmbEncodeTo);
        }
    }
    // Run last, once both codec boxes are filled, to enable or disable the dependent controls and
    // place their follow labels.
    copyRule();
}

// Read when a job starts; a box with no choice reports -1.
OutputChoices TopSettingForm::choices() const {
    OutputChoices c;
    c.vcodec = cmbVcodec->currentIndex();
    c.aspect = cmbAspect->currentIndex();
    c.acodec = cmbAcodec->currentIndex();
    c.channels = cmbChannels->currentIndex();
    c.encodeTo = cmbEncodeTo->currentIndex();
    c.quality = cmbQuality->currentIndex();
    c.bitrate = cmbBitrate->currentIndex();
    c.videoSize = cmbVideoSize->currentIndex();
    c.vbitrateText = cmbVbitrate->currentText();
    c.abitrateText = cmbAbitrate->currentText();
    c.srateText = cmbSrate->currentText();
    c.acodecCaption = cmbAcodec->currentText();
    // Only the Listed-size button is read; false means width and height are used.
    c.selectSize = rdbSelectSize->isChecked();
    c.widthText = edtWidth->text();
    c.heightText = edtHeight->text();
    return c;
}

void TopSettingForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, as when a minimized window is restored;
    // only shows by the program take a snapshot.
    if (!event->spontaneous()) FormShow();
}

void TopSettingForm::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // Minimizing sends a spontaneous hide, which must not re-enable the main window while the
    // dialog is still open.
    if (!event->spontaneous()) FormClose();
}

void TopSettingForm::FormShow() {
    if (mainWindow_) {
        // Disabling the main window makes this parentless dialog act as modal.
        mainWindow_->setEnabled(false);
        QRect frame = frameGeometry();
        // Centres the dialog's frame over the main window's frame.
        frame.moveCenter(mainWindow_->frameGeometry().center());
        move(frame.topLeft());
    }
    // Snapshot of every value Cancel restores; editable boxes are kept as text, since they may
    // hold values not in their list.
    saved_.vcodec = cmbVcodec->currentIndex();
    saved_.vbitrate = cmbVbitrate->currentText();
    saved_.aspect = cmbAspect->currentIndex();
    saved_.selectSize = rdbSelectSize->isChecked();
    saved_.videoSize = cmbVideoSize->currentIndex();
    saved_.manualSize = rdbManualSize->isChecked();
    saved_.width = edtWidth->text();
    saved_.height = edtHeight->text();
    saved_.acodec = cmbAcodec->currentIndex();
    saved_.abitrate = cmbAbitrate->currentText();
    saved_.encodeTo = cmbEncodeTo->currentIndex();
    saved_.quality = cmbQuality->currentIndex();
    saved_.bitrate = cmbBitrate->currentIndex();
    saved_.channels = cmbChannels->currentIndex();
    saved_.srate = cmbSrate->currentText();
}

void TopSettingForm::FormClose() {
    // Every program-driven hide passes here, both OK's accept and Cancel's hide, so the main
    // window is re-enabled either way.
    if (mainWindow_) mainWindow_->setEnabled(true);
}

bool TopSettingForm::failCheck(const QString& caption, const QString& text, QWidget* focus) {
    // This dialog owns the box and is enabled, so the box opens usable.
    showMessage(this, QMessageBox::Information, caption, text, QMessageBox::Ok);
    // Focus returns to the field at fault so the user can correct it at once.
    focus->setFocus();
    return false;
}

void TopSettingForm::btnOKClick() {
    // Checks run in the dialog's top-down order and stop at the first bad field, so only one
    // message shows.
    if (!isWholeNumber(cmbVbitrate->currentText())) {
        failCheck(QStringLiteral("Invalid Video Bitrate"),
                  QStringLiteral("The video bitrate is invalid."), cmbVbitrate);
        return;
    }
    // Width and height are checked only when Manual is chosen; with a listed size their text is
    // ignored.
    if (rdbManualSize->isChecked()) {
        if (!isWholeNumber(edtWidth->text())) {
            failCheck(QStringLiteral("Invalid Width"),
                      QStringLiteral("The output width is invalid."), edtWidth);
            return;
        }
        if (!isWholeNumber(edtHeight->text())) {
            failCheck(QStringLiteral("Invalid Height"),
                      QStringLiteral("The output height is invalid."), edtHeight);
            return;
        }
    }
    if (!isWholeNumber(cmbSrate->currentText())) {
        failCheck(QStringLiteral("Invalid Sample Rate"),
                  QStringLiteral("The sample rate is invalid."), cmbSrate);
        return;
    }
    int abitrate = 0;
    // The parsed value is kept for the MP2 limit below.
    if (!isWholeNumber(cmbAbitrate->currentText(), &abitrate)) {
        failCheck(QStringLiteral("Invalid Audio Bitrate"),
                  QStringLiteral("The Audio bitrate is invalid."), cmbAbitrate);
        return;
    }
    // Example: MP2 with "192" puts "128" in the box and reports it, so the next OK passes.
    if (cmbAcodec->currentText() == QStringLiteral("MP2") && abitrate > kMp2MaxBitrate) {
        cmbAbitrate->setEditText(QString::number(kMp2MaxBitrate));
        failCheck(QStringLiteral("Invalid Audio Bitrate"),
                  QStringLiteral("The maximum value of audio bitrate for MP2 codec is 128"),
                  cmbAbitrate);
        return;
    }
    accept();
}

void TopSettingForm::btnCancelClick() {
    // Hiding first re-enables the main window through hideEvent before the values are put back.
    hide();
    cmbVcodec->setCurrentIndex(saved_.vcodec);
    cmbVbitrate->setEditText(saved_.vbitrate);
    cmbAspect->setCurrentIndex(saved_.aspect);
    // Only the button that was checked is set: checking it unchecks the other, since the two are
    // exclusive.
    if (saved_.selectSize) rdbSelectSize->setChecked(true);
    cmbVideoSize->setCurrentIndex(saved_.videoSize);
    if (saved_.manualSize) rdbManualSize->setChecked(true);
    edtWidth->setText(saved_.width);
    edtHeight->setText(saved_.height);
    cmbAcodec->setCurrentIndex(saved_.acodec);
    // setEditText restores typed text even when it matches no item in the list.
    cmbAbitrate->setEditText(saved_.abitrate);
    cmbEncodeTo->setCurrentIndex(saved_.encodeTo);
    cmbQuality->setCurrentIndex(saved_.quality);
    cmbBitrate->setCurrentIndex(saved_.bitrate);
    cmbChannels->setCurrentIndex(saved_.channels);
    cmbSrate->setEditText(saved_.srate);
    // Setting the restored values with setCurrentIndex sends no activated signal, so the three
    // rules run here to match them.
    audioCodecRule();
    mp3ModeRule();
    copyRule();
}
