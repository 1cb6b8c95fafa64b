#include "YouTubeProfile.h"

#include "YouTubeServiceAPI.h"

#include <QRXSharing/Platform/QRXLocalization.h>

namespace qrx {

QRX_DEFINE_CLASS(YouTubeProfile)

namespace {

QString key(const char *name)
{
    return QLatin1String(name);
}

bool isInteger(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

constexpr GoogleAccountProfile::Account youTubeAccount{
    .keychainPrefix = YouTubeProfile::keychainPrefix,
    .scope = NEVER_TRANSLATE("https://www.googleapis.com/auth/youtube"),
    .removesItemBeforeStoring = false,
};

} // namespace

YouTubeProfile::YouTubeProfile()
    : GoogleAccountProfile(youTubeAccount)
{
}

YouTubeProfile::YouTubeProfile(const QVariantMap &dictionary)
    : GoogleAccountProfile(youTubeAccount, dictionary)
    , m_shownLegalText(boolValue(dictionary, NEVER_TRANSLATE("shownLegalText")).value_or(false))
    , m_uploadWithoutPrompting(boolValue(dictionary, NEVER_TRANSLATE("uploadWithoutPrompt")).value_or(false))
{
    const QVariant access = dictionary.value(key(NEVER_TRANSLATE("shareAccess")));
    if (isInteger(access))
        m_shareAccess = access.toLongLong();
}

std::shared_ptr<YouTubeProfile> YouTubeProfile::profileWithDictionary(const std::optional<QVariantMap> &dictionary)
{
    return std::make_shared<YouTubeProfile>(dictionary.value_or(QVariantMap()));
}

std::shared_ptr<YouTubeProfile> YouTubeProfile::defaultProfile()
{
    return std::make_shared<YouTubeProfile>();
}

QVariantMap YouTubeProfile::serializeToDictionary()
{
    QVariantMap dictionary{{key(NEVER_TRANSLATE("shownLegalText")), m_shownLegalText},
                           {key(NEVER_TRANSLATE("uploadWithoutPrompt")), m_uploadWithoutPrompting}};
    serializeAccount(dictionary);
    if (m_shareAccess)
        dictionary.insert(key(NEVER_TRANSLATE("shareAccess")), *m_shareAccess);
    return dictionary;
}

void YouTubeProfile::signOut()
{
    const std::optional<QString> email = userEmail();
    if (!email)
        return;
    GoogleAuthorization::removeFromKeychain(keychainName(*email));
    YouTubeServiceAPI::sharedManager().updateAuthorizer(nullptr);
    forgetAccount();
    m_shownLegalText = false;
}

} // namespace qrx
