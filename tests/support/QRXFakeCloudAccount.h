#pragma once

#include <QRXSharing/Cloud/QRXCloudServices.h>

#include <QMutex>

#include <map>
#include <optional>

namespace qrx::test {

// A cloud account the test drives: status, scopes, names and the token it hands out. Sign-in and
// sign-out are recorded; sign-out sets the status to 1 (signed out) and tells the observers.
// Authenticated blocks run on a thread of their own (as the real service may) unless
// setRunsBlocksInline(true).
class QRXFakeCloudAccount : public QRXAccount
{
public:
    quint32 status() const override;
    QString scope() const override;
    QString emailAddress() const override;
    QString userName() const override;
    void signInWithWebBrowser() override;
    void signOutOfWebBrowser() override;
    void signOut() override;
    void dispatchAuthenticatedBlock(AuthenticatedBlock block) override;
    quint64 addStatusObserver(StatusObserver observer) override;
    void removeStatusObserver(quint64 id) override;

    // Changes the status and tells every observer (on the calling thread).
    void setStatus(quint32 status);
    void setScope(const QString &scope);
    void setIdentity(const QString &emailAddress, const QString &userName);
    // None: the blocks get no authentication.
    void setAccessToken(const std::optional<QString> &token);
    void setRunsBlocksInline(bool inlineBlocks);

    int signInCount() const;
    int signOutCount() const;
    int observerCount() const;

private:
    mutable QMutex m_mutex;
    quint32 m_status = 0;
    QString m_scope;
    QString m_emailAddress;
    QString m_userName;
    std::optional<QString> m_token;
    bool m_inline = false;
    int m_signIns = 0;
    int m_signOuts = 0;
    quint64 m_nextObserver = 1;
    std::map<quint64, StatusObserver> m_observers;
};

// Installs an account (or none) and an environment as the process's cloud services for the life
// of the object.
class QRXFakeCloudServices : public QRXCloudServicesBackend
{
public:
    QRXAccountPtr activeAccount() const override;
    QString environmentIdentifier() const override;
    QUrl entitlementURL() const override;
    QUrl lessoraProURL() const override;
    QRXStorageServicePtr storage() const override;

    void setAccount(QRXAccountPtr account);
    void setEnvironment(const QString &identifier);
    void setEntitlementURL(const QUrl &url);
    void setLessoraProURL(const QUrl &url);
    void setStorage(QRXStorageServicePtr storage);

    // Makes a fresh backend the process's and returns it; uninstall() removes it.
    static std::shared_ptr<QRXFakeCloudServices> install();
    static void uninstall();

private:
    mutable QMutex m_mutex;
    QRXAccountPtr m_account;
    QString m_environment;
    QUrl m_entitlementURL;
    QUrl m_lessoraProURL;
    QRXStorageServicePtr m_storage;
};

} // namespace qrx::test
