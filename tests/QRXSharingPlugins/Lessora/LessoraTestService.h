#pragma once

// The cloud account, its storage, the entitlements service and a platform instance as a Lessora
// share meets them: one HTTPS server on 127.0.0.1 serves the entitlements under /ent, an
// instance under /tenant and the quick-share destination under /quick, and the process's cloud
// services point at it for as long as the object lives.

#include <QRXSharing/Platform/QRXUserDefaults.h>

#include <tests/support/QRXFakeCloudAccount.h>
#include <tests/support/QRXFakeCloudStorage.h>
#include <tests/support/QRXLoopbackServer.h>
#include <tests/support/QRXTestEnvironment.h>

#include <QMutex>

#include <gtest/gtest.h>

#include <memory>

namespace qrx::test {

inline constexpr char kLessoraToken[] = "lessora-test-token";
inline constexpr char kLessoraEmail[] = "teacher@school.example";
inline constexpr char kBothScopes[] = "qrx.entitlements.read qrx.clipharbor.folder.write";

class LessoraTestService
{
public:
    LessoraTestService()
        : server(QRXLoopbackServer::Scheme::https)
        , account(std::make_shared<QRXFakeCloudAccount>())
        , storage(std::make_shared<QRXFakeCloudStorage>())
    {
        EXPECT_TRUE(server.isListening());
        services = QRXFakeCloudServices::install();
        account->setIdentity(QString::fromLatin1(kLessoraEmail), QStringLiteral("Teacher"));
        account->setScope(QString::fromLatin1(kBothScopes));
        account->setAccessToken(QString::fromLatin1(kLessoraToken));
        account->setStatus(2);
        services->setAccount(account);
        services->setStorage(storage);
        services->setEntitlementURL(server.url(QStringLiteral("/ent")));
        services->setLessoraProURL(server.baseURL());
        QRXUserDefaults::standardUserDefaults().setObject(server.url(QStringLiteral("/quick/")).toString(),
                                                          QStringLiteral("LessoraQuickShareURL"));
    }
    ~LessoraTestService()
    {
        QRXUserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("LessoraQuickShareURL"));
        QRXFakeCloudServices::uninstall();
    }

    LessoraTestService(const LessoraTestService &) = delete;
    LessoraTestService &operator=(const LessoraTestService &) = delete;

    QString instanceBase() const { return server.url(QStringLiteral("/tenant")).toString(); }

    // Entitlements: one enterprise entitlement with the given locations (JSON array text).
    void serveLocations(const QByteArray &json)
    {
        server.route("GET", QStringLiteral("/ent/api/v1/Entitlements/me/locations"), QRXLoopbackResponse::json(200, json));
    }
    void serveInstance(const QString &base = QStringLiteral("/tenant"))
    {
        server.route("GET", base + QStringLiteral("/api/v1/instanceinformation"),
                     QRXLoopbackResponse::json(200, QByteArray(R"({"InstanceDescription":"d","TenantId":"t","ClientId":"client-7"})")));
    }
    void serveMedia(const QByteArray &json, const QString &base = QStringLiteral("/tenant"))
    {
        server.route("POST", base + QStringLiteral("/api/v4/media"), QRXLoopbackResponse::json(200, json));
    }

    QRXLoopbackServer server;
    std::shared_ptr<QRXFakeCloudAccount> account;
    std::shared_ptr<QRXFakeCloudStorage> storage;
    std::shared_ptr<QRXFakeCloudServices> services;
};

// Collects one completion, from whatever thread it arrives on.
template <class T>
class Completion
{
public:
    void set(T value)
    {
        QMutexLocker locker(&m_mutex);
        ++m_calls;
        m_value = std::move(value);
    }
    bool wait(int timeoutMs = kDefaultWaitMs)
    {
        return waitUntil([this] { QMutexLocker locker(&m_mutex); return m_calls > 0; }, timeoutMs);
    }
    T value() const
    {
        QMutexLocker locker(&m_mutex);
        return *m_value;
    }
    int calls() const
    {
        QMutexLocker locker(&m_mutex);
        return m_calls;
    }

private:
    mutable QMutex m_mutex;
    std::optional<T> m_value;
    int m_calls = 0;
};

} // namespace qrx::test
