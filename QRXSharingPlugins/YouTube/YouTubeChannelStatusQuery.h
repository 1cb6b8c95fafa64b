#pragma once

#include <QRXSharing/Google/GoogleAuthorization.h>
#include <QRXSharing/Google/GoogleRESTClient.h>

#include <functional>
#include <memory>
#include <optional>

namespace qrx {

// A channel's status as the service reports it.
struct YouTubeChannelStatus
{
    bool isLinked = false;
};

// One check of whether an account has a YouTube channel, on a service authorization of its own.
// Errors have the domain "YouTubeLinkChecker": code 1 when the authorization is missing or cannot
// sign requests, code 2 when the query failed (with the query error's user info).
class YouTubeChannelStatusQuery : public std::enable_shared_from_this<YouTubeChannelStatusQuery>
{
public:
    static constexpr char errorDomain[] = "YouTubeLinkChecker";

    using Completion = std::function<void(GoogleAuthorizationPtr authorization, std::optional<YouTubeChannelStatus> status,
                                          std::optional<QRXError> error)>;

    ~YouTubeChannelStatusQuery();

    // The reply arrives on the main thread; none arrives once the query object is gone.
    void checkIfYouTubeIsLinkedToAccout(const GoogleAuthorizationPtr &authorization, Completion completion);
    static bool channelIsLinked(const std::optional<YouTubeChannelStatus> &status);

private:
    void completeTubeIsLinkedToAccout(int errorCode, const QVariantMap &userInfo = {});

    GoogleRESTTicketPtr m_linkCheckTicket;
    GoogleAuthorizationPtr m_oauth;
    Completion m_completionHandler;
};

} // namespace qrx
