/*
 * Stands in for the cloud services in tests: one class plays the signed-in account, the other the
 * process-wide backend that hands an account, URLs and storage to the code under test. A test sets
 * values, runs that code and reads the counters back. Each object guards its fields with its own
 * mutex, because blocks may run on other threads. Callbacks are called with that mutex released,
 * so they can use the account again.
 */
#include "QRXFakeCloudAccount.h"

#include <QThread>

namespace qrx::test {

quint32 QRXFakeCloudAccount::status() const
{
    QMutexLocker locker(&m_mutex);
    return m_status;
}

QString QRXFakeCloudAccount::scope() const
{
    QMutexLocker locker(&m_mutex);
    return m_scope;
}

QString QRXFakeCloudAccount::emailAddress() const
{
    QMutexLocker locker(&m_mutex);
    return m_emailAddress;
}

QString QRXFakeCloudAccount::userName() const
{
    QMutexLocker locker(&m_mutex);
    return m_userName;
}

void QRXFakeCloudAccount::signInWithWebBrowser()
{
    QMutexLocker locker(&m_mutex);
    ++m_signIns;
}

// Does nothing and is not counted; signOutCount() moves with signOut() alone.
void QRXFakeCloudAccount::signOutOfWebBrowser() {}

void QRXFakeCloudAccount::signOut()
{
    {
        // The inner scope frees the mutex before setStatus() locks it again; QMutex is not
        // recursive, so holding it here would deadlock.
        QMutexLocker locker(&m_mutex);
        ++m_signOuts;
    }
    setStatus(1);
}

// Copies the token and the mode under the lock, then calls the block without it. With no token the
// block still runs, but gets a null authentication.
void QRXFakeCloudAccount::dispatchAuthenticatedBlock(AuthenticatedBlock block)
{
    QRXAuthenticationPtr authentication;
    bool inlineBlocks = false;
    {
        QMutexLocker locker(&m_mutex);
        if (m_token)
            authentication = std::make_shared<QRXAuthentication>(*m_token);
        inlineBlocks = m_inline;
    }
    if (inlineBlocks) {
        block(authentication);
        return;
    }
    // The thread captures only the block and the authentication, not this object, and nobody waits
    // for it. It deletes itself once finished, so a test must synchronise through its own block.
    QThread *thread = QThread::create([block = std::move(block), authentication] { block(authentication); });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

quint64 QRXFakeCloudAccount::addStatusObserver(StatusObserver observer)
{
    QMutexLocker locker(&m_mutex);
    // Ids start at 1 and go up by one, so the map's key order is also the order of registration.
    const quint64 id = m_nextObserver++;
    m_observers.emplace(id, std::move(observer));
    return id;
}

void QRXFakeCloudAccount::removeStatusObserver(quint64 id)
{
    QMutexLocker locker(&m_mutex);
    m_observers.erase(id);
}

// Observers get the new status first, then the old one, even when both are equal.
void QRXFakeCloudAccount::setStatus(quint32 status)
{
    std::map<quint64, StatusObserver> observers;
    quint32 old = 0;
    {
        QMutexLocker locker(&m_mutex);
        old = m_status;
        m_status = status;
        // The copy lets an observer add or remove observers while the loop runs. One removed
        // during the round is still called in that round.
        observers = m_observers;
    }
    for (const auto &[id, observer] : observers)
        observer(status, old);
}

void QRXFakeCloudAccount::setScope(const QString &scope)
{
    QMutexLocker locker(&m_mutex);
    m_scope = scope;
}

void QRXFakeCloudAccount::setIdentity(const QString &emailAddress, const QString &userName)
{
    QMutexLocker locker(&m_mutex);
    m_emailAddress = emailAddress;
    m_userName = userName;
}

void QRXFakeCloudAccount::setAccessToken(const std::optional<QString> &token)
{
    QMutexLocker locker(&m_mutex);
    m_token = token;
}

void QRXFakeCloudAccount::setRunsBlocksInline(bool inlineBlocks)
{
    QMutexLocker locker(&m_mutex);
    m_inline = inlineBlocks;
}

int QRXFakeCloudAccount::signInCount() const
{
    QMutexLocker locker(&m_mutex);
    return m_signIns;
}

int QRXFakeCloudAccount::signOutCount() const
{
    QMutexLocker locker(&m_mutex);
    return m_signOuts;
}

// Counts the observers still registered, so a test can check that each one was removed.
int QRXFakeCloudAccount::observerCount() const
{
    QMutexLocker locker(&m_mutex);
    return int(m_observers.size());
}

QRXAccountPtr QRXFakeCloudServices::activeAccount() const
{
    QMutexLocker locker(&m_mutex);
    return m_account;
}

QString QRXFakeCloudServices::environmentIdentifier() const
{
    QMutexLocker locker(&m_mutex);
    return m_environment;
}

QUrl QRXFakeCloudServices::entitlementURL() const
{
    QMutexLocker locker(&m_mutex);
    return m_entitlementURL;
}

QUrl QRXFakeCloudServices::lessoraProURL() const
{
    QMutexLocker locker(&m_mutex);
    return m_lessoraProURL;
}

QRXStorageServicePtr QRXFakeCloudServices::storage() const
{
    QMutexLocker locker(&m_mutex);
    return m_storage;
}

void QRXFakeCloudServices::setStorage(QRXStorageServicePtr storage)
{
    QMutexLocker locker(&m_mutex);
    m_storage = std::move(storage);
}

void QRXFakeCloudServices::setEntitlementURL(const QUrl &url)
{
    QMutexLocker locker(&m_mutex);
    m_entitlementURL = url;
}

void QRXFakeCloudServices::setLessoraProURL(const QUrl &url)
{
    QMutexLocker locker(&m_mutex);
    m_lessoraProURL = url;
}

void QRXFakeCloudServices::setAccount(QRXAccountPtr account)
{
    QMutexLocker locker(&m_mutex);
    m_account = std::move(account);
}

void QRXFakeCloudServices::setEnvironment(const QString &identifier)
{
    QMutexLocker locker(&m_mutex);
    m_environment = identifier;
}

std::shared_ptr<QRXFakeCloudServices> QRXFakeCloudServices::install()
{
    auto services = std::make_shared<QRXFakeCloudServices>();
    QRXCloudServices::setBackend(services);
    return services;
}

// Only detaches the backend from the process; the pointer returned by install() keeps the object
// alive for as long as a test holds it.
void QRXFakeCloudServices::uninstall()
{
    QRXCloudServices::setBackend(nullptr);
}

} // namespace qrx::test
