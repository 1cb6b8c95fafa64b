/*
 * Declares an archivable record of three strings, filled through its setters or from an archive.
 */
#pragma once

#include "../QRXSharingExport.h"
#include "../Platform/QRXKeyedArchiver.h"
#include "QRXMetaClass.h"

#include <QMutex>
#include <QString>

#include <memory>

namespace qrx {

// The identity of a signed-in cloud account. Thread-safe like QRXSharingCaptureInfo.
class QRXSHARING_EXPORT QRXSharingUserInfo : public QRXCoding
{
    QRX_OBJECT(QRXSharingUserInfo)

public:
    QRXSharingUserInfo() = default;
    explicit QRXSharingUserInfo(const QRXKeyedUnarchiver &coder);

    // QMutex cannot be copied, so the class has no copy constructor; this builds a separate object
    // with its own lock.
    std::shared_ptr<QRXSharingUserInfo> copy() const;
    void encodeWithCoder(QRXKeyedArchiver &coder) const override;

    QString accessToken() const;
    void setAccessToken(const QString &token);
    QString userName() const;
    void setUserName(const QString &name);
    QString emailAddress() const;
    void setEmailAddress(const QString &address);

private:
    // Mutable because const operations such as copy() and encodeWithCoder must lock it too.
    mutable QMutex m_mutex;
    QString m_accessToken;
    QString m_userName;
    QString m_emailAddress;
};

} // namespace qrx
