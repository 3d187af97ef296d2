/*
 * Checks every .bpf profile shipped in data/Profiles of the source tree, which it finds through
 * the ORVANE_SOURCE_DIR environment variable. initTestCase lists the files and collects the
 * encoder names printed by ffmpeg -encoders into members that the later tests read, so it must run
 * first, as QtTest arranges. Each file then becomes one row of two tests: one loads it into a
 * TopSettingForm and presses OK while RecordingSeams records any shown messages, and the other
 * checks each section's captions and values against the container type, the encoder list and
 * per-codec sample-rate and bitrate limits.
 */
#include <QComboBox>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include "platform/paths.h"
#include "profiles/output_settings.h"
#include "profiles/profile.h"
#include "profiles/profile_file.h"
#include "tests/support/recording_seams.h"

// The profiles shipped in data/Profiles: each one must load and pass the window's OK checks as
// shipped, and every value must be one the encoder can use for that container.
class TestShippedProfiles : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void firstIsTheClassicAvi();
    void loadsAndPassesOk_data();
    void loadsAndPassesOk();
    void valuesSuitTheEncoder_data();
    void valuesSuitTheEncoder();

private:
    // Ends in a slash, so file names are appended to it directly.
    QString folder_;
    // File names only, in ListFilesByExt's order, which ignores case; firstIsTheClassicAvi takes
    // the first one.
    QStringList files_;
    QStringList encoders_;
    void addRows();
};

void TestShippedProfiles::initTestCase() {
    const QByteArray source = qgetenv("ORVANE_SOURCE_DIR");
    QVERIFY2(!source.isEmpty(), "ORVANE_SOURCE_DIR is not set");
    folder_ = QString::fromUtf8(source) + QStringLiteral("/data/Profiles/");
    files_ = ListFilesByExt(folder_, QStringLiteral(".bpf"));
    // At least seven profiles and both copy profiles must exist, so a missing or renamed file
    // fails here, before any per-file row runs.
    QVERIFY(files_.size() >= 7);
    for (const QString& copy :
         {QStringLiteral("MKV - Original video and audio (no re-encoding).bpf"),
          QStringLiteral("MP4 - Original video and audio (no re-encoding).bpf")})
        QVERIFY2(files_.contains(copy), qPrintable(copy));

    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-encoders")});
    // ffmpeg must be found on the PATH and finish within 30 seconds, or the whole test case fails.
    QVERIFY2(ffmpeg.waitForFinished(30000), "ffmpeg -encoders did not run");
    // Matches an encoder line: a space, a type letter V, A or S, five flag characters that are
    // capitals or dots, a space, then the name as group 1; a line " V....D mpeg4 ..." yields
    // mpeg4.
    const QRegularExpression line(QStringLiteral("^ [VAS][A-Z.]{5} (\\S+)"),
                                  QRegularExpression::MultilineOption);
    const QString out = QString::fromUtf8(ffmpeg.readAllStandardOutput());
    for (auto it = line.globalMatch(out); it.hasNext();) encoders_ << it.next().captured(1);
    QVERIFY(encoders_.contains(QStringLiteral("mpeg4")));
}

void TestShippedProfiles::firstIsTheClassicAvi() {
    const ProfileFile first(folder_ + files_.first());
    QCOMPARE(first.Type().toLower(), QStringLiteral("avi"));
    const ProfileSetting v = first.Setting(ProfileSection::VideoCodec);
    QCOMPARE(first.Value(ProfileSection::VideoCodec, v.index, {}), QStringLiteral("mpeg4"));
    const ProfileSetting a = first.Setting(ProfileSection::AudioCodec);
    // QList::value gives an empty string for an index of -1 or past the end, so a bad Index fails
    // the compare instead of crashing.
    QCOMPARE(a.captions.value(a.index), QStringLiteral("MP3"));
}

void TestShippedProfiles::addRows() {
    QTest::addColumn<QString>("file");
    // Each file name is also the row tag, so a failure names the profile.
    for (const QString& f : files_) QTest::newRow(qPrintable(f)) << f;
}

void TestShippedProfiles::loadsAndPassesOk_data() { addRows(); }

void TestShippedProfiles::loadsAndPassesOk() {
    QFETCH(QString, file);
    RecordingSeams seams;
    QWidget main;
    // main is shown so the test can see the form disable it while open and enable it again after
    // OK.
    main.show();
    TopSettingForm form(&main);
    form.LoadProfile(folder_ + file);
    QCOMPARE(form.ProfilePath(), folder_ + file);
    QVERIFY(!form.OutputExt().isEmpty());

    const ProfileFile profile(folder_ + file);
    // Every combo box in the form must hold entries and a non-empty current choice after the
    // profile is loaded.
    for (QComboBox* box : form.findChildren<QComboBox*>()) {
        QVERIFY2(box->count() > 0, qPrintable(box->objectName()));
        QVERIFY2(box->currentIndex() >= 0, qPrintable(box->objectName()));
        QVERIFY2(!box->currentText().isEmpty(), qPrintable(box->objectName()));
    }
    form.show();
    QVERIFY(!main.isEnabled());
    form.btnOKClick();
    // Recorded messages are printed before the check, so a failing profile shows what the form
    // complained about.
    for (const RecordedMessage& m : seams.messages.shown) qWarning() << m.caption << m.text;
    QVERIFY(seams.messages.shown.isEmpty());
    QVERIFY(form.isHidden());
    QVERIFY(main.isEnabled());
}

void TestShippedProfiles::valuesSuitTheEncoder_data() { addRows(); }

void TestShippedProfiles::valuesSuitTheEncoder() {
    QFETCH(QString, file);
    const ProfileFile p(folder_ + file);
    QVERIFY2(!file.contains(QRegularExpression(QStringLiteral("[^A-Za-z0-9 ._()-]"))),
             "file names keep to letters, digits, blanks, dots, hyphens and brackets");
    const QString type = p.Type();
    QVERIFY(QStringList({"avi", "mp4", "mov", "mpg", "vob", "wmv", "flv", "mkv"}).contains(type));
    // "copy" is the encoder program's stream copy, not an FFmpeg encoder; a profile that copies
    // one stream copies both, since the program copies both or neither.
    const auto isCopy = [&](const QString& section) {
        const ProfileSetting s = p.Setting(section);
        return p.Value(section, s.index, {}) == QStringLiteral("copy");
    };
    QCOMPARE(isCopy(ProfileSection::VideoCodec), isCopy(ProfileSection::AudioCodec));
    if (isCopy(ProfileSection::VideoCodec)) {
        const ProfileSetting v = p.Setting(ProfileSection::VideoCodec);
        QCOMPARE(v.captions.value(v.index), QStringLiteral("Copy (no re-encoding)"));
        QVERIFY2(QStringList({"mkv", "mp4"}).contains(type), qPrintable(type));
    }

    const QStringList sections = {
        ProfileSection::VideoCodec, ProfileSection::VideoSize,     ProfileSection::VideoBitrate,
        ProfileSection::Aspect,     ProfileSection::AudioCodec,    ProfileSection::Mp3Encode,
        ProfileSection::VbrQuality, ProfileSection::AbrCbrBitrate, ProfileSection::AudioBitrate,
        ProfileSection::SampleRate, ProfileSection::Channels};
    for (const QString& section : sections) {
        const ProfileSetting s = p.Setting(section);
        // Each listed section must exist with captions, a valid Index and a description, and every
        // position must have both a caption and a value.
        QVERIFY2(!s.captions.isEmpty() && s.index >= 0, qPrintable(section));
        QVERIFY2(!s.description.isEmpty(), qPrintable(section));
        for (int i = 0; i < s.captions.size(); ++i) {
            QVERIFY2(!s.captions[i].isEmpty(), qPrintable(section));
            QVERIFY2(!p.Value(section, i, {}).isEmpty(), qPrintable(section));
        }
    }
    auto values = [&](const QString& section) {
        QStringList v;
        for (int i = 0; i < p.Setting(section).captions.size(); ++i) v << p.Value(section, i, {});
        return v;
    };
    // Parses the captions, not the values; a caption that is not a positive number only logs a
    // warning, and its 0 stays in the list for later checks.
    auto numbers = [&](const QString& section) {
        QList<int> n;
        for (const QString& c : p.Setting(section).captions) {
            bool ok = false;
            n << c.toInt(&ok);
            if (!ok || n.last() <= 0) qWarning() << section << c;
        }
        return n;
    };

    for (const QString& v : values(ProfileSection::VideoCodec)) {
        QVERIFY2(encoders_.contains(v) || v == QStringLiteral("copy"), qPrintable(v));
    }
    for (const QString& size : values(ProfileSection::VideoSize)) {
        const QStringList wh = size.split(QLatin1Char(':'));
        QCOMPARE(wh.size(), 2);
        // Width and height must be positive and even: 640:480 passes, 641:480 does not.
        QVERIFY2(wh[0].toInt() > 0 && wh[0].toInt() % 2 == 0, qPrintable(size));
        QVERIFY2(wh[1].toInt() > 0 && wh[1].toInt() % 2 == 0, qPrintable(size));
    }
    QCOMPARE(values(ProfileSection::Mp3Encode).value(0), QStringLiteral("vbr"));
    for (const QString& v : values(ProfileSection::Channels)) QVERIFY(v == "1" || v == "2");
    for (int b : numbers(ProfileSection::VideoBitrate)) QVERIFY(b >= 100);

    const ProfileSetting acodec = p.Setting(ProfileSection::AudioCodec);
    const QList<int> rates = numbers(ProfileSection::SampleRate);
    const QList<int> bitrates = numbers(ProfileSection::AudioBitrate);
    // Every offered audio codec, not just the chosen one, must accept each sample rate the profile
    // lists.
    for (int i = 0; i < acodec.captions.size(); ++i) {
        const QString caption = acodec.captions[i];
        const QString value = p.Value(ProfileSection::AudioCodec, i, {});
        QList<int> allowedRates;
        // A bitrate floor of 8 by default, raised to 32 for wmav2; it is checked only for codecs
        // taken from ffmpeg's list.
        int minBitrate = 8;
        if (caption == QStringLiteral("MP3")) {
            allowedRates = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};
        } else if (caption == QStringLiteral("PCM")) {
            allowedRates = rates;
        } else if (value == QStringLiteral("copy")) {
            QCOMPARE(caption, QStringLiteral("Copy (no re-encoding)"));
            allowedRates = rates;  // the inputs' own rate is kept
        } else {
            QVERIFY2(encoders_.contains(value), qPrintable(value));
            if (value == "mp2") allowedRates = {44100, 48000, 32000, 22050, 24000, 16000};
            if (value == "ac3") allowedRates = {32000, 44100, 48000};
            if (value == "aac") allowedRates = {44100, 48000, 32000, 22050, 24000, 16000};
            if (value == "wmav2") {
                allowedRates = {44100, 48000, 32000, 22050};
                minBitrate = 32;
            }
            QVERIFY2(!allowedRates.isEmpty(), qPrintable(value));
            for (int b : bitrates) QVERIFY2(b >= minBitrate, qPrintable(value));
        }
        // A container limit replaces the codec's list: flv allows only 44100, 22050 and 11025, vob
        // only 48000, whatever the codec.
        if (type == QStringLiteral("flv")) allowedRates = {44100, 22050, 11025};
        if (type == QStringLiteral("vob")) allowedRates = {48000};
        for (int r : rates) {
            QVERIFY2(allowedRates.contains(r), qPrintable(caption + " " + QString::number(r)));
        }
    }
}

QTEST_MAIN(TestShippedProfiles)
#include "tst_shipped_profiles.moc"
