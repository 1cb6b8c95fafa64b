#pragma once

#include <QRXSharing/Google/GoogleAuthorization.h>

#include <mutex>

namespace qrx {

// The process's YouTube service: the authorization its requests are signed with, shared by the
// share handler and the settings view. Created once, also when first asked for on several threads.
class YouTubeServiceAPI
{
public:
    static YouTubeServiceAPI &sharedManager();

    void updateAuthorizer(const GoogleAuthorizationPtr &authorization);
    GoogleAuthorizationPtr authorizer() const;
    // The authorization can sign requests.
    bool canAuthorize() const;

private:
    YouTubeServiceAPI() = default;
    mutable std::mutex m_mutex;
    GoogleAuthorizationPtr m_authorizer;
};

} // namespace qrx
