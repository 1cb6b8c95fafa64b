#pragma once

// A stand-in for the service's Web API on 127.0.0.1, with the output's address setting pointed
// at it for as long as it lives.

#include <QRXSharing/Platform/QRXUserDefaults.h>
#include <QRXSharingPlugins/Slack/SlackConstants.h>

#include <tests/support/QRXLoopbackServer.h>

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace qrx::test {

class SlackTestService
{
public:
    SlackTestService()
    {
        EXPECT_TRUE(server.isListening());
        QRXUserDefaults::standardUserDefaults().setObject(server.baseURL().toString(), SlackConstants::baseURLKey());
    }
    ~SlackTestService() { QRXUserDefaults::standardUserDefaults().removeObjectForKey(SlackConstants::baseURLKey()); }

    SlackTestService(const SlackTestService &) = delete;
    SlackTestService &operator=(const SlackTestService &) = delete;

    // Answers GET /api/<method> with this JSON text.
    void answer(const char *method, const QByteArray &json)
    {
        server.route("GET", QStringLiteral("/api/") + QLatin1String(method), QRXLoopbackResponse::json(200, json));
    }

    // The same, only to requests that carry the token; others get the service's refusal.
    void answerWithToken(const char *method, const QString &token, const QByteArray &json)
    {
        server.route("GET", QStringLiteral("/api/") + QLatin1String(method), [token, json](const QRXLoopbackRequest &r) {
            return carriesToken(r, token) ? QRXLoopbackResponse::json(200, json) : refusedToken();
        });
    }

    static bool carriesToken(const QRXLoopbackRequest &request, const QString &token)
    {
        return request.query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded) == token;
    }
    // What the service answers a request with a wrong or missing token.
    static QRXLoopbackResponse refusedToken()
    {
        return QRXLoopbackResponse::json(200, QByteArray(R"({"ok":false,"error":"invalid_auth"})"));
    }

    // The recorded requests for one method.
    QList<QRXLoopbackRequest> requestsFor(const char *method) const
    {
        QList<QRXLoopbackRequest> found;
        const QList<QRXLoopbackRequest> all = server.requests();
        for (const QRXLoopbackRequest &request : all) {
            if (request.path == QStringLiteral("/api/") + QLatin1String(method))
                found.append(request);
        }
        return found;
    }

    QRXLoopbackServer server;
};

} // namespace qrx::test
