#pragma once

#include <QString>

namespace qrx {

// How the options window reports the user's decision.
class YouTubeShareWindowDelegate
{
public:
    virtual ~YouTubeShareWindowDelegate() = default;
    virtual void shareWindowShareWithTitle(const QString &title, const QString &description) = 0;
    virtual void shareWindowCancelled() = 0;
};

} // namespace qrx
