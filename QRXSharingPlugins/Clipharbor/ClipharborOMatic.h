#pragma once

#include "ClipharborOMaticFileProperties.h"
#include "ClipharborProxy.h"

#include <QRXSharing/Platform/QRXError.h>

#include <QMutex>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <optional>

namespace qrx {

class ClipharborOMaticDelegateProtocol;
class ProgressObserver;

// Publishes one capture to the hosting service: on a background worker it makes an API client with
// the account's token, looks the user up, finds or creates the destination folder (hidden, with the
// host's customization), creates a media set, uploads the file in adaptive chunks, sets the default
// media and the comment options, and reports exactly one outcome to its delegate. After a share it
// answers link and embed-code requests; the settings view asks it for the account's folders.
class ClipharborOMatic : public std::enable_shared_from_this<ClipharborOMatic>
{
public:
    // What one run publishes.
    struct Job
    {
        ClipharborOMaticFileProperties mediaProperties;
        std::optional<QString> authCode;
        std::optional<QString> folderName;
        QStringList supportingFiles;
        std::optional<QString> xmlString;
        std::weak_ptr<ProgressObserver> responder;
        QVariant contextInfo;
        std::optional<QString> userEmail;
    };

    static std::shared_ptr<ClipharborOMatic> clipharborOMatic();

    // The API host: set explicitly, else computed once (framework information
    // "ClipharborAPIBaseURL", else the production host; the cloud environment "dev" or "stage"
    // selects the test hosts).
    static QString clipharborProxyUrl();
    static void setClipHarborProxyUrl(const std::optional<QString> &url);
    static std::unique_ptr<ClipharborProxy> clipharborProxyNoAuthSet();

    // Titles: letters with case, digits, space and "()-.,$!'_"; tested by UTF-16 code unit.
    static bool isAllowedCharacter(QChar unit);
    static bool validFilename(const QString &name);
    // The title (or "Untitled" for none) with every other unit replaced by "_".
    static QString validateAndCorrectFilename(const std::optional<QString> &title);

    // The framework's error for a code, with the table's title and reason.
    static QRXError errorForErrorCode(qint64 code);
    // The error a run reports when it has no token.
    static QRXError logInError();
    static std::optional<QRXError> errorFromClipharborErrorDictionary(const std::optional<QVariantMap> &dictionary);

    // Held weakly: the delegate usually owns this object.
    void setDelegate(std::weak_ptr<ClipharborOMaticDelegateProtocol> delegate);

    // Starts a run on the global thread pool and returns at once. A run whose object is gone
    // before it starts does nothing.
    void uploadMediaAsynchronously(const ClipharborOMaticFileProperties &properties, const std::optional<QString> &authCode,
                                   const std::optional<QString> &folderName, const QStringList &supportingFiles,
                                   const std::optional<QString> &xmlString, std::weak_ptr<ProgressObserver> observer,
                                   const QVariant &contextInfo, const std::optional<QString> &userEmail);
    // One run on the calling thread.
    void uploadData(const Job &job);
    // Any thread.
    void cancelUpload();
    bool cancelled() const { return m_cancelled; }
    void setCancelled(bool cancelled) { m_cancelled = cancelled; }

    // Blocking requests on the calling thread.
    std::optional<QString> getURLStringForMediaSet(const QString &mediaSetId, const QString &mediaGroup,
                                                   const QString &authCode, ClipharborProxy::ErrorOut error);
    std::optional<QString> getEmbedCodeStringForMediaSet(const QString &mediaSetId, const QString &mediaGroup,
                                                         const QString &authCode, ClipharborProxy::ErrorOut error);
    // The account's folders, sorted by title, or none.
    std::optional<QVariantList> getFolderListForProfile(const QString &authCode, const QString &userEmailAddress,
                                                        ClipharborProxy::ErrorOut error);
    std::optional<QString> getDefaultMediaGroupForProfile(const QString &authCode, const QString &userEmailAddress,
                                                          ClipharborProxy::ErrorOut error);

    // A new API client: the "ClipharborAPI" user default as endpoint when set, else the API host
    // followed by "/v2/rest.ashx"; the client's keys; the token when given.
    std::shared_ptr<ClipharborProxy> clipharborProxyWithAuthCode(const std::optional<QString> &authCode) const;
    // {"timeOut": seconds} plus the current client's token as "bearerToken".
    QVariantMap restOptionsDictionaryWithTimeOut(int seconds) const;

    std::shared_ptr<ClipharborProxy> proxy() const;
    void setProxy(std::shared_ptr<ClipharborProxy> proxy);

private:
    std::optional<QString> userNameFromEmail(const std::optional<QString> &email, std::optional<QRXError> &error);
    std::optional<QString> userIdFromEmail(const QString &email, std::optional<QRXError> &error);
    void failWithError(const std::optional<QRXError> &error);
    void failWithClipharborErrorDictionary(const std::optional<QVariantMap> &dictionary);
    void reportCancelled();
    // When a cancel has come: removes the media set when there is one, reports the cancellation
    // and answers true.
    bool endIfCancelled(ClipharborProxy &client, const std::optional<QString> &mediaSetId);
    std::shared_ptr<ClipharborOMaticDelegateProtocol> delegate() const;

    mutable QMutex m_mutex;
    std::weak_ptr<ClipharborOMaticDelegateProtocol> m_delegate;
    std::shared_ptr<ClipharborProxy> m_proxy;
    std::atomic<bool> m_cancelled{false};
};

} // namespace qrx
