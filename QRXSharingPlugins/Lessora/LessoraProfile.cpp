/*
 * Holds the settings of one Lessora destination, reads them from and writes them to a variant map,
 * and judges sign-in by asking the active cloud account each time. A refresh first empties the
 * location list, then fetches the account's entitlements, and on the main thread flattens them
 * into one list and picks the selected location. An unset list and an empty one are different
 * states throughout, and both survive saving and loading.
 */
#include "LessoraProfile.h"

#include "LessoraAPI.h"
#include "LessoraStrings.h"

#include <QRXSharing/Cloud/QRXCloudServices.h>
#include <QRXSharing/Platform/QRXLocalization.h>
#include <QRXSharing/Platform/QRXMainQueue.h>

#include <QJsonObject>
#include <QLoggingCategory>

namespace qrx {

QRX_DEFINE_CLASS(LessoraProfile)

Q_LOGGING_CATEGORY(lcLessoraProfile, "qrx.lessora.profile")

namespace {

const QString lessoraScope = QStringLiteral(NEVER_TRANSLATE("qrx.entitlements.read"));
const QString lessoraCastScope = QStringLiteral(NEVER_TRANSLATE("qrx.clipharbor.folder.write"));

// One calendar day later in local time, so the time of day survives a daylight-saving change.
std::optional<QDateTime> oneDayFromNow()
{
    const QDateTime date = QDateTime::currentDateTime().addDays(1);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

// Tests the stored type itself, because toMap() on an unsuitable value gives an empty map instead
// of an error.
bool isStringKeyedMap(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantMap;
}

std::optional<Location> locationFromVariant(const QVariant &value)
{
    QRXResult<Location> location = Location::fromJSON(QJsonObject::fromVariantMap(value.toMap()));
    if (!location)
        return std::nullopt;
    return std::move(location).value();
}

} // namespace

// Each key is read on its own, so one bad entry does not spoil the others. A missing key gives an
// invalid variant, which matches none of the tested types and leaves its field unset.
LessoraProfile::LessoraProfile(const QVariantMap &dictionary)
{
    const QVariant selected = dictionary.value(selectedLocationKey());
    if (isStringKeyedMap(selected))
        m_selectedLocation = locationFromVariant(selected);

    const QVariant list = dictionary.value(locationsKey());
    if (list.typeId() == QMetaType::QVariantList) {
        // A wrong type rejects the whole list, while a map that does not decode drops only itself.
        // Two maps and a string leave m_locations unset; three maps of which one fails to decode
        // give two locations. An empty list passes the test and gives a set but empty m_locations.
        const QVariantList elements = list.toList();
        bool allMaps = true;
        for (const QVariant &element : elements)
            allMaps = allMaps && isStringKeyedMap(element);
        if (allMaps) {
            m_locations = QList<Location>();
            for (const QVariant &element : elements) {
                if (std::optional<Location> location = locationFromVariant(element))
                    m_locations->append(*location);
            }
        }
    }

    const QVariant address = dictionary.value(emailAddressKey());
    if (address.typeId() == QMetaType::QString)
        m_emailAddress = address.toString();

    const QVariant date = dictionary.value(refreshDateKey());
    if (date.typeId() == QMetaType::QDateTime && date.toDateTime().isValid())
        m_refreshDate = date.toDateTime();
}

std::shared_ptr<LessoraProfile> LessoraProfile::profileWithDictionary(const std::optional<QVariantMap> &dictionary)
{
    if (!dictionary)
        return nullptr;
    return std::make_shared<LessoraProfile>(*dictionary);
}

std::shared_ptr<LessoraProfile> LessoraProfile::defaultProfile()
{
    return std::make_shared<LessoraProfile>();
}

// Writes only the fields that are set; a location that cannot be converted is left out. The guid
// and the quick-share flag are not part of the dictionary.
QVariantMap LessoraProfile::serializeToDictionary()
{
    QVariantMap dictionary;
    if (m_selectedLocation) {
        if (const QRXResult<QVariantMap> selected = asDictionary(*m_selectedLocation))
            dictionary.insert(selectedLocationKey(), selected.value());
    }
    if (m_emailAddress)
        dictionary.insert(emailAddressKey(), *m_emailAddress);
    if (m_refreshDate) {
        // The fallback date is computed anew on each call, so two calls without a stored date can
        // write different times.
        dictionary.insert(refreshDateKey(), *m_refreshDate);
    } else if (m_locations && !m_locations->isEmpty()) {
        if (const std::optional<QDateTime> date = oneDayFromNow())
            dictionary.insert(refreshDateKey(), *date);
    }
    // An empty list is written too, so that loading can tell it from an unset one.
    if (m_locations) {
        QVariantList list;
        for (const Location &location : *m_locations) {
            if (const QRXResult<QVariantMap> converted = asDictionary(location))
                list.append(converted.value());
        }
        dictionary.insert(locationsKey(), list);
    }
    return dictionary;
}

// Returns null in both cases, so the caller gets no flow object to hold on to.
QRXObjectPtr LessoraProfile::authFlowWithCompletionHandler(QRXAuthCompletion completion)
{
    if (!isCloudServiceAvailable()) {
        // Nothing would ever report the sign-in: say at once why there is none.
        if (completion)
            completion(std::nullopt, cloudServiceUnavailableError());
        return nullptr;
    }
    if (const QRXAccountPtr account = QRXCloudServices::activeAccount())
        account->signInWithWebBrowser();
    return nullptr;
}

bool LessoraProfile::isCloudServiceAvailable()
{
    return QRXCloudServices::backend() != nullptr;
}

QRXError LessoraProfile::cloudServiceUnavailableError()
{
    return QRXError::withDescription(QString(), -1, lessora::tr("Unable to share"),
                                     lessora::tr("The cloud-account service is not available on this system."));
}

// The profile is cleared before the account is looked at, so its data goes even when no account is
// signed in.
void LessoraProfile::signOut()
{
    updateUIForSignOut();
    const QRXAccountPtr account = QRXCloudServices::activeAccount();
    if (account && account->isAuthenticated()) {
        account->signOutOfWebBrowser();
        account->signOut();
    }
}

QString LessoraProfile::requiredScope() const
{
    return m_isQuickShare ? lessoraCastScope : lessoraScope;
}

bool LessoraProfile::isSignedIn() const
{
    const QRXAccountPtr account = QRXCloudServices::activeAccount();
    if (!account)
        return false;
    // An unset or empty address accepts whichever account is active. Once an address is recorded,
    // another authenticated account counts as not signed in, even if it holds the scope.
    if (m_emailAddress && !m_emailAddress->isEmpty() && account->emailAddress() != *m_emailAddress)
        return false;
    if (!account->isAuthenticated())
        return false;
    return account->scope().contains(requiredScope(), Qt::CaseSensitive);
}

bool LessoraProfile::hasLessoraScope() const
{
    const QRXAccountPtr account = QRXCloudServices::activeAccount();
    return account && account->isAuthenticated() && account->scope().contains(requiredScope(), Qt::CaseSensitive);
}

// With the list emptied and the date unset, serializeToDictionary() adds no fallback date either.
void LessoraProfile::updateUIForSignOut()
{
    if (m_locations)
        m_locations->clear();
    m_selectedLocation.reset();
    m_emailAddress.reset();
    m_refreshDate.reset();
}

// Selection and address are kept on purpose: applyLocations() needs the old selection to find the
// same location in the new list.
void LessoraProfile::markProfileForRefresh()
{
    if (m_locations)
        m_locations->clear();
    m_refreshDate = oneDayFromNow();
}

// An unset date is not due, nor is one exactly equal to now.
bool LessoraProfile::isRefreshDue(const QDateTime &now) const
{
    return m_refreshDate && *m_refreshDate < now;
}

// Positions here are those of the settings popup, not of m_locations, so both sides must go
// through this method.
QList<Location> LessoraProfile::namedLocations() const
{
    QList<Location> named;
    for (const Location &location : m_locations.value_or(QList<Location>())) {
        if (location.displayName)
            named.append(location);
    }
    return named;
}

void LessoraProfile::populateLocations(LocationsCompletion completion)
{
    // Must come before the request: the answer fills the list that this empties.
    markProfileForRefresh();
    // The answer is applied on the main thread, where everything else reads the profile.
    std::weak_ptr<LessoraProfile> weakSelf = weak_from_this();
    LessoraAPI::getLessoraLocations(
        QRXCloudServices::activeAccount(), QRXCloudServices::entitlementURL(),
        [weakSelf, completion = std::move(completion)](std::optional<QList<EntitlementsLocations>> entitlements,
                                                       std::optional<QRXError> error) {
            QRXMainQueue::async([weakSelf, completion, entitlements, error] {
                const std::shared_ptr<LessoraProfile> self = weakSelf.lock();
                // If the profile has gone, the completion gets no list and possibly no error
                // either, even though the fetch succeeded.
                if (!entitlements || !self) {
                    if (completion)
                        completion(std::nullopt, error);
                    return;
                }
                self->applyLocations(*entitlements);
                if (completion)
                    completion(self->m_locations, error);
            });
        });
}

// Example: entitlements give u1, u2 and an enterprise u3. With u2 selected before, u2 stays
// selected; with no earlier match u3 is chosen; without an enterprise entitlement it would be u1.
// An empty result clears the selection.
void LessoraProfile::applyLocations(const QList<EntitlementsLocations> &entitlements)
{
    qCInfo(lcLessoraProfile) << "Received" << entitlements.size() << "entitlements with locations";
    QList<Location> list;
    std::optional<Location> match;
    std::optional<Location> defaultLocation;
    const std::optional<QString> previousBaseUrl = m_selectedLocation ? m_selectedLocation->baseUrl : std::nullopt;
    for (const EntitlementsLocations &entitlement : entitlements) {
        // Taken by value, because the product of the entitlement is stamped on the copy before it
        // is stored.
        for (Location location : entitlement.locations.value_or(QList<Location>())) {
            // Locations without a base URL are dropped, so the dereference in the comparison below
            // is valid.
            if (!location.baseUrl)
                continue;
            location.product = entitlement.product;
            list.append(location);
            // Keeps the newly fetched entry, so a changed display name or product replaces the old
            // one.
            if (previousBaseUrl && *previousBaseUrl == *location.baseUrl)
                match = location;
            if (!defaultLocation && entitlement.product == EntitlementsProduct::LessoraEnterprise())
                defaultLocation = location;
        }
    }
    m_locations = list;
    if (match)
        m_selectedLocation = match;
    else if (defaultLocation)
        m_selectedLocation = defaultLocation;
    else if (!list.isEmpty())
        m_selectedLocation = list.first();
    else
        m_selectedLocation.reset();
}

} // namespace qrx
