/*
 * Gives the Dropbox tests a linked account and a service to talk to without leaving the machine.
 * SetUp points the service addresses in the user defaults at the loopback server and stores an app
 * key and secret; TearDown takes all of it back. In between, tests link an account, define routes
 * with the JSON helpers and read the recorded requests back.
 */
#pragma once

#include <QRXSharing/Platform/QRXUserDefaults.h>
#include <QRXSharingPlugins/Dropbox/DropboxClientsManager.h>
#include <QRXSharingPlugins/Dropbox/DropboxSettings.h>

#include <tests/support/QRXFakeWorkspace.h>
#include <tests/support/QRXLoopbackServer.h>
#include <tests/support/QRXMemoryKeyChainBackend.h>
#include <tests/support/QRXTestEnvironment.h>
#include <tests/support/QRXTestPrinters.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace qrx::test {

// A Dropbox service on 127.0.0.1 (one loopback server for the API, content and sign-in hosts), a
// keychain in memory and a workspace that records what it opens. Linked accounts are forgotten
// after each test.
class DropboxServiceTest : public testing::Test
{
protected:
    static constexpr char accountId[] = "dbid:AAA111";
    static constexpr char accessToken[] = "sl.access-token-1";

    void SetUp() override
    {
        // Checked first, because without a listening server the addresses written below would lead
        // nowhere.
        ASSERT_TRUE(server.isListening());
        ASSERT_TRUE(dir.isValid());
        QRXUserDefaults &defaults = QRXUserDefaults::standardUserDefaults();
        const QString base = server.baseURL().toString();
        for (const char *key : {DropboxSettings::apiBaseURLKey, DropboxSettings::contentBaseURLKey,
                                DropboxSettings::authorizeBaseURLKey})
            defaults.setObject(base, QLatin1String(key));
        defaults.setObject(QStringLiteral("appkey123"), QLatin1String(DropboxSettings::appKeyKey));
        defaults.setObject(QStringLiteral("appsecret+/456"), QLatin1String(DropboxSettings::appSecretKey));
    }

    // The defaults and the client manager outlast the fixture object, so account, factory and keys
    // left here would reach the next test.
    void TearDown() override
    {
        DropboxClientsManager::unlinkAndResetClients();
        DropboxClientsManager::setClientFactory({});
        QRXUserDefaults &defaults = QRXUserDefaults::standardUserDefaults();
        for (const char *key : {DropboxSettings::apiBaseURLKey, DropboxSettings::contentBaseURLKey,
                                DropboxSettings::authorizeBaseURLKey, DropboxSettings::appKeyKey,
                                DropboxSettings::appSecretKey})
            defaults.removeObjectForKey(QLatin1String(key));
    }

    static QRXLoopbackResponse json(const char *text) { return QRXLoopbackResponse::json(200, QByteArray(text)); }
    // The service's answer when a folder to be created already exists: status 409 with the reason
    // nested in the tags.
    static QRXLoopbackResponse conflict()
    {
        return QRXLoopbackResponse::json(
            409, QByteArray(R"({"error_summary":"path/conflict/folder/..","error":{".tag":"path","path":{".tag":"conflict","conflict":{".tag":"folder"}}}})"));
    }

    // Stores an empty refresh token and no expiry, for tests in which the token isn't meant to be
    // renewed.
    void link() { DropboxClientsManager::storeAccount(QLatin1String(accountId), QLatin1String(accessToken), QString()); }

    // Matches the path exactly and keeps the order of arrival, so first() is the earliest request
    // to that route.
    QList<QRXLoopbackRequest> requestsTo(const QString &path) const
    {
        QList<QRXLoopbackRequest> found;
        for (const QRXLoopbackRequest &request : server.requests()) {
            if (request.path == path)
                found.append(request);
        }
        return found;
    }

    static QJsonObject jsonBody(const QRXLoopbackRequest &request) { return QJsonDocument::fromJson(request.body).object(); }
    // Upload requests carry the file in the body, so their JSON arguments are read from a header
    // instead.
    static QJsonObject argument(const QRXLoopbackRequest &request)
    {
        return QJsonDocument::fromJson(request.header("Dropbox-API-Arg")).object();
    }

    // The file is closed when the function returns, so its bytes are on disk before a caller uses
    // the path.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QRXLoopbackServer server;
    QRXMemoryKeyChainBackend::Scope keychain;
    QRXFakeWorkspace::Scope workspace;
    // The directory and the files in it are deleted with the fixture, after TearDown.
    QTemporaryDir dir;
};

} // namespace qrx::test
