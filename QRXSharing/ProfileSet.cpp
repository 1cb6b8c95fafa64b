/*
 * Builds the record from a profile and an output identifier, reading the guid once at that moment;
 * a null profile still gives a record, with an empty guid.
 */
#include "ProfileSet.h"

#include "PluginFramework/QRXSharingProfileProtocol.h"

namespace qrx {

ProfileSet::ProfileSet(QString guid, QString identifier, QRXProfilePtr profile)
    : m_guid(std::move(guid))
    , m_identifier(std::move(identifier))
    , m_profile(std::move(profile))
{
}

ProfileSet ProfileSet::setWithProfile(const QRXProfilePtr &profile, const QString &identifier)
{
    return ProfileSet(profile ? profile->guid() : QString(), identifier, profile);
}

} // namespace qrx
