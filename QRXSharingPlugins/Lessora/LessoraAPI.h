#pragma once

#include "LessoraModels.h"

#include <QRXSharing/Cloud/QRXAccount.h>
#include <QRXSharing/Platform/QRXError.h>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <utility>

namespace qrx {

// The output's client of the entitlements service and of the platform instances. Every call first
// asks the account for a current access token and sends it as the bearer token; without one it
// completes with NSURLErrorDomain -1013 and sends nothing. Answers with a status outside 200 to
// 399 complete with NSURLErrorDomain -1 carrying "statusCode"; transport failures with the
// URL-loading error; bodies that do not decode with the decoding error. Only https addresses are
// used (the token travels with every request): any other fails with NSURLErrorDomain -1022. Each completion runs once,
// with a result or an error (both absent only where said), on the thread the account runs its
// authenticated block for failures found before sending, else on the main thread. Stateless; the
// calls may be made from any thread. No call retries or can be cancelled.
class LessoraAPI
{
public:
    using Error = std::optional<QRXError>;
    using LocationsCompletion = std::function<void(std::optional<QList<EntitlementsLocations>>, Error)>;
    using InstanceCompletion = std::function<void(std::optional<QList<LessoraInstance>>, Error)>;
    using MediaCompletion = std::function<void(std::optional<LessoraMedia>, Error)>;
    using BodyCompletion = std::function<void(std::optional<QByteArray>, Error)>;

    // The account's entitlements of the two platform products, in reply order. A reply without
    // an entitlement list completes with neither a list nor an error.
    static void getLessoraLocations(const QRXAccountPtr &account, const QUrl &entitlementsURL,
                                    LocationsCompletion completion);
    // The instance at the location: a list of exactly one.
    static void getInstanceInformation(const QRXAccountPtr &account, const QUrl &lessoraURL,
                                       InstanceCompletion completion);
    // Creates the media record of an uploaded file; the product information goes in the
    // "QrxProductInfo" header.
    static void createLessoraMedia(const QRXAccountPtr &account, const QUrl &lessoraURL,
                                   const QRXProductInfo &productInfo, const LessoraCreateMediaRequest &createMediaRequest,
                                   MediaCompletion completion);

    // The base with one path component appended: one "/" between them, the base's own path kept.
    static QUrl appendingPathComponent(const QUrl &base, const QString &component);

    // An error of the URL-loading domain without user information.
    static QRXError urlError(qint64 code);

private:
    static void withAccessToken(const QRXAccountPtr &account, std::function<void(std::optional<QString>)> body);
    static void performGetRequest(const QString &url, const QString &accessToken,
                                  const QList<std::pair<QString, QString>> &params, BodyCompletion completion);
    static void performPostRequest(const QUrl &url, const QString &accessToken, const QMap<QString, QString> &additionalHeaders,
                                   const QVariantMap &jsonBody, BodyCompletion completion);
};

} // namespace qrx
