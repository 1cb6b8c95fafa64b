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
