/*
 * Creates the hidden temporary output beside the final name and registers it with StopSignals, so
 * a second stop signal can remove it too. owned_ decides whether the destructor still unlinks it;
 * moveIntoPlace (after a successful rename) and keep clear it and forget the registration. sync
 * reopens the file by name, so it is called once the writer has closed it.
 */
#include "partial_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/posix_files.h"
#include "platform/process_owner.h"
#include "stop_signals.h"
#include "transcode_error.h"

namespace {

std::string errnoText(int err) { return std::strerror(err); }

// A name of at most 255 bytes whatever the output's name is.
constexpr size_t kMaxNameStem = 200;

}  // namespace

PartialFile::PartialFile(std::string finalPath) : final_(std::move(finalPath)) {
    const std::filesystem::path p(final_);
    struct stat target {};
    if (::stat(final_.c_str(), &target) == 0 && S_ISDIR(target.st_mode))
        throw TranscodeError("the output \"" + final_ + "\" is a folder");
    // A bare name such as "out.avi" has no parent path, so the temporary file goes in the current
    // folder.
    folder_ = p.has_parent_path() ? p.parent_path().string() : std::string(".");
    std::string name = p.filename().string();
    // The dot and the ".partial-" tail are added after this cut, so a long name still leaves them
    // room.
    if (name.size() > kMaxNameStem) name.resize(kMaxNameStem);
    // The owner in the name: what a killed encoder left can be told from a file being written.
    const std::string owner = ProcessOwner::current();
    // For example "/v/out.avi" becomes "/v/.out.avi.partial-<owner>-XXXXXX".
    const std::string tail = owner.empty() ? ".partial-XXXXXX" : ".partial-" + owner + "-XXXXXX";
    std::string pattern = (std::filesystem::path(folder_) / ("." + name + tail)).string();
    // mkstemp replaces the six X's in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    const int fd = ::mkstemp(buf.data());
    if (fd < 0)
        throw TranscodeError("cannot create a file in \"" + folder_ + "\": " + errnoText(errno));
    temp_ = buf.data();
    owned_ = true;
    // Registered only after mkstemp succeeded, so a second signal only unlinks a file created
    // here.
    StopSignals::registerTemporaryFile(temp_);

    // The finished file gets the mode a new file would get, or the one of the file it replaces.
    mode_t mode = 0;
    struct stat existing {};
    if (::stat(final_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        // Only a regular file's mode is copied, permission, setuid, setgid and sticky bits alike.
        mode = existing.st_mode & 07777;
    } else {
        // umask can only be read by setting it, so it is set to 0 and restored at once; umask 022
        // gives 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    ::close(fd);
}

PartialFile::~PartialFile() {
    if (owned_) {
        ::unlink(temp_.c_str());
        StopSignals::forgetTemporaryFile();
    }
}

void PartialFile::sync() {
    const int fd = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        // errno is saved before close can change it.
        const int err = errno;
        if (fd >= 0) ::close(fd);
        throw TranscodeError("cannot write \"" + final_ + "\" to the disk: " + errnoText(err));
    }
    ::close(fd);
}

PartialFile::Placed PartialFile::moveIntoPlace(bool noReplace, bool durable) {
    if (!noReplace) {
        if (::rename(temp_.c_str(), final_.c_str()) != 0)
            throw TranscodeError("cannot move the finished file to \"" + final_ +
                                 "\": " + errnoText(errno));
    } else if (const int err = PosixFiles::renameNoReplace(temp_.c_str(), final_.c_str())) {
        // The temporary file is still owned here, so the destructor removes it.
        if (err == EEXIST) return Placed::NameTaken;
        throw TranscodeError("cannot move the finished file to \"" + final_ +
                             "\": " + errnoText(err));
    }
    // Set only after a successful rename: the file under the final name must not be unlinked.
    owned_ = false;
    StopSignals::forgetTemporaryFile();
    if (durable) PosixFiles::syncFolder(folder_.c_str());
    return Placed::Moved;
}

// The file is left for both the destructor and a second stop signal.
void PartialFile::keep() {
    owned_ = false;
    StopSignals::forgetTemporaryFile();
}
