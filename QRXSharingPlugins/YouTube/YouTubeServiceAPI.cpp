/*
 * Guards one replaceable authorization with a mutex; callers receive their own shared pointer to
 * it.
 */
#include "YouTubeServiceAPI.h"

namespace qrx {

YouTubeServiceAPI &YouTubeServiceAPI::sharedManager()
{
    static YouTubeServiceAPI manager;   // thread-safe one-time creation
    return manager;
}

void YouTubeServiceAPI::updateAuthorizer(const GoogleAuthorizationPtr &authorization)
{
    std::lock_guard lock(m_mutex);
    m_authorizer = authorization;
}

GoogleAuthorizationPtr YouTubeServiceAPI::authorizer() const
{
    std::lock_guard lock(m_mutex);
    return m_authorizer;
}

bool YouTubeServiceAPI::canAuthorize() const
{
    // authorizer() locks by itself; holding the non-recursive mutex here as well would deadlock.
    const GoogleAuthorizationPtr authorization = authorizer();
    return authorization && authorization->canAuthorize();
}

} // namespace qrx
