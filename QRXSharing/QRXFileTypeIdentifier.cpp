/*
 * Turns a file or a media type into a type identifier. forFile finds the media type with Qt's MIME
 * database, from the name and, if the file opens, its contents, and passes it to forMimeType,
 * which looks it up in a fixed table under each name the database knows for it. forMimeType
 * answers empty for an unmapped type, while forFile replaces that with the fallback, so its result
 * is not empty.
 */
#include "QRXFileTypeIdentifier.h"

#include <QRXSharing/Platform/QRXLocalization.h>
#include <QRXSharing/Platform/QRXRegularFile.h>

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>

namespace qrx {

namespace {

// Media type to type identifier.
const QHash<QString, QString> &identifierTable()
{
    // Built once on first use and shared from then on. forMimeType compares iterators from
    // separate calls, which works only because the function returns a reference to this one
    // object.
    static const QHash<QString, QString> table = {
        {QStringLiteral("image/png"), QStringLiteral(NEVER_TRANSLATE("public.png"))},
        {QStringLiteral("image/jpeg"), QStringLiteral(NEVER_TRANSLATE("public.jpeg"))},
        {QStringLiteral("image/tiff"), QStringLiteral(NEVER_TRANSLATE("public.tiff"))},
        {QStringLiteral("image/gif"), QStringLiteral(NEVER_TRANSLATE("com.compuserve.gif"))},
        {QStringLiteral("image/bmp"), QStringLiteral(NEVER_TRANSLATE("com.microsoft.bmp"))},
        {QStringLiteral("image/heif"), QStringLiteral(NEVER_TRANSLATE("public.heif"))},
        {QStringLiteral("image/heic"), QStringLiteral(NEVER_TRANSLATE("public.heic"))},
        {QStringLiteral("image/webp"), QStringLiteral(NEVER_TRANSLATE("org.webmproject.webp"))},
        {QStringLiteral("application/pdf"), QStringLiteral(NEVER_TRANSLATE("com.adobe.pdf"))},
        {QStringLiteral("video/mp4"), QStringLiteral(NEVER_TRANSLATE("public.mpeg-4"))},
        {QStringLiteral("video/quicktime"), QStringLiteral(NEVER_TRANSLATE("com.apple.quicktime-movie"))},
        {QStringLiteral("video/x-m4v"), QStringLiteral(NEVER_TRANSLATE("com.apple.m4v-video"))},
        {QStringLiteral("video/mpeg"), QStringLiteral(NEVER_TRANSLATE("public.mpeg"))},
        {QStringLiteral("video/x-msvideo"), QStringLiteral(NEVER_TRANSLATE("public.avi"))},
        {QStringLiteral("application/zip"), QStringLiteral(NEVER_TRANSLATE("public.zip-archive"))},
        {QStringLiteral("text/plain"), QStringLiteral(NEVER_TRANSLATE("public.plain-text"))},
        {QStringLiteral("application/vnd.velmarine.framx"), QStringLiteral(NEVER_TRANSLATE("com.velmarine.framx"))},
    };
    return table;
}

} // namespace

QString QRXFileTypeIdentifier::fallback()
{
    return QStringLiteral(NEVER_TRANSLATE("public.png"));
}

QString QRXFileTypeIdentifier::forMimeType(const QString &mimeType)
{
    const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForName(mimeType);
    // The caller's spelling is tried first, then the database's main name and its aliases. A table
    // key therefore still matches when the database treats it as a mere alias of another name. A
    // type unknown to the database is looked up by the given spelling alone.
    QStringList names{mimeType};
    if (type.isValid())
        names += QStringList{type.name()} + type.aliases();
    for (const QString &name : std::as_const(names)) {
        const auto found = identifierTable().constFind(name);
        if (found != identifierTable().cend())
            return *found;
    }
    return {};
}

QString QRXFileTypeIdentifier::forFile(const QString &path)
{
    const QMimeDatabase database;
    // The contents are read on the file's descriptor (Qt would open it by a name that loses bytes
    // that are not UTF-8); a file that cannot be read is known by its name alone.
    const QString name = QFileInfo(path).fileName();
    QFile file;
    // A true result from QRXRegularFile::open is handled as failure: that branch matches by
    // extension only and does not touch the file. Otherwise the open file is passed along, so that
    // its contents can settle what the name leaves open.
    const QMimeType type = QRXRegularFile::open(file, path) ? database.mimeTypeForFile(name, QMimeDatabase::MatchExtension)
                                                            : database.mimeTypeForFileNameAndData(name, &file);
    const QString identifier = forMimeType(type.name());
    // A type without a table entry ends here: "text/html", for instance, is sent as "public.png".
    return identifier.isEmpty() ? fallback() : identifier;
}

} // namespace qrx
