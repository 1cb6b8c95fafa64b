/*
 * Asks the YouTube Data API for the account's own channel and reports whether it is linked. A
 * check stores the authorization and the completion, sends one request and later hands both back
 * with a status or an error. The completion is moved out of its member before it is called, so it
 * runs at most once per check.
 */
#include "YouTubeChannelStatusQuery.h"

#include <QRXSharing/Google/GoogleSettings.h>
#include <QRXSharing/Platform/QRXLocalization.h>

#include <QJsonArray>

namespace qrx {

YouTubeChannelStatusQuery::~YouTubeChannelStatusQuery()
{
    if (m_linkCheckTicket)
        m_linkCheckTicket->cancel();
}

bool YouTubeChannelStatusQuery::channelIsLinked(const std::optional<YouTubeChannelStatus> &status)
{
    // An account without a channel and a channel that is not linked both give false.
    return status && status->isLinked;
}

void YouTubeChannelStatusQuery::completeTubeIsLinkedToAccout(int errorCode, const QVariantMap &userInfo)
{
    // Emptied before the call, so the handler may start a new check from inside without its
    // completion being wiped afterwards.
    Completion completion = std::exchange(m_completionHandler, nullptr);
    if (completion)
        completion(m_oauth, std::nullopt, QRXError(QLatin1String(errorDomain), errorCode, userInfo));
}

void YouTubeChannelStatusQuery::checkIfYouTubeIsLinkedToAccout(const GoogleAuthorizationPtr &authorization,
                                                               Completion completion)
{
    // Stored before the test below, because the failure path takes both from the members.
    m_oauth = authorization;
    m_completionHandler = std::move(completion);
    if (!authorization || !authorization->canAuthorize()) {
        // This failure is delivered before the function returns, unlike those of the query.
        completeTubeIsLinkedToAccout(1);
        return;
    }
    GoogleRESTClient::Request request;
    request.url = GoogleRESTClient::url(GoogleSettings::youTubeBaseURL(), QStringLiteral(NEVER_TRANSLATE("/youtube/v3/channels")),
                                        {{QStringLiteral("part"), QStringLiteral("status")},
                                         {QStringLiteral("mine"), QStringLiteral("true")},
                                         {QStringLiteral("maxResults"), QStringLiteral("1")}})
                      .value_or(QUrl());
    if (m_linkCheckTicket)
        m_linkCheckTicket->cancel();
    // The query must be owned by a shared_ptr; otherwise this pointer is empty and the reply is
    // dropped.
    std::weak_ptr<YouTubeChannelStatusQuery> weak = weak_from_this();
    m_linkCheckTicket = GoogleRESTClient::send(std::move(request), authorization, [weak](QRXResult<GoogleRESTReply> reply) {
        std::shared_ptr<YouTubeChannelStatusQuery> self = weak.lock();
        if (!self)
            return;
        // The request is over, so neither the destructor nor the next check should cancel it.
        self->m_linkCheckTicket.reset();
        if (!reply) {
            self->completeTubeIsLinkedToAccout(2, reply.error().userInfo());
            return;
        }
        std::optional<YouTubeChannelStatus> status;
        const QJsonArray items = reply.value().object.value(QStringLiteral("items")).toArray();
        // An empty list is no error: the handler gets neither status nor error. An item without
        // "isLinked" gives a status of false.
        if (!items.isEmpty()) {
            const QJsonObject channelStatus = items.first().toObject().value(QStringLiteral("status")).toObject();
            status = YouTubeChannelStatus{channelStatus.value(QStringLiteral("isLinked")).toBool()};
        }
        Completion handler = std::exchange(self->m_completionHandler, nullptr);
        if (handler)
            handler(self->m_oauth, status, std::nullopt);
    });
}

} // namespace qrx
