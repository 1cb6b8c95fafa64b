/*
 * Checks the helpers that take an FTP destination apart and build its URL, the MD5 helper, and the
 * test a server description must pass before it is used. The destination and digest checks are
 * tables of input and expected text. The server check starts each case from a complete
 * description, damages it in one way and compares the message, which shows the order in which the
 * values are examined.
 */
#include <QRXSharingPlugins/FTP/FTPManager.h>
#include <QRXSharingPlugins/FTP/FTPManagerStringAdditions.h>
#include <QRXSharingPlugins/FTP/StringHashing.h>

#include <tests/support/QRXTestPrinters.h>

#include <gtest/gtest.h>

using namespace qrx;
using namespace qrx::FTPManagerStringAdditions;

namespace {

struct DestinationCase
{
    const char *destination;
    int port;
    const char *host;
    // A missing folder and an empty one differ: "example.org" has no slash and gives no value,
    // while "example.org/" gives an empty string.
    std::optional<const char *> dir;
    const char *url; // "" for a URL that cannot be used
};

TEST(FTPManagerStringAdditionsTest, DestinationsGiveHostFolderAndURL)
{
    const DestinationCase cases[] = {
        {"example.org/pub/img", 21, "example.org", "pub/img", "ftp://example.org/pub/img/"},
        {"example.org", 2121, "example.org", std::nullopt, "ftp://example.org:2121/"},
        {"example.org/", 21, "example.org", "", "ftp://example.org/"},
        {"ftp://example.org/pub", 21, "example.org", "pub", "ftp://example.org/pub/"},
        // A port inside the destination stays part of the host; a second port spoils the URL.
        {"ftp://example.org:2121/pub", 21, "example.org:2121", "pub", "ftp://example.org:2121/pub/"},
        {"ftp://example.org:2121/pub", 2100, "example.org:2121", "pub", ""},
        // Folder names are percent-encoded, slashes kept; ";" must not reach the server unencoded.
        {"example.org/My Shots/a;type=a", 21, "example.org", "My Shots/a;type=a",
         "ftp://example.org/My%20Shots/a%3Btype%3Da/"},
        {"example.org/caf\xc3\xa9", 21, "example.org", "caf\xc3\xa9", "ftp://example.org/caf%C3%A9/"},
    };
    for (const DestinationCase &c : cases) {
        SCOPED_TRACE(c.destination);
        const QString destination = QString::fromUtf8(c.destination);
        EXPECT_EQ(fmhost(destination), QString::fromUtf8(c.host));
        const std::optional<QString> dir = fmdir(destination);
        // Has to stop the test on a mismatch, because the expected folder is read below whenever
        // the actual one is present.
        ASSERT_EQ(dir.has_value(), c.dir.has_value());
        if (dir) {
            EXPECT_EQ(*dir, QString::fromUtf8(*c.dir));
        }
        const QUrl url = ftpURLForPort(destination, c.port);
        if (*c.url) {
            // Compares the fully encoded form, since the default text of a QUrl may show some
            // escapes decoded and would hide a missing one.
            EXPECT_EQ(url.toString(QUrl::FullyEncoded), QString::fromUtf8(c.url));
        } else {
            EXPECT_FALSE(url.isValid());
        }
    }
}

TEST(FTPManagerStringAdditionsTest, MD5IsTheDigestOfTheUTF8Bytes)
{
    // The last text is one character but two bytes in UTF-8, so its digest would differ if the
    // helper hashed Latin-1 or UTF-16 data.
    const std::pair<const char *, const char *> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"shot", "83a1a1c1da46c00a08618d063a6abf11"},
        {"\xc3\xa9", "66ddcd97cfdeabb2f6fb8a999b4bc76f"},
    };
    for (const auto &[text, digest] : cases)
        EXPECT_EQ(Hashing::md5(QString::fromUtf8(text)), QLatin1String(digest)) << text;
}

TEST(FTPManagerStringAdditionsTest, ServerCheckRefusesTheFirstMissingValue)
{
    const QString destinationMessage =
        QStringLiteral("Please enter a valid destination. Go to Preferences > Sharing > FTP to configure.");
    const QString usernameMessage = QStringLiteral("Please enter a username. Go to Preferences > Sharing > FTP to configure.");
    const QString passwordMessage = QStringLiteral("Please enter a password. Go to Preferences > Sharing > FTP to configure.");
    const QString portMessage = QStringLiteral("Server port invalid. Go to Preferences > Sharing > FTP to configure.");

    struct Case
    {
        const char *name;
        // Applied to a complete server, so that whatever the case changes is the only reason for a
        // refusal.
        std::function<void(FTPServer &)> change;
        // No value means that the server passes the check.
        std::optional<QString> message;
    };
    // The order of the checks is destination, user name, password, port. With everything missing
    // only the destination is named, and with user name and password missing only the user name
    // is.
    const Case cases[] = {
        {"complete", [](FTPServer &) {}, std::nullopt},
        {"empty strings pass",
         [](FTPServer &s) {
             // Empty strings count as given; only an absent value is refused.
             s.setDestination(QStringLiteral(""));
             s.setUsername(QStringLiteral(""));
             s.setPassword(QStringLiteral(""));
         },
         std::nullopt},
        {"everything missing",
         [](FTPServer &s) {
             s.setDestination(std::nullopt);
             s.setUsername(std::nullopt);
             s.setPassword(std::nullopt);
             s.setPort(0);
         },
         destinationMessage},
        {"user name before password",
         [](FTPServer &s) {
             s.setUsername(std::nullopt);
             s.setPassword(std::nullopt);
         },
         usernameMessage},
        {"password", [](FTPServer &s) { s.setPassword(std::nullopt); }, passwordMessage},
        {"port 0", [](FTPServer &s) { s.setPort(0); }, portMessage},
        {"negative port", [](FTPServer &s) { s.setPort(-1); }, portMessage},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case because the change alters it. No port is set here, so the
        // "complete" case also relies on the default port being accepted.
        FTPServerPtr server = FTPServer::serverWithDestination(QStringLiteral("example.org/pub"), QStringLiteral("u"),
                                                               QStringLiteral("p"));
        c.change(*server);
        EXPECT_EQ(FTPManager::checkErrorWithFTPServer(server), c.message);
    }
    // A null server has its own message and must not be dereferenced.
    EXPECT_EQ(FTPManager::checkErrorWithFTPServer(FTPServerPtr()), QStringLiteral("Error initializing Server"));

    const FTPServerPtr anonymous = FTPServer::anonymousServerWithDestination(QStringLiteral("example.org"));
    EXPECT_EQ(anonymous->username(), QStringLiteral("anonymous"));
    // An empty password, not an absent one: an absent one would be refused by the check above.
    EXPECT_EQ(anonymous->password(), QStringLiteral(""));
    EXPECT_EQ(anonymous->port(), 21);
}

} // namespace
