#pragma once

#include <QString>

namespace qrx {

// The type identifier a web output sends for a file, from the file's real type: the media type
// the shared MIME database gives for it (its name, and its content where the name does not tell),
// mapped onto the identifier of that type. "public.png" when the database knows the file's type
// by no identifier of ours (a file without an extension, say).
class QRXFileTypeIdentifier
{
public:
    static QString forFile(const QString &path);
    // The identifier of a media type ("image/jpeg" gives "public.jpeg"), aliases included; empty
    // when there is none.
    static QString forMimeType(const QString &mimeType);
    static QString fallback();
};

} // namespace qrx
