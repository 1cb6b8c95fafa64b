/*
 * Uploads a capture file to Google Drive and turns it into a shareable link, and looks up, lists
 * and creates the Drive folders that uploads go into. An upload is a chain of requests in which
 * each reply starts the next: open a resumable session, send the bytes, grant read access, shorten
 * the link. Requests made through execute() share one authorizer and one ticket, so the authorizer
 * must be set before the first of them. Every step of the upload ends in finishUpload() when it
 * fails, as does the last one when it succeeds. Folder queries answer through their own completion
 * and leave the upload handlers alone.
 */
#include "GoogleDriveAPIUploader.h"

#include "GoogleDriveFolderBrowser.h"
#include "GoogleDriveProfile.h"
#include "GoogleDriveStrings.h"

#include <QRXSharing/Google/GoogleSettings.h>
#include <QRXSharing/Platform/QRXFileName.h>
#include <QRXSharing/Platform/QRXRegularFile.h>
#include <QRXSharing/Platform/QRXUserDefaults.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QMimeDatabase>
#include <QSet>

namespace qrx {

namespace {

QString field(const char *name)
{
    return QLatin1String(name);
}

// Builds the path of the file collection, or of one file when an id is given: "root" gives
// /drive/v3/files/root. The id is percent-encoded, so a slash inside it ("a/b" becomes "a%2Fb")
// cannot add a path segment.
QString filesPath(const QString &fileID = {})
{
    QString path = QStringLiteral(NEVER_TRANSLATE("/drive/v3/files"));
    if (!fileID.isNull())
        path += QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(fileID));
    return path;
}

// Returns none when no URL can be built; the callers here turn that into an empty QUrl and send
// the request anyway, so the problem comes back to them as a reply, not as a separate case.
std::optional<QUrl> driveURL(const QString &path, const QList<std::pair<QString, QString>> &query = {})
{
    return GoogleRESTClient::url(GoogleSettings::driveBaseURL(), path, query);
}

// The session address of a resumable upload must lie on the service's own host: the file and the
// access token go there.
bool isServiceAddress(const QUrl &url)
{
    return GoogleRESTClient::isSessionAddress(url, GoogleSettings::driveBaseURL());
}

} // namespace

// The uploader is built on the first call and lives until the process exits, which is why the
// reply handlers below can capture a plain `this`.
GoogleDriveAPIUploader &GoogleDriveAPIUploader::sharedUploader()
{
    static GoogleDriveAPIUploader uploader;
    return uploader;
}

// Sends one request with the current authorizer and makes its ticket the running one. An earlier
// query is not cancelled by this; it only stops being the one that cancelUpload() reaches.
void GoogleDriveAPIUploader::execute(GoogleRESTClient::Request request, Reply reply, GoogleRESTClient::ProgressHandler progress)
{
    // The ticket exists only once send() has returned, after the handler was built, so the handler
    // reads it through this shared holder.
    auto holder = std::make_shared<GoogleRESTTicketPtr>();
    *holder = GoogleRESTClient::send(std::move(request), m_authorizer,
                                     [this, holder, reply = std::move(reply)](QRXResult<GoogleRESTReply> result) {
                                         // An older query's late reply must not clear the ticket
                                         // of a newer one, hence the comparison. Clearing comes
                                         // before the reply is handed on, because the reply may
                                         // start the next request and set a new ticket.
                                         if (m_ticket == *holder)
                                             m_ticket.reset();
                                         reply(std::move(result));
                                     },
                                     std::move(progress));
    m_ticket = *holder;
}

// Asks Drive for the file behind the alias "root", so the completion gets the folder's real id and
// its display name.
void GoogleDriveAPIUploader::rootFolderWithCompletionHandler(FolderCompletion completion)
{
    GoogleRESTClient::Request request;
    request.url = driveURL(filesPath(QLatin1String(rootFolderID)), {{field("fields"), QStringLiteral("id,name")}}).value_or(QUrl());
    execute(std::move(request), [completion](QRXResult<GoogleRESTReply> result) {
        if (!result) {
            qInfo().noquote() << "rootFolderWithCompletionHandler: error =" << result.error().localizedDescription();
            completion(std::nullopt, QString(), result.error());
            return;
        }
        const QJsonObject &file = result.value().object;
        completion(file.value(field("id")).toString(), file.value(field("name")).toString(), std::nullopt);
    });
}

void GoogleDriveAPIUploader::doesFolderIDExist(const std::optional<QString> &folderID, FolderCompletion completion)
{
    if (!folderID || folderID->isEmpty()) {
        completion(QString(QLatin1String("")), QString(QLatin1String("")), std::nullopt);
        return;
    }
    GoogleRESTClient::Request request;
    request.url = driveURL(filesPath(*folderID), {{field("fields"), QStringLiteral("id,name,trashed")}}).value_or(QUrl());
    execute(std::move(request), [completion](QRXResult<GoogleRESTReply> result) {
        if (!result) {
            qInfo().noquote() << "doesFolderIDExist: error =" << result.error().localizedDescription();
            completion(std::nullopt, QString(QLatin1String("")), result.error());
            return;
        }
        const QJsonObject &file = result.value().object;
        const QString id = file.value(field("id")).toString();
        // "bad" comes without an error, so a caller can tell an unusable folder from a query that
        // failed, which gives no id and an error.
        if (id.isEmpty() || file.value(field("trashed")).toBool()) {
            completion(QLatin1String(badFolderID), QString(QLatin1String("")), std::nullopt);
            return;
        }
        completion(id, file.value(field("name")).toString(), std::nullopt);
    });
}

// Lists the folders of the expected name, takes the first match, and otherwise either creates the
// folder or reports 404, depending on the account's flag. The authorization passed in stays set on
// the uploader afterwards.
void GoogleDriveAPIUploader::findVelmarineFolderWithAuth(const GoogleAuthorizationPtr &authorization,
                                                         FolderCompletion completion)
{
    // The flag belongs to one account: user id 42 gives
    // "GoogleDrive.didCreateVelmarineFolderOnceFor:42". A second account on the same machine
    // therefore still gets its own folder.
    const QString flagKey = QLatin1String(didCreateFolderKeyFormat).arg(authorization ? authorization->userID() : QString());
    const bool didCreate = QRXUserDefaults::standardUserDefaults().boolForKey(flagKey);
    updateAuthorizer(authorization);

    const QString query = QStringLiteral(NEVER_TRANSLATE("mimeType='%1' and trashed = false and name='%2'"))
                              .arg(QLatin1String(folderMIMEType), QLatin1String(velmarineFolderName));
    // Every page of the listing, as one list.
    auto files = std::make_shared<QJsonArray>();
    listFiles(
        query, [this](GoogleRESTClient::Request request, Reply reply) { execute(std::move(request), std::move(reply)); },
        [files](const QJsonArray &page) {
            for (const QJsonValue &file : page)
                files->append(file);
        },
        [this, files, flagKey, didCreate, completion](std::optional<QRXError> error) {
            if (error) {
                qInfo().noquote() << "findVelmarineFolderWithAuth: error occurred:" << error->localizedDescription();
                completion(std::nullopt, QString(), error);
                return;
            }
            for (const QJsonValue &value : std::as_const(*files)) {
                const QJsonObject file = value.toObject();
                const QString name = file.value(field("name")).toString();
                // The case is ignored here, so a listed folder named "velmarine" is used as well,
                // and the completion gets the name as Drive spells it.
                if (name.compare(QLatin1String(velmarineFolderName), Qt::CaseInsensitive) == 0) {
                    completion(file.value(field("id")).toString(), name, std::nullopt);
                    return;
                }
            }
            // With the flag already set, a folder the user has since deleted is not made again;
            // the caller gets the 404 below and can choose another place.
            if (!didCreate) {
                QRXUserDefaults::standardUserDefaults().setObject(true, flagKey);
                createVelmarineFolder(completion);
                return;
            }
            completion(std::nullopt, QString(), QRXError(QLatin1String(googledrive::kErrorDomain), 404));
        });
}

// Runs the listing as a function that calls itself once per page, through the sender it is given;
// it touches no member, so it works with any sender.
void GoogleDriveAPIUploader::listFiles(const QString &query, Sender send, std::function<void(const QJsonArray &)> page,
                                       std::function<void(std::optional<QRXError>)> finished)
{
    // Each page asks for the next; the chain ends (and lets go of itself) with the last page. A
    // service that names a page it has already given would keep the listing going for ever: that
    // ends it with an error.
    auto nextPage = std::make_shared<std::function<void(QString)>>();
    auto askedFor = std::make_shared<QSet<QString>>();
    *nextPage = [query, send, page, finished, askedFor, weakNext = std::weak_ptr(nextPage)](const QString &pageToken) {
        QList<std::pair<QString, QString>> items{{field("q"), query},
                                                 {field("pageSize"), QStringLiteral("1000")},
                                                 {field("fields"), QStringLiteral("nextPageToken,files(id,name)")}};
        if (!pageToken.isEmpty())
            items.append({field("pageToken"), pageToken});
        GoogleRESTClient::Request request;
        request.url = driveURL(filesPath(), items).value_or(QUrl());
        // The function holds only a weak pointer to itself, since a strong one would be a cycle
        // that never frees it. The pending reply handler holds the strong one, which keeps the
        // chain alive between pages.
        send(std::move(request), [page, finished, askedFor, next = weakNext.lock()](QRXResult<GoogleRESTReply> result) {
            if (!result) {
                finished(result.error());
                return;
            }
            // The files are handed on before the token is looked at, so a page that ends the
            // listing with an error has still been delivered.
            page(result.value().object.value(field("files")).toArray());
            const QString token = result.value().object.value(field("nextPageToken")).toString();
            if (token.isEmpty() || !next) {
                finished(std::nullopt);
            } else if (askedFor->contains(token)) {
                qWarning("Google Drive listing: the service named a page it had already given; the listing stops");
                finished(QRXError::withDescription(QLatin1String(googledrive::kErrorDomain), 3,
                                                   googledrive::tr("The folder listing could not be read."),
                                                   googledrive::tr("Google Drive repeated a page of the listing.")));
            } else {
                askedFor->insert(token);
                (*next)(token);
            }
        });
    };
    (*nextPage)(QString());
}

// Creates the folder directly under the root without looking for an existing one. Drive allows
// several folders of the same name, so callers should search first, as
// findVelmarineFolderWithAuth() does.
void GoogleDriveAPIUploader::createVelmarineFolder(FolderCompletion completion)
{
    const QJsonObject metadata{{field("name"), QLatin1String(velmarineFolderName)},
                               {field("mimeType"), QLatin1String(folderMIMEType)},
                               {field("parents"), QJsonArray{QLatin1String(rootFolderID)}}};
    GoogleRESTClient::Request request = GoogleRESTClient::jsonRequest(
        HTTPMethod::POST, driveURL(filesPath(), {{field("fields"), QStringLiteral("id,name")}}).value_or(QUrl()), metadata);
    execute(std::move(request), [completion](QRXResult<GoogleRESTReply> result) {
        if (!result) {
            qInfo().noquote() << "createVelmarineFolder: Failed:" << result.error().localizedDescription() << "\n";
            completion(std::nullopt, QString(), result.error());
            return;
        }
        const QJsonObject &file = result.value().object;
        completion(file.value(field("id")).toString(), file.value(field("name")).toString(), std::nullopt);
    });
}

// Works from the name alone and never opens the file: "shot.png" gives image/png, "shot" gives the
// default. Qt's own catch-all type counts as unknown, so the caller's default wins over it.
QString GoogleDriveAPIUploader::MIMETypeFileName(const QString &fileName, const QString &defaultMIMEType)
{
    const QString suffix = QFileInfo(fileName).suffix();
    if (suffix.isEmpty())
        return defaultMIMEType;
    const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(fileName);
    if (types.isEmpty() || types.first().isDefault())
        return defaultMIMEType;
    return types.first().name();
}

// The handlers are stored before the work starts, because an unreadable file ends the upload,
// completion included, before this call returns.
void GoogleDriveAPIUploader::uploadForInfo(const GoogleDriveUploadInfoPtr &info, ProgressHandler progress,
                                           UploadCompletion completion)
{
    m_uploadProgressHandler = std::move(progress);
    m_completionHandler = std::move(completion);
    m_uploadInfo = info;
    uploadFileWithUploadInfo(info);
}

void GoogleDriveAPIUploader::cancelUpload()
{
    // The member is emptied before cancel() runs, so a reply caused by the cancelling finds no
    // ticket that it could mistake for its own.
    if (GoogleRESTTicketPtr ticket = std::exchange(m_ticket, nullptr))
        ticket->cancel();
}

// Both handlers are taken out before the completion runs. The completion can thus start another
// upload without its new handlers being wiped, and a second call finds nothing to run.
void GoogleDriveAPIUploader::finishUpload(std::optional<QString> link, std::optional<QRXError> error)
{
    m_uploadProgressHandler = nullptr;
    UploadCompletion completion = std::exchange(m_completionHandler, nullptr);
    if (completion)
        completion(std::move(link), std::move(error));
}

void GoogleDriveAPIUploader::uploadFileWithUploadInfo(const GoogleDriveUploadInfoPtr &info)
{
    const QString path = info->fileURL.toLocalFile();
    QFile file;
    // A true result from open() means failure here.
    if (path.isEmpty() || QRXRegularFile::open(file, path)) {   // a named pipe would block the open
        qInfo("No Upload File Found");
        finishUpload(std::nullopt, QRXError::withDescription(QLatin1String(googledrive::kErrorDomain), 2,
                                                             googledrive::tr("Unable to share to Google Drive"),
                                                             googledrive::tr("The capture file could not be read.")));
        return;
    }
    // The file was opened only to check and measure it; the bytes are read later from the path.
    // This size is announced to Drive and used again as the upload length, so the file must stay
    // unchanged until the upload ends.
    const qint64 size = file.size();
    file.close();
    updateAuthorizer(info->authToken);

    // The title comes from the user's side and the extension from the file: title "Capture" and a
    // path ending in ".png" give "Capture.png".
    const QString name = info->fileTitle + QLatin1Char('.') + QRXFileName::displayName(QFileInfo(path).suffix());
    const QString mimeType = MIMETypeFileName(name, QStringLiteral(NEVER_TRANSLATE("binary/octet-stream")));
    QJsonObject metadata{{field("name"), name}};
    // Without a parent in the metadata Drive puts the file in the user's root folder.
    if (info->folderID && !info->folderID->isEmpty())
        metadata.insert(field("parents"), QJsonArray{*info->folderID});

    // First half of a resumable upload: this request carries only the metadata, and the reply's
    // Location header names the session that takes the bytes. The fields asked for here are read
    // from the reply to the second half.
    GoogleRESTClient::Request start = GoogleRESTClient::jsonRequest(
        HTTPMethod::POST,
        GoogleRESTClient::url(GoogleSettings::driveBaseURL(), QStringLiteral(NEVER_TRANSLATE("/upload/drive/v3/files")),
                              {{field("uploadType"), QStringLiteral("resumable")}, {field("fields"), QStringLiteral("id,webViewLink")}})
            .value_or(QUrl()),
        metadata);
    start.headers.insert(QStringLiteral(NEVER_TRANSLATE("X-Upload-Content-Type")), mimeType);
    start.headers.insert(QStringLiteral(NEVER_TRANSLATE("X-Upload-Content-Length")), QString::number(size));

    auto failed = [this](const QRXError &error) {
        qInfo("Failed to insert file\n");
        finishUpload(std::nullopt, error);
    };
    execute(std::move(start), [this, path, size, mimeType, failed](QRXResult<GoogleRESTReply> session) {
        if (!session) {
            failed(session.error());
            return;
        }
        const QUrl location(session.value().headers.value(QStringLiteral("Location")));
        // Checked before the second request is built, so nothing is sent to an address that does
        // not pass.
        if (!isServiceAddress(location)) {
            failed(GoogleRESTClient::badRequestError());
            return;
        }
        GoogleRESTClient::Request body;
        body.method = HTTPMethod::PUT;
        body.url = location;
        body.headers.insert(QStringLiteral(NEVER_TRANSLATE("Content-Type")), mimeType);
        body.body = RequestBody::fromFile(path);
        body.upload = true;
        body.uploadLength = size;
        execute(std::move(body),
                [this, failed](QRXResult<GoogleRESTReply> created) {
                    if (!created) {
                        failed(created.error());
                        return;
                    }
                    setPermissionForFile(created.value().object.value(field("id")).toString(),
                                         created.value().object.value(field("webViewLink")).toString());
                },
                [this](qint64 sent, qint64 total) { progressIndicator(sent, total); });
    });
}

// Turns byte counts into a fraction: 512 of 2048 gives 0.25. An unknown or zero total is ignored,
// which also avoids a division by zero.
void GoogleDriveAPIUploader::progressIndicator(qint64 sent, qint64 expected)
{
    if (!m_uploadProgressHandler || expected <= 0)
        return;
    const float fraction = float(sent) / float(expected);
    m_uploadProgressHandler(fraction, sent, expected);
    // After the full fraction the handler is dropped, so the end is not reported twice. This marks
    // the bytes as sent, not the share as done: permission and shortening still follow.
    if (fraction == 1.0f)
        m_uploadProgressHandler = nullptr;
}

// Lets anyone who has the link read the file, while allowFileDiscovery keeps it out of searches.
// If this fails the share ends with the error and no link, although the file is already on Drive.
void GoogleDriveAPIUploader::setPermissionForFile(const QString &fileID, const QString &webViewLink)
{
    const QJsonObject permission{{field("type"), QStringLiteral("anyone")},
                                 {field("role"), QStringLiteral("reader")},
                                 {field("allowFileDiscovery"), false}};
    GoogleRESTClient::Request request = GoogleRESTClient::jsonRequest(
        HTTPMethod::POST, driveURL(filesPath(fileID) + QStringLiteral("/permissions")).value_or(QUrl()), permission);
    execute(std::move(request), [this, webViewLink](QRXResult<GoogleRESTReply> result) {
        if (!result) {
            finishUpload(std::nullopt, result.error());
            return;
        }
        GoogleRESTClient::Request shorten = GoogleRESTClient::jsonRequest(
            HTTPMethod::POST,
            GoogleRESTClient::url(GoogleSettings::urlShortenerBaseURL(), QStringLiteral(NEVER_TRANSLATE("/urlshortener/v1/url")))
                .value_or(QUrl()),
            QJsonObject{{field("longUrl"), webViewLink}});
        execute(std::move(shorten), [this, webViewLink](QRXResult<GoogleRESTReply> shortened) {
            // An error and a reply without an id are treated alike, as an empty short link, so
            // this last step cannot make the share fail.
            const QString shortLink = shortened ? shortened.value().object.value(field("id")).toString() : QString();
            // A failed shortening leaves the long link.
            finishUpload(shortLink.isEmpty() ? webViewLink : shortLink, std::nullopt);
        });
    });
}

std::optional<GoogleDriveFolder> GoogleDriveAPIUploader::showFolderBrowserWithProfile(
    const std::shared_ptr<GoogleDriveProfile> &profile, QWidget *parent)
{
    if (!profile || !profile->authToken())
        return std::nullopt;
    // The browser is handed only a parent widget and no account, so the profile's authorization
    // has to be in place before it is built. It remains set after the browser closes.
    updateAuthorizer(profile->authToken());
    GoogleDriveFolderBrowser browser(parent);
    // The value 1 is QDialog::Accepted; closing or cancelling the browser gives no folder.
    if (browser.exec() != 1)
        return std::nullopt;
    return browser.chosenFolder();
}

} // namespace qrx
