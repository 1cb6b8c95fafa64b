/*
 * Closes the Google code off from the outside: service addresses, keychain, browser and alerts
 * lead to fakes that a test can fill, answer and inspect. The settings and the alert presenter are
 * global to the process, so SetUp installs them and TearDown takes them away again. For a sign-in,
 * serveSignIn has to add its replies first, then the code under test opens a page in the
 * workspace, and redirectForLastSignIn builds the answer from that page. The fake delegate plays a
 * host whose user takes time, keeping the callback until the test calls it.
 */
#pragma once

#include <QRXSharing/Google/GoogleAlert.h>
#include <QRXSharing/Google/GoogleSettings.h>
#include <QRXSharing/Platform/QRXUserDefaults.h>
#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingAuthenticationFlowSessionDelegateProtocol.h>

#include <tests/support/QRXFakeWorkspace.h>
#include <tests/support/QRXLoopbackServer.h>
#include <tests/support/QRXMemoryKeyChainBackend.h>
#include <tests/support/QRXTestEnvironment.h>
#include <tests/support/QRXTestPrinters.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace qrx::test {

// A host's authentication delegate that keeps the sign-in callback for the test to answer, and
// records the outcome reports.
class GoogleFakeAuthDelegate : public QRXSharingAuthenticationFlowSessionDelegateProtocol
{
    QRX_OBJECT(GoogleFakeAuthDelegate)

public:
    void authenticationSucceededForProfileDict(const QVariantMap &profileDict) override { succeeded.append(profileDict); }
    void authenticationFailedForProfile(const QRXProfilePtr &, const QRXError &error) override { failed.append(error); }
    void authenticationRequiredForProfile(const QRXProfilePtr &profile, Callback callbackHandler) override
    {
        ++requests;
        // A further request overwrites the kept callback, so a test has to answer one sign-in
        // before it starts the next.
        callback = std::move(callbackHandler);
        // A null profile, or one without the flow protocol, makes the cast null and starts
        // nothing. Otherwise the flow opens the page whose state the redirect needs; its own
        // handler is left empty because the test answers through the kept callback.
        if (auto *flow = dynamic_cast<QRXSharingProfileAuthFlowProtocol *>(profile.get()))
            session = flow->authFlowWithCompletionHandler({});
    }

    int requests = 0;
    Callback callback;
    QRXObjectPtr session;
    QList<QVariantMap> succeeded;
    QList<QRXError> failed;
};

// The Google services on 127.0.0.1: the sign-in server (token and account), Drive, the link
// shortener and YouTube all on one loopback server; a keychain in memory, a workspace that records
// the pages it opens, and alerts answered by the test (the first button unless told otherwise).
class GoogleServiceTest : public testing::Test
{
public:
    // SetUp and TearDown both loop over this list, so an address added here is set and removed
    // together with the others.
    static constexpr const char *settingKeys[] = {
        GoogleSettings::authorizationBaseURLKey, GoogleSettings::tokenBaseURLKey, GoogleSettings::userInfoBaseURLKey,
        GoogleSettings::driveBaseURLKey,         GoogleSettings::youTubeBaseURLKey, GoogleSettings::urlShortenerBaseURLKey};

    void SetUp() override
    {
        // Without a listening server the addresses below would be useless, and a fatal failure in
        // SetUp makes gtest skip the test body.
        ASSERT_TRUE(server.isListening());
        QRXUserDefaults &defaults = QRXUserDefaults::standardUserDefaults();
        for (const char *key : settingKeys)
            defaults.setObject(server.baseURL().toString(), QLatin1String(key));
        defaults.setObject(QStringLiteral("123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.example.com"),
                           QLatin1String(GoogleSettings::clientIDKey));
        defaults.setObject(QStringLiteral("Test-Secret_0123456789ab"), QLatin1String(GoogleSettings::clientSecretKey));
        GoogleAlert::setPresenter([this](const GoogleAlert &alert) {
            // recordedAlerts takes the same mutex, so an alert raised on another thread cannot
            // change the list while a test copies it.
            QMutexLocker lock(&alertMutex);
            alerts.append(alert.message);
            return alertAnswer;
        });
    }

    void TearDown() override
    {
        // The presenter captures this fixture, so it has to be removed before the object is
        // destroyed.
        GoogleAlert::setPresenter({});
        QRXUserDefaults &defaults = QRXUserDefaults::standardUserDefaults();
        for (const char *key : settingKeys)
            defaults.removeObjectForKey(QLatin1String(key));
        defaults.removeObjectForKey(QLatin1String(GoogleSettings::clientIDKey));
        defaults.removeObjectForKey(QLatin1String(GoogleSettings::clientSecretKey));
    }

    // The sign-in server: a code exchange gives tokens, the account endpoint names `email`.
    void serveSignIn(const QString &email, const QString &userID = QStringLiteral("user-1"))
    {
        // The replies are fixed and do not look at the request. A test that cares about the code
        // or the verifier checks them afterwards with requestsTo.
        server.route("POST", QStringLiteral("/token"),
                     QRXLoopbackResponse::json(200, QByteArray(R"({"access_token":"at-1","refresh_token":"rt-1","expires_in":3600})")));
        server.route("GET", QStringLiteral("/v1/userinfo"),
                     QRXLoopbackResponse::json(200, QJsonDocument(QJsonObject{{QStringLiteral("email"), email},
                                                                              {QStringLiteral("sub"), userID}})));
    }

    // The redirect the browser would bring back for the last opened sign-in page.
    QUrl redirectForLastSignIn(const QString &code = QStringLiteral("code-1"))
    {
        const QList<QUrl> opened = workspace.workspace().openedURLs();
        // With no page opened the state is empty, and the redirect then belongs to no sign-in.
        const QString state = opened.isEmpty() ? QString() : QUrlQuery(opened.last()).queryItemValue(QStringLiteral("state"));
        QUrl redirect(QStringLiteral("com.example.apps:/oauthredirect"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("state"), state);
        // An empty code leaves the parameter out entirely, which is how a test plays a user who
        // declined.
        if (!code.isEmpty())
            query.addQueryItem(QStringLiteral("code"), code);
        redirect.setQuery(query);
        return redirect;
    }

    QList<QRXLoopbackRequest> requestsTo(const QByteArray &method, const QString &path) const
    {
        QList<QRXLoopbackRequest> found;
        for (const QRXLoopbackRequest &request : server.requests())
            if (request.method == method && request.path == path)
                found.append(request);
        return found;
    }

    // A body that is not a JSON object gives an empty object, so a lookup in it finds nothing
    // instead of failing.
    static QJsonObject bodyOf(const QRXLoopbackRequest &request) { return QJsonDocument::fromJson(request.body).object(); }

    QStringList recordedAlerts() const
    {
        QMutexLocker lock(&alertMutex);
        return alerts;
    }

    QRXLoopbackServer server;
    QRXMemoryKeyChainBackend::Scope keychain;
    QRXFakeWorkspace::Scope workspace;
    mutable QMutex alertMutex;
    QStringList alerts;
    // Has to be set before the action that raises the alert, because the presenter returns it at
    // once.
    int alertAnswer = GoogleAlert::firstButtonReturn;
};

} // namespace qrx::test
