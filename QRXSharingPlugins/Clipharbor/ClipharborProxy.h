#pragma once

#include "QRXRest/QRXRESTDataPart.h"
#include "QRXRest/QRXRESTSignedServer.h"

#include <QList>
#include <QMutex>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <optional>

namespace qrx {

class ProgressObserver;

// Keys of the upload-info dictionary of a published capture.
inline constexpr char kClipharborOMatic_UploadInfo_MediaSetId[] = "mediaSetId";
inline constexpr char kClipharborOMatic_UploadInfo_FolderId[] = "folderId";
inline constexpr char kClipharborOMatic_UploadInfo_URL[] = "url";

// The client of the hosting service's API: a signed REST server with one operation per service
// method, plus the adaptive chunked upload of a media set's files. Every operation blocks the
// calling thread; a proxy is used by one thread at a time, except cancel(), which any thread may
// call.
//
// Error out-parameters receive the reply's error dictionary {"code", "msg"}, or none when the reply
// had no error; they may be null.
class ClipharborProxy : public QRXRESTSignedServer
{
public:
    using ErrorOut = std::optional<QVariantMap> *;
    using Options = std::optional<QVariantMap>;

    // The progress range of an upload, in percent.
    struct ProgressRange
    {
        double location = 0;
        double length = 100;
    };

    // Construction options: "RESTTimeOut", "RESTNumberOfAttempts", "MaxChunkSize", "ChunkSize" and
    // "chunkSize" (the starting chunk of an upload, at least 1,000).
    ClipharborProxy(const QString &key, const QString &secretKey, const Options &options);
    static std::unique_ptr<ClipharborProxy> serverWithURL(const QString &url, const QString &key,
                                                          const QString &secretKey, const Options &options);

    QString authCode() const;
    void setAuthCode(const QString &token);
    // Another endpoint drops the token.
    void setURL(const QString &url) override;

    void cancel() { m_canceled = true; }
    bool canceled() const { return m_canceled; }
    void setCanceled(bool canceled) { m_canceled = canceled; }

    qint32 chunkSize() const { return m_chunkSize; }
    qint32 maxChunkSize() const { return m_maxChunkSize; }

    // Whether the internet can be reached without establishing a connection first
    // (HTTPReachability: a machine whose network state cannot be read counts as reachable, the
    // transfer itself will tell).
    static bool isNetworkReachable();

    // Service calls.
    std::optional<QVariantMap> getUserInfoFromEmail(const QString &email, const Options &options, ErrorOut error);
    std::optional<QString> getDefaultMediaGroupForEmail(const QString &email, const Options &options, ErrorOut error);
    std::optional<QString> findMediaGroupByUser(const QString &userName, const QString &title, const Options &options,
                                                ErrorOut error);
    std::optional<QString> createMediaGroupWithTitle(const std::optional<QString> &title,
                                                     const std::optional<QString> &description, const Options &options,
                                                     ErrorOut error);
    std::optional<QVariantList> getMediaGroupInfoListAscendingByTitleForUser(const std::optional<QString> &userId,
                                                                             const Options &options, ErrorOut error);
    bool setAccessTo(const QString &accessLevel, const QString &mediaGroup, const Options &options, ErrorOut error);
    bool addMediaSet(const QString &mediaSetId, const QString &mediaGroup, const Options &options, ErrorOut error);
    std::optional<QString> setCustomizationFromTemplate(const QString &templateName, const QString &mediaGroup,
                                                        const Options &options);
    std::optional<QString> createMediaSetWithTitle(const std::optional<QString> &title,
                                                   const std::optional<QString> &description, const Options &options,
                                                   ErrorOut error);
    bool deleteMediaSet(const QString &mediaSetId, const Options &options, ErrorOut error);
    std::optional<QString> getURLStringForMediaSet(const QString &mediaSetId, const QString &mediaGroup,
                                                   const Options &options, ErrorOut error);
    std::optional<QString> getDefaultMediaInMediaSet(const QString &mediaSetId, const QString &mediaGroup,
                                                     const Options &options);
    std::optional<QString> getEmbedCodeStringForMedia(const QString &mediaId, const QString &mediaGroup,
                                                      const Options &options, ErrorOut error);
    std::optional<QString> getEmbedCodeStringForMediaSet(const QString &mediaSetId, const QString &mediaGroup,
                                                         const Options &options, ErrorOut error);
    bool setDefaultMediaOfMediaSet(const QString &mediaSetId, const QString &mediaId, QSizeF dimensions,
                                   const Options &options, ErrorOut error);
    qint32 setRdtData(const QByteArray &data, const QString &mediaSetId, const QString &location, const Options &options,
                      ErrorOut error);
    bool setIsCommentEnabled(bool enabled, const QString &mediaSetGuid, const Options &options, ErrorOut error);
    bool setIsCommentVisible(bool visible, const QString &mediaSetGuid, const Options &options, ErrorOut error);
    bool setIsCommentEmailNotificationEnabled(bool enabled, const QString &mediaSetGuid, const Options &options,
                                              ErrorOut error);
    std::optional<QString> beginUploadNamed(const QString &name, qint64 size, QSizeF dimensions,
                                            const QString &mediaSetId, const Options &options, ErrorOut error);
    // 0 when the chunk is stored; else a transport code or the service's. Without a reachable
    // network no request is made and the upload is marked as ended by the lost network.
    qint32 appendData(const QRXRESTDataPart &chunk, const QString &mediaId, qint64 offset, const Options &options,
                      ErrorOut error);
    qint64 getBytesReceivedForMedia(const QString &mediaId, const Options &options, ErrorOut error);

    // The chunked upload of a media set: creates the set (in the folder when given), uploads the
    // media and the supporting files, makes the media the set's default, and returns the set's
    // identifier. On failure or stop the set is deleted again and none is returned (with the error
    // dictionary, when there is one). Files are read from disk chunk by chunk.
    std::optional<QString> uploadFile(const QString &mediaPath, const QStringList &supportingFiles, const QString &title,
                                      QSizeF dimensions, const std::optional<QString> &mediaGroup,
                                      ProgressObserver *notify, const QVariant &progressId, ProgressRange range,
                                      const Options &options, ErrorOut error);
    std::optional<QString> uploadData(const QRXRESTDataPart &media, const QList<QRXRESTDataPart> &supportingData,
                                      const QString &title, QSizeF dimensions, const QString &name,
                                      const QStringList &supportingNames, const std::optional<QString> &mediaGroup,
                                      ProgressObserver *notify, const QVariant &progressId, ProgressRange range,
                                      const Options &options, ErrorOut error);
    std::optional<QString> uploadMedia(const QRXRESTDataPart &media, const QString &name, QSizeF dimensions,
                                       const QString &mediaSetId, ProgressRange range, ErrorOut error);
    // Reports a percentage to the observer; false stops the upload (always, once canceled).
    bool updateObserverProgress(double percent, qint64 bytesSent);

    // Whether the last upload was ended by a lost network (or another failure inside it).
    bool uploadAborted() const { return m_uploadAborted; }

    void setObserver(ProgressObserver *observer) { m_observer = observer; }
    void setRestOptions(const QVariantMap &options) { m_restOptions = options; }
    void setProgressId(const QVariant &progressId) { m_progressId = progressId; }

private:
    std::shared_ptr<QRXRESTResponse> get(const QString &method, const QVariantMap &parameters, const Options &options,
                                         ErrorOut error);
    double progressPercent(ProgressRange range, qint64 bytes) const;

    mutable QMutex m_authCodeMutex;
    QString m_authCode;
    QVariantMap m_options;
    qint32 m_chunkSize = 100000;
    qint32 m_maxChunkSize = 4000000;
    qint64 m_totalUpload = 0;
    qint64 m_uploadedSoFar = 0;
    ProgressObserver *m_observer = nullptr;
    QVariantMap m_restOptions;
    QVariant m_progressId;
    std::atomic<bool> m_canceled{false};
    bool m_uploadAborted = false;
};

} // namespace qrx
