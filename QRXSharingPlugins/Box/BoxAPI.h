#pragma once

#include "BoxAuthObject.h"
#include "BoxFolderInfo.h"
#include "BoxUserProfile.h"

#include <QRXSharing/Platform/QRXError.h>
#include <QRXSharing/Platform/QRXResult.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>


namespace qrx {

class HTTPUploadTask;

// The client of the service's web API: one operation per remote call. Stateless; every call gets
// the access token from its caller and sends it only in the "Authorization" header. Requests go
// through the process's shared network session; the operations may be called from any thread and
// return at once. Completions run on the main thread, except where an operation answers at once
// (noted below), which happens on the caller's thread before the operation returns.
//
// Addresses come from BoxConstants. Plain HTTP is used only towards a loopback address; TLS
// certificates are always verified. Nothing that carries a token, a code or the client secret is
// ever logged.
class BoxAPI
{
public:
    using JSON = std::optional<QVariantMap>;
    using AuthCompletion = std::function<void(BoxAuthObject)>;
    using RefreshCompletion = std::function<void(std::optional<BoxAuthObject>)>;
    using UserCompletion = std::function<void(BoxUserProfile)>;
    using FoldersCompletion = std::function<void(QList<BoxFolderInfoPtr>)>;
    using FolderCompletion = std::function<void(BoxFolderInfoPtr)>;
    // An upload's outcome: the shared link of the file; a failure, with its error, or with none
    // when the upload could not start or the replies named no file or no link; or a cancellation
    // when the upload was stopped (HTTPUploadTask::cancel) before its answer came.
    using UploadResult = QRXResult<QString, std::optional<QRXError>>;
    using UploadCompletion = std::function<void(UploadResult result)>;

    // The token set of the code (empty when the reply has none).
    static void getAuthToken(const QString &authCode, AuthCompletion completion);
    // A new token set from the refresh token; none at once when there is no refresh token.
    static void refreshAccessToken(const BoxAuthObject &authObject, RefreshCompletion completion);
    // The signed-in user; the completion runs only when the reply describes one, noUser otherwise.
    static void getCurrentUser(const QString &authToken, UserCompletion completion,
                               std::function<void()> noUser = {});
    // The folders directly in the folder (one page of at most 100 entries), in the reply's order.
    static void getFolderItems(const QString &folderID, const QString &authToken, FoldersCompletion completion);
    // The folder's parent, once; the root at once for the root.
    static void getFolderParent(const QString &folderID, const QString &authToken, FolderCompletion completion);
    // Creates "Velmarine" at the root; the new folder, or the root when the reply describes none.
    static void createVelmarineFolder(const QString &authToken, FolderCompletion completion);
    // Uploads the file (streamed from disk) into the folder and makes an open shared link to it.
    // Returns the running upload, or null when it could not start (the completion has then run).
    static std::shared_ptr<HTTPUploadTask> upload(const QUrl &file, const std::optional<QString> &filename,
                                                  const QString &folderID, const QString &authToken,
                                                 UploadCompletion completion);

    // Pieces of the upload, exposed for their own tests.
    // The name sent for a file: the given name, or the file's last path component; with the file's
    // extension appended when the name is no valid URL reference or has another extension.
    static QString uploadName(const QUrl &file, const std::optional<QString> &filename);
    // The type identifier of the file's extension; "public.png" when none is known.
    static QString utType(const QUrl &file);
    // The multipart body around the file's bytes: everything before them and everything after.
    static std::pair<QByteArray, QByteArray> requestBodyParts(const QString &boundary, const QString &filename,
                                                              const QString &filetype, const QString &folderID);
    // The form text of the token request; every value but "authorization_code" percent-encoded
    // except for letters, marks and digits.
    static QByteArray processBodyParams(const QVariantMap &params);
    // The error an upload reply stands for, or none.
    static std::optional<QRXError> handleErrorIfNeeded(const JSON &dict);
    static QRXError defaultError();

private:
    static void pulloutShareLink(const JSON &response, const QString &authToken,
                                 std::function<void(std::optional<QString>)> completion);
};

} // namespace qrx
