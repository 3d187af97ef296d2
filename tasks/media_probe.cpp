#include "tasks/media_probe.h"

#include <locale.h>
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QTimeZone>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/take_finder.h"
#include "platform/app_error.h"
#include "platform/paths.h"

// The library's wide-character C interface, linked directly (no run-time loading).
#ifndef UNICODE
#define UNICODE
#define ORVANE_UNDEF_UNICODE
#endif
#include <MediaInfoDLL/MediaInfoDLL_Static.h>
#ifdef ORVANE_UNDEF_UNICODE
#undef UNICODE
#undef ORVANE_UNDEF_UNICODE
#endif

namespace {

// The library turns the wide path back into bytes with the C library's multibyte conversion,
// which follows the thread's locale. Under the "C" locale (no LANG, or a program that never
// called setlocale) any non-ASCII name would fail to open. File names are UTF-8 here, as Qt
// treats them, so the probe runs with a UTF-8 character type on this thread only.
class Utf8CharacterType {
public:
    Utf8CharacterType() {
        utf8_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (utf8_) previous_ = uselocale(utf8_);
    }
    ~Utf8CharacterType() {
        if (utf8_) {
            uselocale(previous_);
            freelocale(utf8_);
        }
    }
    Utf8CharacterType(const Utf8CharacterType&) = delete;
    Utf8CharacterType& operator=(const Utf8CharacterType&) = delete;

private:
    locale_t utf8_ = nullptr;
    locale_t previous_ = nullptr;
};

// The parts of a recording the camera cut anywhere in its byte stream, read as the one stream
// they are: read alone, a later part starts without the pictures its first ones refer to.
class PartsReader {
public:
    explicit PartsReader(const std::vector<std::string>& parts) {
        for (const std::string& part : parts) {
            auto file = std::make_unique<QFile>(QString::fromStdString(part));
            if (!file->open(QIODevice::ReadOnly)) return;
            starts_.push_back(size_);
            size_ += file->size();
            files_.push_back(std::move(file));
        }
        ok_ = !files_.empty();
    }
    bool ok() const { return ok_; }
    qint64 size() const { return size_; }
    void seek(qint64 offset) { at_ = std::clamp<qint64>(offset, 0, size_); }
    qint64 read(unsigned char* data, qint64 most) {
        size_t i = files_.size();
        while (i > 0 && starts_[i - 1] > at_) --i;
        if (i == 0 || at_ >= size_) return 0;
        QFile& file = *files_[i - 1];
        if (!file.seek(at_ - starts_[i - 1])) return -1;
        const qint64 n = file.read(reinterpret_cast<char*>(data), most);
        if (n > 0) at_ += n;
        return n;
    }

private:
    std::vector<std::unique_ptr<QFile>> files_;
    std::vector<qint64> starts_;
    qint64 size_ = 0;
    qint64 at_ = 0;
    bool ok_ = false;
};

// One library handle: closed and deleted on every path, also when the duration is not a number.
class MediaInfoHandle {
public:
    MediaInfoHandle() : handle_(MediaInfo_New()) {}
    ~MediaInfoHandle() {
        if (handle_) {
            MediaInfo_Close(handle_);
            MediaInfo_Delete(handle_);
        }
    }
    MediaInfoHandle(const MediaInfoHandle&) = delete;
    MediaInfoHandle& operator=(const MediaInfoHandle&) = delete;

    // False when the library could not open the file at all.
    bool open(const QString& path) {
        if (!handle_) return false;
        if (const std::vector<std::string> parts = byteStreamParts(path.toStdString());
            parts.size() > 1)
            return openParts(parts);
        // An MP4 or QuickTime file states every length, size and date in its index; by default
        // the library also reads most of the media data, which took most of a Copy job's start
        // on large camera files. Other types keep the default: their lengths may need it.
        const QString ext = QFileInfo(path).suffix().toLower();
        if (ext == QLatin1String("mp4") || ext == QLatin1String("m4v") ||
            ext == QLatin1String("mov"))
            MediaInfo_Option(handle_, L"ParseSpeed", L"0");
        return MediaInfo_Open(handle_, path.toStdWString().c_str()) != 0;
    }

    // The answer is copied at once: the library overwrites its buffer on the next call.
    QString get(MediaInfo_stream_C kind, const wchar_t* parameter) {
        if (!handle_) return {};
        const wchar_t* answer =
            MediaInfo_Get(handle_, kind, 0, parameter, MediaInfo_Info_Text, MediaInfo_Info_Name);
        return answer ? QString::fromWCharArray(answer) : QString();
    }

private:
    // The library's own loop for data it does not read itself: feed it, go where it asks.
    bool openParts(const std::vector<std::string>& parts) {
        PartsReader reader(parts);
        if (!reader.ok()) return false;
        MediaInfo_Open_Buffer_Init(handle_, reader.size(), 0);
        std::vector<unsigned char> buffer(1 << 16);
        for (;;) {
            const qint64 n = reader.read(buffer.data(), static_cast<qint64>(buffer.size()));
            if (n <= 0) break;
            constexpr size_t Finished = 0x08;
            if (MediaInfo_Open_Buffer_Continue(handle_, buffer.data(), static_cast<size_t>(n)) &
                Finished)
                break;
            const MediaInfo_int64u to = MediaInfo_Open_Buffer_Continue_GoTo_Get(handle_);
            if (to != static_cast<MediaInfo_int64u>(-1)) {
                reader.seek(static_cast<qint64>(to));
                MediaInfo_Open_Buffer_Init(handle_, reader.size(), to);
            }
        }
        MediaInfo_Open_Buffer_Finalize(handle_);
        return true;
    }

    void* handle_;
};

// Milliseconds, sometimes with a fraction ("83250.000"); "." is the decimal point whatever the
// locale. A length must be a finite number of 0 or more.
std::optional<double> secondsOf(const QString& milliseconds) {
    bool ok = false;
    const double ms = milliseconds.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(ms) || ms < 0) return std::nullopt;
    return ms / 1000.0;
}

// Why the library gives no length: the most telling fact it (or the file system) offers.
QString whyUnreadable(const QString& path, bool opened, const QString& format,
                      const QString& playTime) {
    if (!opened) {
        // What a folder listing gives for a name whose bytes are not UTF-8: no file has it.
        if (path.contains(QChar::ReplacementCharacter) && !QFileInfo::exists(path)) {
            return QStringLiteral(
                       "its name is not valid UTF-8 text (the odd bytes show as %1), so "
                       "it cannot be opened; please rename the file")
                .arg(QChar(QChar::ReplacementCharacter));
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return QStringLiteral("the file cannot be opened (%1)").arg(file.errorString());
        }
        return QStringLiteral("the file cannot be opened");
    }
    if (QFileInfo(path).size() == 0) return QStringLiteral("the file is empty");
    if (format.isEmpty()) return QStringLiteral("its format is not recognised");
    if (playTime.trimmed().isEmpty()) {
        return QStringLiteral("no length is found in it (format %1)").arg(format);
    }
    return QStringLiteral("its length \"%1\" is not a number").arg(playTime);
}

// When the media was recorded or encoded, as the opened file's container says.
QDateTime recordedTime(MediaInfoHandle& info) {
    for (const wchar_t* key : {L"Recorded_Date", L"Encoded_Date", L"Tagged_Date"}) {
        // "2020-01-02 03:04:05 UTC", older libraries "UTC 2020-01-02 03:04:05", or ISO 8601.
        QString text = info.get(MediaInfo_Stream_General, key).trimmed();
        if (text.isEmpty()) continue;
        const bool utc = text.contains(QLatin1String("UTC"));
        text.remove(QStringLiteral("UTC"));
        text = text.trimmed();
        QDateTime when = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (!when.isValid())
            when = QDateTime::fromString(text.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!when.isValid()) continue;
        if (utc) when.setTimeZone(QTimeZone::utc());
        // A zero date is what some muxers write when they know nothing.
        if (when.date().year() > 1904) return when;
    }
    return {};
}

}  // namespace

QString unreadableMessage(const QString& path, const QString& reason) {
    return QStringLiteral("\"%1\" cannot be read as a video: %2.")
        .arg(extractFileName(path), reason);
}

MediaProbeResult ProbeMedia(const QString& path) {
    const Utf8CharacterType utf8;
    MediaInfoHandle info;
    const bool opened = info.open(path);

    const QString playTime = info.get(MediaInfo_Stream_General, L"PlayTime");
    const std::optional<double> seconds = secondsOf(playTime);
    if (!seconds) {
        throw AppError(unreadableMessage(
            path,
            whyUnreadable(path, opened, info.get(MediaInfo_Stream_General, L"Format"), playTime)));
    }

    MediaProbeResult result;
    result.durationSec = *seconds;
    const QString width = info.get(MediaInfo_Stream_Video, L"Width");
    const QString height = info.get(MediaInfo_Stream_Video, L"Height");
    result.frameSizeText = width + QLatin1Char('x') + height;
    result.hasVideo = info.get(MediaInfo_Stream_General, L"VideoCount").toInt() > 0;
    result.hasAudio = info.get(MediaInfo_Stream_General, L"AudioCount").toInt() > 0;
    if (result.hasVideo) {
        result.videoSec = secondsOf(info.get(MediaInfo_Stream_Video, L"Duration")).value_or(-1);
    }
    if (result.hasAudio) {
        result.audioSec = secondsOf(info.get(MediaInfo_Stream_Audio, L"Duration")).value_or(-1);
    }
    result.recorded = recordedTime(info);
    return result;
}

MediaProbeResult probeMediaOnce(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return ProbeMedia(path);
    // The change time moves with every write, also one that keeps the size and sets the
    // modification time back.
    const QString key = path + QLatin1Char('\n') +
                        QStringLiteral("%1:%2:%3:%4.%5:%6.%7")
                            .arg(st.st_dev)
                            .arg(st.st_ino)
                            .arg(st.st_size)
                            .arg(st.st_mtim.tv_sec)
                            .arg(st.st_mtim.tv_nsec)
                            .arg(st.st_ctim.tv_sec)
                            .arg(st.st_ctim.tv_nsec);
    static QMutex mutex;
    static QHash<QString, MediaProbeResult> known;
    {
        const QMutexLocker lock(&mutex);
        if (const auto it = known.constFind(key); it != known.cend()) return *it;
    }
    const MediaProbeResult result = ProbeMedia(path);
    const QMutexLocker lock(&mutex);
    if (known.size() > 10000) known.clear();
    known.insert(key, result);
    return result;
}

QDateTime mediaCreationTime(const QString& path) {
    const Utf8CharacterType utf8;
    MediaInfoHandle info;
    info.open(path);
    return recordedTime(info);
}
