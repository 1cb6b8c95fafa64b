#pragma once

#include "../QRXSharingExport.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>

namespace qrx {

// File names between the system and our strings.
//
// The system names a file with bytes, and any bytes but "/" and NUL make a name; our strings hold
// UTF-16. Qt's own conversion (QFile::encodeName/decodeName) turns bytes that are not UTF-8 into
// U+FFFD, so a file called "bad\xff.png" comes back as a name that names nothing. Here each byte
// that is not part of a valid UTF-8 sequence becomes the lone surrogate U+DC80..U+DCFF of its value
// (as other runtimes do), and goes back to that byte: every name the system gives survives the way
// there and back, and a name that is valid UTF-8 (nearly all) decodes as Qt decodes it, except that
// a byte-order mark at its start is kept (Qt drops it).
//
// A string that holds such bytes must not reach Qt's own file functions (QFile by name, QFileInfo's
// checks, QDir::mkpath, QImageReader by name), which would encode it their way: open the file on a
// descriptor (QRXRegularFile) and ask of it with status() below. Text for people or for services
// takes displayName(), and a file URL written out as text takes urlText().
class QRXSHARING_EXPORT QRXFileName
{
public:
    // The bytes that name the file.
    static QByteArray encode(QStringView name);
    // The name the system gave (a path, a listing's entry, an argument of the command line).
    static QString decode(QByteArrayView bytes);
    // The name as text: each byte that is not UTF-8 shows as U+FFFD, as everywhere else.
    static QString displayName(QStringView name);
    // The path made absolute against the current folder (itself decoded as above), and cleaned.
    static QString absolutePath(const QString &path);

    // A URL as text (fully encoded). A local file's path is percent-encoded from the bytes that
    // name the file, so "bad\xff" is written "bad%FF" (QUrl alone would write the UTF-8 of its
    // stand-in character); any other URL is written as QUrl writes it.
    static QString urlText(const QUrl &url);
    // A URL read from text: a local file's percent-encoded path is taken as the bytes that name the
    // file (the reverse of urlText); any other URL is read as QUrl reads it.
    static QUrl urlFromText(const QString &text, QUrl::ParsingMode mode = QUrl::TolerantMode);

    // What the system says of the item a path names; nothing when it names nothing (or cannot be
    // looked at), with errno set. status() follows a symbolic link, linkStatus() does not.
    struct Status
    {
        bool isDirectory = false;
        bool isRegular = false;
        qint64 size = 0;
        QDateTime lastModified;   // in UTC
    };
    static std::optional<Status> status(const QString &path);
    static std::optional<Status> linkStatus(const QString &path);
};

} // namespace qrx
