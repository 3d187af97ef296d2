#pragma once

#include <stdexcept>
#include <string>

// A failure that ends the run: main() prints "Error: " + what() and exits with status 1.
class TranscodeError : public std::runtime_error {
public:
    explicit TranscodeError(const std::string& message) : std::runtime_error(message) {}
};

// FFmpeg's text for an error code.
std::string avErrorText(int err);
