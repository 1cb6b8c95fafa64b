/*
 * Reads one line from a descriptor as UTF-8 text, hiding what is typed when the descriptor is a
 * terminal. readPassword() writes the prompt, keeps an EchoOff alive around readLine(), and
 * decodes the bytes after the echo is back. EchoOff and the signal handler share the globals
 * below, so no two EchoOff objects may exist at the same time.
 */
#include "QRXSharePasswordPrompt.h"

#include <QByteArray>
#include <QStringDecoder>

#include <cerrno>
#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace qrx::host::QRXSharePasswordPrompt {

namespace {

// The terminal's settings while echo is off, for the signal handler to put back.
volatile sig_atomic_t g_restoreFd = -1;
termios g_savedSettings;

const int kRestoringSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Puts the terminal back, then gives the signal its default action and raises it again, so the
// process still ends by that signal and its parent sees so.
void restoreAndReraise(int signal)
{
    const int fd = g_restoreFd;
    if (fd >= 0)
        ::tcsetattr(fd, TCSAFLUSH, &g_savedSettings);
    struct sigaction defaultAction = {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signal, &defaultAction, nullptr);
    ::raise(signal);
}

// Echo off (the line feed still shows) for its lifetime.
class EchoOff
{
public:
    explicit EchoOff(int fd) : m_fd(fd)
    {
        // On failure g_restoreFd stays -1, which tells the destructor that there is nothing to
        // undo.
        if (::tcgetattr(m_fd, &g_savedSettings) != 0)
            return;
        termios quiet = g_savedSettings;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        // Set once the saved settings are complete and before the handlers go in, so a handler
        // that finds a descriptor here also finds valid settings.
        g_restoreFd = m_fd;
        struct sigaction action = {};
        action.sa_handler = restoreAndReraise;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < std::size(kRestoringSignals); ++i)
            ::sigaction(kRestoringSignals[i], &action, &m_previous[i]);
        m_active = ::tcsetattr(m_fd, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff()
    {
        if (g_restoreFd < 0)
            return;
        if (m_active)
            ::tcsetattr(m_fd, TCSAFLUSH, &g_savedSettings);
        // Cleared after the terminal is restored and before the old handlers return: a signal in
        // between still restores the echo.
        g_restoreFd = -1;
        for (size_t i = 0; i < std::size(kRestoringSignals); ++i)
            ::sigaction(kRestoringSignals[i], &m_previous[i], nullptr);
    }
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;

private:
    int m_fd;
    bool m_active = false;
    struct sigaction m_previous[std::size(kRestoringSignals)] = {};
};

void writeAll(int fd, const QByteArray &bytes)
{
    qsizetype written = 0;
    // A write may take only part of the bytes, so the rest is sent again. Any error but an
    // interruption drops the remaining prompt, and the reading goes on without it.
    while (written < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        written += count;
    }
}

// One line, a byte at a time so nothing after it is taken from the input.
std::optional<QByteArray> readLine(int fd)
{
    QByteArray line;
    bool sawAnything = false;
    for (;;) {
        char byte = 0;
        const ssize_t count = ::read(fd, &byte, 1);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            break;
        sawAnything = true;
        if (byte == '\n')
            break;
        line.append(byte);
        // 4096 bytes and a carriage return make 4097, which passes here; one byte more is refused.
        // 4097 bytes without a carriage return are refused after the loop.
        if (line.size() > kMaximumLength + 1)   // room for a carriage return
            return std::nullopt;
    }
    // A bare line feed is an empty line and gives an empty password; input that ends at once gives
    // none.
    if (!sawAnything)
        return std::nullopt;
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.size() > kMaximumLength)
        return std::nullopt;
    return line;
}

} // namespace

std::optional<QString> readPassword(int inputFd, int promptFd, const QString &prompt)
{
    std::optional<QByteArray> line;
    if (::isatty(inputFd) == 1) {
        writeAll(promptFd, prompt.toLocal8Bit());
        const EchoOff echoOff(inputFd);
        line = readLine(inputFd);
    } else {
        line = readLine(inputFd);
    }
    if (!line)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(*line);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> readPassword(const QString &prompt)
{
    return readPassword(STDIN_FILENO, STDERR_FILENO, prompt);
}

} // namespace qrx::host::QRXSharePasswordPrompt
