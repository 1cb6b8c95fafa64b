/*
 * Checks that opening a path for reading accepts regular files, directly or through a link, and
 * refuses other kinds of items at once with a clear error. A parameterised fixture creates one
 * item of each kind in a temporary folder, then three entry points of QRXRegularFile are tried on
 * it and must agree. Each call runs on a worker with a time limit, because the failure looked for
 * is a call that never returns. A final test sends a named pipe through the property list reader
 * to show that it behaves the same way.
 */
#include <QRXSharing/Platform/QRXPropertyList.h>
#include <QRXSharing/Platform/QRXRegularFile.h>

#include <tests/support/QRXTestPrinters.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace qrx;

namespace {

// Runs the call on a worker and gives its result, or fails the test when it does not come back:
// a blocking open must show as a failure, not as a test run that never ends.
template <class Call>
auto withinTenSeconds(Call call)
{
    // The async policy forces a separate thread. A deferred call would not start during wait_for
    // and would then block this thread in get().
    auto future = std::async(std::launch::async, std::move(call));
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the call blocked";
        // Returning is no way out: the destructor of a future from std::async waits for its
        // worker, so the test would hang after all.
        std::abort();   // the worker cannot be stopped; nothing else of this run can be trusted
    }
    return future.get();
}

// The kinds of item a path can lead to; the fixture's make() turns each one into a real item on
// disk.
enum class Kind { Regular, LinkToRegular, Empty, Folder, NamedPipe, Socket, Device, Missing };

// For an accepted kind the last two fields stay unused, so the table fills them with 0 and an
// empty text.
struct Case
{
    const char *name;
    Kind kind;
    bool accepted;
    int code;                 // for a refusal
    const char *reasonPart;   // for a refusal
};

class RegularFileTest : public ::testing::TestWithParam<Case>
{
protected:
    // Makes the item of the case and gives its path.
    QString make(Kind kind)
    {
        const QString path = m_folder.filePath(QStringLiteral("item"));
        // The POSIX calls below need the path in the file system's encoding, as bytes.
        const QByteArray native = QFile::encodeName(path);
        switch (kind) {
        case Kind::Regular:
        case Kind::LinkToRegular: {
            // The contents go into "target", not "item", so that the link and the file it leads to
            // can sit side by side.
            QFile file(m_folder.filePath(QStringLiteral("target")));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("contents");
            file.close();
            if (kind == Kind::Regular)
                return file.fileName();
            // The link text is relative and resolved from the link's own folder, so it finds
            // "target" beside it.
            EXPECT_EQ(::symlink("target", native.constData()), 0);
            return path;
        }
        case Kind::Empty: {
            QFile file(path);
            // Opening for writing creates the file, and the local QFile closes it on return,
            // leaving zero bytes.
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            return path;
        }
        case Kind::Folder:
            EXPECT_EQ(::mkdir(native.constData(), 0700), 0);
            return path;
        case Kind::NamedPipe:
            EXPECT_EQ(::mkfifo(native.constData(), 0600), 0);
            return path;
        case Kind::Socket: {
            // Binding is what creates the item in the folder. The descriptor is kept in the
            // fixture so that the socket stays open until the test is over.
            m_socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // Strictly less, so that at least one zero byte of the cleared address remains after
            // the copied path and ends it.
            EXPECT_LT(size_t(native.size()), sizeof address.sun_path);
            std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
            EXPECT_EQ(::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
            return path;
        }
        case Kind::Device:
            return QStringLiteral("/dev/zero");   // reading it never ends
        case Kind::Missing:
            return path;
        }
        return path;
    }

    // A value of -1 means no socket was made. This body runs before the members are destroyed, so
    // the descriptor is closed before the temporary folder is removed.
    ~RegularFileTest() override
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }

    QTemporaryDir m_folder{QStringLiteral("/tmp/qrx-regular-XXXXXX")};   // short: socket paths are limited
    int m_socket = -1;
};

TEST_P(RegularFileTest, OnlyRegularFilesOpenAndNothingBlocks)
{
    const Case &c = GetParam();
    const QString path = make(c.kind);

    // The same path goes through all three entry points, each with its own time limit, so a block
    // in one of them is not hidden by another.
    const auto opened = withinTenSeconds([&] { return QRXRegularFile::openForReading(path); });
    const auto checked = withinTenSeconds([&] { return QRXRegularFile::check(path); });
    QFile file;
    const auto intoFile = withinTenSeconds([&] { return QRXRegularFile::open(file, path); });
    // Asserted first because the code below takes either the value or the error of this result,
    // depending on which one is expected.
    ASSERT_EQ(opened.ok(), c.accepted);
    // check and open give back an error or nothing, so an empty result means acceptance.
    EXPECT_EQ(!checked, c.accepted);
    EXPECT_EQ(!intoFile, c.accepted);
    if (c.accepted) {
        EXPECT_TRUE(opened.value().isOpen());
        const QByteArray expected = c.kind == Kind::Empty ? QByteArray() : QByteArray("contents");
        EXPECT_EQ(opened.value().size(), expected.size());
        EXPECT_EQ(file.readAll(), expected);   // reads normally (blocking again)
        return;
    }
    // After a refusal the caller's file object must be left closed, not holding a descriptor to
    // the pipe or device.
    EXPECT_FALSE(file.isOpen());
    const QRXError &error = opened.error();
    EXPECT_EQ(error.domain(), QLatin1String(QRXPOSIXErrorDomain));
    EXPECT_EQ(error.code(), c.code);
    EXPECT_TRUE(error.localizedDescription().contains(QFileInfo(path).fileName())) << error.localizedFailureReason().toStdString();
    EXPECT_TRUE(error.localizedFailureReason().contains(QLatin1String(c.reasonPart))) << error.localizedFailureReason().toStdString();
    // Both entry points must describe the problem identically, so callers may check first or open
    // directly and show the same message.
    EXPECT_EQ(*checked, error);
}

// A folder and a missing item keep their usual system codes, EISDIR and ENOENT. Pipes, sockets and
// devices share EINVAL, so just the reason text tells them apart.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RegularFileTest,
    ::testing::Values(Case{"Regular", Kind::Regular, true, 0, ""},
                      Case{"LinkToRegular", Kind::LinkToRegular, true, 0, ""},
                      Case{"Empty", Kind::Empty, true, 0, ""},
                      Case{"Folder", Kind::Folder, false, EISDIR, "a folder, not a regular file"},
                      Case{"NamedPipe", Kind::NamedPipe, false, EINVAL, "a named pipe, not a regular file"},
                      Case{"Socket", Kind::Socket, false, EINVAL, "a socket, not a regular file"},
                      Case{"Device", Kind::Device, false, EINVAL, "a device, not a regular file"},
                      Case{"Missing", Kind::Missing, false, ENOENT, "No such file"}),
    [](const ::testing::TestParamInfo<Case> &param) { return std::string(param.param.name); });

// Property lists are read through the same door: a named pipe under a profile's or the user
// defaults' name is an error at once.
TEST(RegularFile, APropertyListThatIsANamedPipeIsAnErrorAtOnce)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("x.plist"));
    // Nobody opens the writing end, so a plain blocking open for reading would wait here without
    // end.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    const auto read = withinTenSeconds([&] { return QRXPropertyList::readFile(path); });
    ASSERT_FALSE(read.ok());
    // The code is the property list reader's own, while the reason still carries the explanation
    // from the file check.
    EXPECT_EQ(read.error().code(), QRXPropertyList::ReadFailed);
    EXPECT_TRUE(read.error().localizedFailureReason().contains(QLatin1String("named pipe"))) << read.error().localizedFailureReason().toStdString();
}

} // namespace
