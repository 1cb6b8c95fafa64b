#include "ShareHistoryItemModel.h"

#include "ShareHistoryThumbnailManager.h"

#include "../Platform/QRXFileName.h"
#include "../Platform/QRXImageReader.h"
#include "../Platform/QRXTIFFWriter.h"

#include <QLocale>

namespace qrx {

QRX_DEFINE_CLASS(ShareHistoryItemModel)

namespace {

const QString kShareDestinationName = QStringLiteral("shareDestinationNameKey");
const QString kFileURL = QStringLiteral("fileURLKey");
const QString kUploadURL = QStringLiteral("uploadURLKey");
const QString kShareDate = QStringLiteral("shareDateKey");
const QString kGuid = QStringLiteral("guidKey");
const QString kProfileIcon = QStringLiteral("profileIconKey");

// Hour without leading zero, then the locale's own AM/PM text ("aP": in the locale's case, as
// "PM" in en_US and "pm" in en_GB) right after the minutes.
struct ShareDateFormatter
{
    QLocale locale;
    QString format = QStringLiteral("MMMM d 'at' h:mmaP");
};

const ShareDateFormatter &sharedDateFormatter()
{
    static const ShareDateFormatter formatter{QLocale()};
    return formatter;
}

QByteArray tiffData(const QImage &image)
{
    if (image.isNull())
        return {};
    QString failure;
    const QByteArray bytes = QRXTIFFWriter::encoded(image, &failure);
    if (bytes.isEmpty())
        qWarning("***ERROR*** encoding a share-history icon as TIFF - %s", qPrintable(failure));
    return bytes;
}

// Archived icons are TIFF (tiffData); anything else is still recognised.
QImage imageFromData(const QByteArray &data)
{
    return QRXImageReader::fromData(data, "tiff");
}

} // namespace

ShareHistoryItemModel::ShareHistoryItemModel(QString shareDestinationName, QUrl fileURL, QUrl uploadURL,
                                             QDateTime shareDate, QString guid, QImage profileIcon)
    : m_shareDestinationName(std::move(shareDestinationName))
    , m_shareDate(std::move(shareDate))
    , m_guid(std::move(guid))
{
    std::call_once(m_urlsOnce, [&] {
        m_fileURL = std::move(fileURL);
        m_uploadURL = std::move(uploadURL);
    });
    std::call_once(m_iconOnce, [&] { m_profileIcon = std::move(profileIcon); });
}

ShareHistoryItemModel::ShareHistoryItemModel(const QRXKeyedUnarchiver &coder)
    : m_archivedFields(coder.archivedFields())
    , m_shareDestinationName(coder.decodeString(kShareDestinationName))
    , m_fileURLText(coder.decodeUrlText(kFileURL))
    , m_uploadURLText(coder.decodeUrlText(kUploadURL))
    , m_shareDate(coder.decodeDate(kShareDate))
    , m_guid(coder.decodeString(kGuid))
{
    // The icon is decoded when it is first asked for: reading the history (as every share does
    // before it adds an item) decodes no image. Its data is written back as it was read.
    const QByteArray iconData = coder.decodeData(kProfileIcon);
    std::call_once(m_iconDataOnce, [&] { m_profileIconData = iconData; });
}

std::shared_ptr<ShareHistoryItemModel> ShareHistoryItemModel::itemWithShareDestinationName(
    QString shareDestinationName, QUrl fileURL, QUrl uploadURL, QDateTime shareDate, QString guid, QImage profileIcon)
{
    return std::make_shared<ShareHistoryItemModel>(std::move(shareDestinationName), std::move(fileURL),
                                                   std::move(uploadURL), std::move(shareDate), std::move(guid),
                                                   std::move(profileIcon));
}

void ShareHistoryItemModel::parseURLs() const
{
    std::call_once(m_urlsOnce, [this] {
        // As the archive's URLs decode: a missing one is none.
        if (!m_fileURLText.isNull())
            m_fileURL = QRXFileName::urlFromText(m_fileURLText, QUrl::StrictMode);
        if (!m_uploadURLText.isNull())
            m_uploadURL = QRXFileName::urlFromText(m_uploadURLText, QUrl::StrictMode);
    });
}

QUrl ShareHistoryItemModel::fileURL() const
{
    parseURLs();
    return m_fileURL;
}

QUrl ShareHistoryItemModel::uploadURL() const
{
    parseURLs();
    return m_uploadURL;
}

QImage ShareHistoryItemModel::profileIcon() const
{
    std::call_once(m_iconOnce, [this] { m_profileIcon = imageFromData(m_profileIconData); });
    return m_profileIcon;
}

QByteArray ShareHistoryItemModel::profileIconTIFFData() const
{
    std::call_once(m_iconDataOnce, [this] { m_profileIconData = tiffData(profileIcon()); });
    return m_profileIconData;
}

void ShareHistoryItemModel::encodeWithCoder(QRXKeyedArchiver &coder) const
{
    // An item read from an archive goes back as it was read: saving a long history encodes only the
    // items added since.
    if (!m_archivedFields.isEmpty()) {
        coder.encodeArchivedFields(m_archivedFields);
        return;
    }
    coder.encodeObject(m_shareDestinationName, kShareDestinationName);
    coder.encodeObject(fileURL(), kFileURL);
    coder.encodeObject(uploadURL(), kUploadURL);
    coder.encodeObject(m_shareDate, kShareDate);
    coder.encodeObject(m_guid, kGuid);
    const QByteArray icon = profileIconTIFFData();
    if (!icon.isEmpty())
        coder.encodeObject(icon, kProfileIcon);
}

QString ShareHistoryItemModel::filename() const
{
    const QString name = fileURL().fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

QString ShareHistoryItemModel::shareDateString() const
{
    if (!m_shareDate.isValid())
        return QString(QLatin1String(""));
    const ShareDateFormatter &formatter = sharedDateFormatter();
    return formatter.locale.toString(m_shareDate.toLocalTime(), formatter.format);
}

QImage ShareHistoryItemModel::thumbnailImageWithSize(const QSizeF &size) const
{
    return ShareHistoryThumbnailManager::thumbnailForGuid(m_guid, size, ThumbnailScaleMode::ScaleModeAspectFill);
}

} // namespace qrx
