/*
 * Decides whether an application declares that it opens the files the host shares. A bundle's
 * property list or a desktop entry is first reduced to the same form, a Declared with lower-case
 * types and extensions, and this is then compared with the wanted rows of the table. One shared
 * type or extension is enough for a yes. A reader that returns no value means the declaration
 * could not be used, which answers no.
 */
#include "QRXApplicationFileTypes.h"

#include <QRXSharing/Platform/QRXFileName.h>
#include <QRXSharing/Platform/QRXPropertyList.h>

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStringList>

#include <glib.h>

namespace qrx {

namespace {

// What an application declares it opens: type identifiers and extensions, lower case.
struct Declared
{
    QStringList types;
    QStringList extensions;
};

// One entry that is not a string rejects the whole list, while an empty list is a valid result
// with nothing in it.
std::optional<QStringList> stringList(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList strings;
    for (const QVariant &entry : value.toList()) {
        if (entry.typeId() != QMetaType::QString)
            return std::nullopt;
        strings << entry.toString();
    }
    return strings;
}

std::optional<Declared> readBundle(const QString &path)
{
    const auto plist = QRXPropertyList::readFile(QDir(path).filePath(QStringLiteral("Contents/Info.plist")));
    if (!plist || plist.value().typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariant documentTypes = plist.value().toMap().value(QStringLiteral("CFBundleDocumentTypes"));
    if (documentTypes.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList entries = documentTypes.toList();
    // Every entry is checked before any is collected, so one that is not a dictionary rejects the
    // whole bundle. A malformed list inside an entry is milder: below, only that list is skipped.
    for (const QVariant &entry : entries) {
        if (entry.typeId() != QMetaType::QVariantMap)
            return std::nullopt;
    }

    Declared declared;
    for (const QVariant &entry : entries) {
        const QVariantMap documentType = entry.toMap();
        if (const auto types = stringList(documentType.value(QStringLiteral("LSItemContentTypes")))) {
            for (const QString &type : *types)
                declared.types << type.toLower();
        }
        if (const auto extensions = stringList(documentType.value(QStringLiteral("CFBundleTypeExtensions")))) {
            for (const QString &extension : *extensions)
                declared.extensions << extension.toLower();
        }
    }
    return declared;
}

std::optional<Declared> readDesktopEntry(const QString &path)
{
    GKeyFile *file = g_key_file_new();
    const QByteArray nativePath = QRXFileName::encode(path);
    // Stays without a value unless the file loads and its type is an application. The result is
    // kept here rather than returned at once, so that the key file is freed on every path.
    std::optional<QStringList> mimeTypes;
    if (g_key_file_load_from_file(file, nativePath.constData(), G_KEY_FILE_NONE, nullptr)) {
        gchar *type = g_key_file_get_string(file, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_TYPE, nullptr);
        if (type && qstrcmp(type, G_KEY_FILE_DESKTOP_TYPE_APPLICATION) == 0) {
            // From here on the entry counts as readable; without a MimeType key the list stays
            // empty and matches nothing.
            mimeTypes = QStringList();
            gchar **list = g_key_file_get_string_list(file, G_KEY_FILE_DESKTOP_GROUP,
                                                      G_KEY_FILE_DESKTOP_KEY_MIME_TYPE, nullptr, nullptr);
            for (gchar **it = list; it && *it; ++it)
                *mimeTypes << QString::fromUtf8(*it);
            g_strfreev(list);
        }
        g_free(type);
    }
    g_key_file_free(file);
    if (!mimeTypes)
        return std::nullopt;

    const QMimeDatabase database;
    Declared declared;
    for (const QString &name : std::as_const(*mimeTypes)) {
        const QMimeType known = database.mimeTypeForName(name);   // resolves aliases
        // A name the database does not know is kept in lower case, so a media type of the table
        // can match below even when it is not registered on the system.
        const QString canonical = (known.isValid() ? known.name() : name).toLower();
        if (canonical == QLatin1String("application/octet-stream")) {
            declared.extensions << QStringLiteral("*");
            continue;
        }
        for (const QRXShareFileType &row : framixShareFileTypes()) {
            if (row.mimeType == canonical)
                declared.types << row.typeIdentifier;
        }
        // The known suffixes are added as well, so a media type that is not in the table can still
        // match through an extension.
        if (known.isValid()) {
            for (const QString &suffix : known.suffixes())
                declared.extensions << suffix.toLower();
        }
    }
    return declared;
}

} // namespace

const QList<QRXShareFileType> &framixShareFileTypes()
{
    // Built on the first call and shared by all later ones, so the returned reference stays valid
    // until the program ends.
    static const QList<QRXShareFileType> table = {
        {QStringLiteral("png"), QStringLiteral("public.png"), QStringLiteral("image/png")},
        {QStringLiteral("jpg"), QStringLiteral("public.jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("tiff"), QStringLiteral("public.tiff"), QStringLiteral("image/tiff")},
        {QStringLiteral("bmp"), QStringLiteral("com.microsoft.bmp"), QStringLiteral("image/bmp")},
        {QStringLiteral("pdf"), QStringLiteral("com.adobe.pdf"), QStringLiteral("application/pdf")},
        {QStringLiteral("heif"), QStringLiteral("com.apple.heif"), QStringLiteral("image/heif")},
        {QStringLiteral("webp"), QStringLiteral("org.webmproject.webp"), QStringLiteral("image/webp")},
        {QStringLiteral("gif"), QStringLiteral("com.compuserve.gif"), QStringLiteral("image/gif")},
        {QStringLiteral("mp4"), QStringLiteral("public.mpeg-4"), QStringLiteral("video/mp4")},
        {QStringLiteral("framx"), QStringLiteral("com.velmarine.framx"), QStringLiteral("application/vnd.velmarine.framx")},
    };
    return table;
}

bool applicationSupportsFramixShareTypes(const QUrl &applicationURL, const std::optional<QString> &fileType)
{
    if (!applicationURL.isLocalFile())
        return false;
    const QString path = applicationURL.toLocalFile();
    const QFileInfo info(path);
    std::optional<Declared> declared;
    // The kind of file decides the reader: any folder is read as a bundle, whatever its name, but
    // a plain file must have the exact suffix "desktop".
    if (info.isDir())
        declared = readBundle(path);
    else if (info.isFile() && info.suffix() == QLatin1String("desktop"))
        declared = readDesktopEntry(path);
    if (!declared)
        return false;

    QStringList wantedExtensions;
    QStringList wantedTypes;
    for (const QRXShareFileType &row : framixShareFileTypes()) {
        // A match replaces what the earlier rows have gathered. For "tiff", the png and jpg rows
        // are already in the lists and are dropped, leaving tiff alone. For "txt" no row matches,
        // so the loop runs to its end and all ten are wanted.
        if (fileType && row.extension == *fileType) {
            wantedExtensions = {row.extension};
            wantedTypes = {row.typeIdentifier};
            break;
        }
        wantedExtensions << row.extension;
        wantedTypes << row.typeIdentifier;
    }

    // The wildcard answers before the wanted lists are consulted, whatever extension was asked
    // for.
    if (declared->extensions.contains(QLatin1String("*")))
        return true;
    // Plain comparison is enough, as the table's identifiers are in lower case and the readers
    // have lowered the declared ones.
    for (const QString &type : std::as_const(declared->types)) {
        if (wantedTypes.contains(type))
            return true;
    }
    for (const QString &extension : std::as_const(declared->extensions)) {
        if (wantedExtensions.contains(extension))
            return true;
    }
    return false;
}

} // namespace qrx
