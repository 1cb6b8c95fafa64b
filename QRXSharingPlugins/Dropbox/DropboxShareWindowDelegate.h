#pragma once

namespace qrx {

// How the options window reports: exactly one of the two, once.
class DropboxShareWindowDelegate
{
public:
    virtual ~DropboxShareWindowDelegate() = default;
    virtual void dropboxShareWindowShare() = 0;
    virtual void dropboxShareWindowCancel() = 0;
};

} // namespace qrx
