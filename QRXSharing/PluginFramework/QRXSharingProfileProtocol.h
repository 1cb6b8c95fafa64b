#pragma once

#include "../QRXSharingExport.h"
#include "../Platform/QRXError.h"
#include "../Platform/QRXObject.h"
#include "QRXSharingTypes.h"

#include <QImage>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace qrx {

// One configured destination of an output.
//
// Besides these operations, a profile class provides
//     explicit T(const QVariantMap &dictionary);                          // initWithDictionary
//     static std::shared_ptr<T> profileWithDictionary(const std::optional<QVariantMap> &dictionary);
//     static std::shared_ptr<T> defaultProfile();
// and a plain constructor giving a usable empty profile; its QRXMetaClass exposes the class-level
// operations to the profile manager and the host.
class QRXSHARING_EXPORT QRXSharingProfileProtocol : public virtual QRXObject
{
public:
    // The settings as property-list values; stored under "profileDict" of the profile's file. A profile
    // may complete its own settings here (fill in defaults), so it is not const.
    virtual QVariantMap serializeToDictionary() = 0;
    virtual QString guid() const = 0;
    virtual void setGuid(const QString &guid) = 0;
    // Whether the settings are complete enough to share.
    virtual bool isValid() const = 0;

    // A per-destination icon; a null image when the output has none.
    virtual QImage profileIcon() const { return {}; }
    virtual bool isQuickShare() const { return false; }
    virtual void setIsQuickShare(bool) {}
};

// Profiles that keep credentials forget them here; the profile manager calls it on removal.
class QRXSHARING_EXPORT QRXSharingProfileSignOutProtocol : public virtual QRXObject
{
public:
    virtual void signOut() = 0;
};

// Profiles with a sign-in flow. It starts the sign-in and returns at once, with an object standing
// for the running sign-in (the host keeps it until the sign-in ends) or null. The completion may be
// empty.
class QRXSHARING_EXPORT QRXSharingProfileAuthFlowProtocol : public virtual QRXObject
{
public:
    virtual QRXObjectPtr authFlowWithCompletionHandler(QRXAuthCompletion completion) = 0;
};

// Profiles that keep a password in the keychain: a host that stores such a profile from a command
// line asks the user for the password (never taking it from the command line) and hands it here.
class QRXSHARING_EXPORT QRXSharingProfilePasswordProtocol : public virtual QRXObject
{
public:
    // Keeps the password in the keychain for this profile (once the profile has its guid); the
    // error when the keychain could not keep it (locked, or no keychain service running).
    virtual std::optional<QRXError> storePasswordInKeychain(const QString &password) = 0;
};

// A second dictionary form of a profile; nothing in the framework calls it.
class QRXSHARING_EXPORT QRXSharingCrossAppSerializationProtocol : public virtual QRXObject
{
public:
    virtual QVariantMap dictionaryRepresentation() const = 0;
};

} // namespace qrx
