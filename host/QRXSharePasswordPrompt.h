#pragma once

#include <QString>

#include <optional>

namespace qrx::host {

// Reads a secret (a password) for a command, never from the command line.
namespace QRXSharePasswordPrompt {

// The longest line accepted, in bytes.
inline constexpr qsizetype kMaximumLength = 4096;

// Reads one line from standard input: on a terminal after writing the prompt to standard error,
// with echo turned off until the line is read (and restored when the process is interrupted
// meanwhile); from a pipe or a file as it comes, without a prompt. The line ends at a line feed or
// at the end of the input; a carriage return before the line feed is dropped. None when the input
// ends before any character, cannot be read, is longer than kMaximumLength bytes or is not UTF-8.
std::optional<QString> readPassword(const QString &prompt);

// The same on the given descriptors (the prompt goes to promptFd when inputFd is a terminal).
std::optional<QString> readPassword(int inputFd, int promptFd, const QString &prompt);

} // namespace QRXSharePasswordPrompt

} // namespace qrx::host
