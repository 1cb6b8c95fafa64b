#include <host/QRXSharePasswordPrompt.h>

#include <tests/support/QRXTestPrinters.h>

#include <QByteArray>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <future>

using namespace qrx::host;

namespace {

// Runs readPassword on a pipe that holds the given bytes, then reports what is left in it.
std::pair<std::optional<QString>, QByteArray> readFromPipe(const QByteArray &input)
{
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    EXPECT_EQ(::write(fds[1], input.constData(), size_t(input.size())), input.size());
    ::close(fds[1]);
    int promptFds[2];
    EXPECT_EQ(::pipe(promptFds), 0);
    const std::optional<QString> password = QRXSharePasswordPrompt::readPassword(fds[0], promptFds[1], QStringLiteral("Password: "));
    QByteArray rest(8192, '\0');
    const ssize_t restSize = ::read(fds[0], rest.data(), size_t(rest.size()));
    rest.resize(std::max<ssize_t>(restSize, 0));
    ::close(fds[0]);
    // No prompt is written for input that does not come from a terminal.
    ::close(promptFds[1]);
    char promptByte = 0;
    EXPECT_EQ(::read(promptFds[0], &promptByte, 1), 0);
    ::close(promptFds[0]);
    return {password, rest};
}

TEST(QRXSharePasswordPrompt, ReadsOneLineFromAPipe)
{
    const QByteArray longLine(QRXSharePasswordPrompt::kMaximumLength, 'x');
    const struct
    {
        QByteArray input;
        std::optional<QString> password;
        QByteArray rest;
    } cases[] = {
        {"secret\nnext line\n", QStringLiteral("secret"), "next line\n"},
        {"dos line\r\n", QStringLiteral("dos line"), ""},
        {"no line feed", QStringLiteral("no line feed"), ""},
        {" spaces kept \n", QStringLiteral(" spaces kept "), ""},
        {"caf\xc3\xa9\n", QStringLiteral("caf\u00e9"), ""},
        {"\n", QString(QLatin1String("")), ""},
        {"", std::nullopt, ""},
        {"bad \xff utf-8\n", std::nullopt, ""},
        {longLine + "\n", QString::fromLatin1(longLine), ""},
        {longLine + "x\n", std::nullopt, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input.left(40).toStdString());
        const auto [password, rest] = readFromPipe(c.input);
        EXPECT_EQ(password, c.password);
        if (c.password) {
            EXPECT_EQ(rest, c.rest);
        }
    }
}

// On a terminal the prompt is shown, what is typed is not echoed (the line feed is), and the
// terminal's settings are back afterwards.
TEST(QRXSharePasswordPrompt, OnATerminalEchoIsOffWhileReading)
{
    int controller = -1;
    int terminal = -1;
    ASSERT_EQ(::openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(terminal, &before), 0);
    ASSERT_TRUE(before.c_lflag & ECHO);

    auto reading = std::async(std::launch::async, [terminal] {
        return QRXSharePasswordPrompt::readPassword(terminal, terminal, QStringLiteral("Password: "));
    });
    // Everything the terminal shows, until the reader is done and nothing more comes.
    QByteArray shown;
    const auto collect = [&](int timeoutMs) {
        pollfd poller{controller, POLLIN, 0};
        while (::poll(&poller, 1, timeoutMs) > 0) {
            char buffer[256];
            const ssize_t count = ::read(controller, buffer, sizeof buffer);
            if (count <= 0)
                break;
            shown.append(buffer, count);
        }
    };
    // Wait for the prompt, and for echo to be off, before typing.
    for (int i = 0; i < 100 && !shown.contains("Password: "); ++i)
        collect(50);
    ASSERT_TRUE(shown.contains("Password: ")) << shown.toStdString();
    termios during{};
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(::tcgetattr(terminal, &during), 0);
        if (!(during.c_lflag & ECHO))
            break;
        ::usleep(10000);
    }
    ASSERT_FALSE(during.c_lflag & ECHO);
    ASSERT_EQ(::write(controller, "hidden\n", 7), 7);

    ASSERT_EQ(reading.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(reading.get(), QStringLiteral("hidden"));
    collect(100);
    EXPECT_FALSE(shown.contains("hidden")) << shown.toStdString();
    termios after{};
    ASSERT_EQ(::tcgetattr(terminal, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    ::close(controller);
    ::close(terminal);
}

} // namespace
