#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace qrx {

// A kind of file the host shares: its extension, its type identifier and its media type.
struct QRXShareFileType
{
    QString extension;
    QString typeIdentifier;
    QString mimeType;
};

// The ten kinds of file the host shares, in order; the last is the host's own document.
const QList<QRXShareFileType> &framixShareFileTypes();

// Whether the application at the file URL declares that it opens files of the given extension
// (exact, lower-case lookup in the table above), or, when none is given or the extension is not in
// the table, any of the ten kinds.
//
// The application is a bundle folder whose Contents/Info.plist lists "CFBundleDocumentTypes", or
// a desktop entry (.desktop file) whose MimeType list is read against the table's media types;
// "application/octet-stream" there means any file, as "*" among a bundle's extensions does.
// Everything else, and every read failure, answers no.
bool applicationSupportsFramixShareTypes(const QUrl &applicationURL, const std::optional<QString> &fileType);

} // namespace qrx
