#pragma once

#include "../QRXSharingExport.h"
#include "../Platform/QRXKeyedArchiver.h"
#include "QRXMetaClass.h"

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>

namespace qrx {

// The capture being shared, and the link an output sends back. Thread-safe: every accessor takes
// the object's lock, and getters return copies.
class QRXSHARING_EXPORT QRXSharingCaptureInfo : public QRXCoding
{
    QRX_OBJECT(QRXSharingCaptureInfo)

public:
    // All fields empty, with a new guid.
    QRXSharingCaptureInfo();
    // Decoding: the fields found in the archive; no new guid is made.
    explicit QRXSharingCaptureInfo(const QRXKeyedUnarchiver &coder);

    // title, fileURL, uploadURL, creationDate, guid, isAlreadyShared and profileSpecificInfo; the
    // copy has no sourceFileURL and no document.
    std::shared_ptr<QRXSharingCaptureInfo> copy() const;
    void encodeWithCoder(QRXKeyedArchiver &coder) const override;

    // True for an object of exactly this class with the same guid, character for character; a
    // capture without a guid equals only itself.
    bool isEqualTo(const QRXObject *other) const;

    QUrl fileURL() const;
    void setFileURL(const QUrl &url);
    // The host's own document file of the capture, where it differs from fileURL.
    QUrl sourceFileURL() const;
    void setSourceFileURL(const QUrl &url);
    // The result link, set by an output on success.
    QUrl uploadURL() const;
    void setUploadURL(const QUrl &url);
    QString title() const;
    void setTitle(const QString &title);
    QDateTime creationDate() const;
    void setCreationDate(const QDateTime &date);
    QString guid() const;
    void setGuid(const QString &guid);
    QVariantMap profileSpecificInfo() const;
    void setProfileSpecificInfo(const QVariantMap &info);
    bool isAlreadyShared() const;
    void setIsAlreadyShared(bool shared);
    // The host document the capture belongs to (the host's own object), or null.
    QRXObjectPtr document() const;
    void setDocument(const QRXObjectPtr &document);

private:
    mutable QMutex m_mutex;
    QUrl m_fileURL;
    QUrl m_sourceFileURL;
    QUrl m_uploadURL;
    QString m_title;
    QDateTime m_creationDate;
    QString m_guid;
    QVariantMap m_profileSpecificInfo;
    bool m_isAlreadyShared = false;
    QRXObjectPtr m_document;
};

} // namespace qrx
