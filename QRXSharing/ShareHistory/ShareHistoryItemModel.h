#pragma once

#include "../QRXSharingExport.h"
#include "../Platform/QRXKeyedArchiver.h"
#include "../PluginFramework/QRXMetaClass.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <mutex>

namespace qrx {

// One past share: where a capture went, when, and the link it got. Immutable once made, so items
// may be read from any thread. Items compare by identity (the same object), never by content.
class QRXSHARING_EXPORT ShareHistoryItemModel : public QRXCoding
{
    QRX_OBJECT(ShareHistoryItemModel)

public:
    ShareHistoryItemModel(QString shareDestinationName, QUrl fileURL, QUrl uploadURL, QDateTime shareDate,
                          QString guid, QImage profileIcon);
    // Decoding: the coded fields; the icon from its TIFF data (none when absent or unreadable),
    // decoded on first use.
    explicit ShareHistoryItemModel(const QRXKeyedUnarchiver &coder);

    static std::shared_ptr<ShareHistoryItemModel> itemWithShareDestinationName(QString shareDestinationName,
                                                                               QUrl fileURL, QUrl uploadURL,
                                                                               QDateTime shareDate, QString guid,
                                                                               QImage profileIcon);

    // The icon is written as TIFF data under "profileIconKey"; without an icon nothing is written.
    void encodeWithCoder(QRXKeyedArchiver &coder) const override;
    static bool supportsSecureCoding() { return true; }

    QString shareDestinationName() const { return m_shareDestinationName; }
    QUrl fileURL() const;
    QUrl uploadURL() const;
    QDateTime shareDate() const { return m_shareDate; }
    QString guid() const { return m_guid; }
    QImage profileIcon() const;

    // The capture file's name without its extension.
    QString filename() const;
    // The share date as "MMMM d 'at' h:mma" ("March 5 at 3:07PM") in the process's locale (taken
    // when the first item formats its date) and the local time zone.
    QString shareDateString() const;
    // The thumbnail of the item's guid at that size, aspect fill.
    QImage thumbnailImageWithSize(const QSizeF &size) const;

private:
    QByteArray profileIconTIFFData() const;

    void parseURLs() const;

    const QVariantMap m_archivedFields;   // as read from an archive; empty for a new item
    const QString m_shareDestinationName;
    // The links of an item read from an archive are parsed when first asked for (a share reads the
    // whole history and asks for none of its links).
    const QString m_fileURLText;
    const QString m_uploadURLText;
    mutable std::once_flag m_urlsOnce;
    mutable QUrl m_fileURL;
    mutable QUrl m_uploadURL;
    const QDateTime m_shareDate;
    const QString m_guid;
    // The icon and its coded form: each is given or made once from the other (the icon from the
    // data an archived item was read with; the data from the icon on first encode).
    mutable std::once_flag m_iconOnce;
    mutable QImage m_profileIcon;
    mutable std::once_flag m_iconDataOnce;
    mutable QByteArray m_profileIconData;
};

using ShareHistoryItemModelPtr = std::shared_ptr<ShareHistoryItemModel>;

} // namespace qrx
