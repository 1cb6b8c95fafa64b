#pragma once

#include <QRXSharing/Platform/QRXUserDefaults.h>
#include <QRXSharingPlugins/Box/BoxConstants.h>

#include <tests/support/QRXFakeWorkspace.h>
#include <tests/support/QRXLoopbackServer.h>
#include <tests/support/QRXMemoryKeyChainBackend.h>
#include <tests/support/QRXTestEnvironment.h>
#include <tests/support/QRXTestPrinters.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

namespace qrx::test {

// The Box service's answers to a sign-in and a share that go through: fresh tokens, the user, a root
// holding the output's own folder, the upload (file "42") and its shared link.
inline void routeBoxSignInAndShare(QRXLoopbackServer &server, const QByteArray &link)
{
    const auto json = [](const QByteArray &text) { return QRXLoopbackResponse::json(200, text); };
    server.route("POST", QStringLiteral("/oauth2/token"),
                 json(R"({"access_token":"fresh-access","refresh_token":"fresh-refresh","expires_in":3600})"));
    server.route("GET", QStringLiteral("/2.0/users/me"), json(R"({"login":"someone@example.org","id":"42"})"));
    server.route("GET", QStringLiteral("/2.0/folders/0/items"),
                 json(R"({"entries":[{"type":"folder","id":"9","name":"Velmarine"}]})"));
    server.route("POST", QStringLiteral("/api/2.0/files/content"), json(R"({"entries":[{"type":"file","id":"42"}]})"));
    server.route("PUT", QStringLiteral("/2.0/files/42"), json(R"({"shared_link":{"url":")" + link + "\"}}"));
}

// A Box service on 127.0.0.1 (one loopback server for the API, upload and account hosts), a
// keychain in memory and a workspace that records what it opens.
class BoxServiceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        QRXUserDefaults &defaults = QRXUserDefaults::standardUserDefaults();
        const QString base = server.baseURL().toString();
        defaults.setObject(base, QLatin1String(BoxConstants::apiBaseURLKey));
        defaults.setObject(base, QLatin1String(BoxConstants::uploadBaseURLKey));
        defaults.setObject(base, QLatin1String(BoxConstants::accountBaseURLKey));
        defaults.setObject(QStringLiteral("clientid0123456789abcdefghijklmn"), QLatin1String(BoxConstants::clientIdKey));
        defaults.setObject(QStringLiteral("Secret-With.Marks_0123456789ABCD"), QLatin1String(BoxConstants::clientSecretKey));
    }

    void TearDown() override
    {
        QRXUserDefaults &defaults = QRXUserDefaults::standardUserDefaults();
        for (const char *key : {BoxConstants::apiBaseURLKey, BoxConstants::uploadBaseURLKey, BoxConstants::accountBaseURLKey,
                                BoxConstants::clientIdKey, BoxConstants::clientSecretKey})
            defaults.removeObjectForKey(QLatin1String(key));
    }

    static QRXLoopbackResponse json(const char *text) { return QRXLoopbackResponse::json(200, QByteArray(text)); }

    // The requests received for a method and path.
    QList<QRXLoopbackRequest> requestsTo(const QByteArray &method, const QString &path) const
    {
        QList<QRXLoopbackRequest> found;
        for (const QRXLoopbackRequest &request : server.requests()) {
            if (request.method == method && request.path == path)
                found.append(request);
        }
        return found;
    }

    QRXLoopbackServer server;
    QRXMemoryKeyChainBackend::Scope keychain;
    QRXFakeWorkspace::Scope workspace;
};

} // namespace qrx::test
