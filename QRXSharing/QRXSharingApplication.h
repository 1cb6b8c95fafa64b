#pragma once

#include "QRXSharingExport.h"
#include "PluginFramework/QRXSharingTypes.h"

#include <QString>
#include <QUrl>

namespace qrx {

// What the framework knows of the host application as a whole: its delegate, which answers the
// authentication-flow protocol for windows that are not handed a delegate of their own (a sign-in
// panel inside a share window), held weakly; and its help book. The host sets them. Any thread.
class QRXSHARING_EXPORT QRXSharingApplication
{
public:
    static void setDelegate(const QRXAuthDelegatePtr &delegate);
    // The delegate, or none when the host set none or it is gone.
    static QRXAuthDelegatePtr delegate();

    // The address of the host's help book (a page the desktop opens); none by default.
    static void setHelpBookURL(const QUrl &book);
    static QUrl helpBookURL();
    // Opens the help book at the anchor; false when the host has no help book or it cannot open.
    static bool showHelpAnchor(const QString &anchor);

    // Removes the temporary files of the copies the framework is making at the moment (a share to a
    // folder copies into a hidden temporary file first). Async-signal-safe: for a host's handler of
    // SIGINT, SIGTERM or SIGHUP, which then ends the process.
    static void removeTemporaryFilesOfCopiesInProgress();
};

} // namespace qrx
