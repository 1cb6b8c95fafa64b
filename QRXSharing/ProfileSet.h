#pragma once

#include "QRXSharingExport.h"
#include "PluginFramework/QRXSharingTypes.h"

#include <QString>

namespace qrx {

// One record of the profile manager's registry: a profile with the output it belongs to, keyed by
// the profile's guid as it was when the record was made.
class QRXSHARING_EXPORT ProfileSet
{
public:
    ProfileSet() = default;
    static ProfileSet setWithProfile(const QRXProfilePtr &profile, const QString &identifier);

    const QString &guid() const { return m_guid; }
    const QString &identifier() const { return m_identifier; }
    const QRXProfilePtr &profile() const { return m_profile; }

private:
    ProfileSet(QString guid, QString identifier, QRXProfilePtr profile);

    QString m_guid;
    QString m_identifier;
    QRXProfilePtr m_profile;
};

} // namespace qrx
