#pragma once

namespace qrx {

// How the share window reports the user's decision (once per window, on the main thread).
class BoxShareWindowDelegate
{
public:
    virtual ~BoxShareWindowDelegate() = default;
    virtual void windowSharePressed() = 0;
    virtual void windowCancelPressed() = 0;
};

// How the folder browser reports that the profile has a new current folder.
class BoxFolderSelectionProtocol
{
public:
    virtual ~BoxFolderSelectionProtocol() = default;
    virtual void profileFolderChanged() = 0;
};

} // namespace qrx
