#pragma once

#include <string>

// The output while it is written: a hidden temporary file in the output's folder
// (".<name>.partial-<owner>-XXXXXX", see platform/process_owner.h), moved to the output's name in
// one step once it is complete, so the file under that name is either what was there before or the
// finished output. The temporary file is removed on every other way out.
class PartialFile {
public:
    // Creates the temporary file; throws TranscodeError when the folder does not allow it.
    explicit PartialFile(std::string finalPath);
    ~PartialFile();
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    const std::string& temporaryPath() const { return temp_; }
    // The temporary file for avio_open: "file:" so that no part of the name is taken for a
    // protocol.
    std::string url() const { return "file:" + temp_; }
    const std::string& finalPath() const { return final_; }

    // Writes the closed file's data through to the disk.
    void sync();

    enum class Placed { Moved, NameTaken };
    // Renames the temporary file to the final name. With `noReplace` an existing file at the
    // final name is never replaced: then nothing moves and the result is NameTaken. With
    // `durable` the rename is written through to the disk too.
    Placed moveIntoPlace(bool noReplace, bool durable = true);
    // Leaves the temporary file where it is (the caller reports it).
    void keep();

private:
    std::string final_;
    std::string folder_;
    std::string temp_;
    bool owned_ = false;  // the temporary file is still ours to remove
};
