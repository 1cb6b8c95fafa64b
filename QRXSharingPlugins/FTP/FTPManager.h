#pragma once

#include "FTPDelegate.h"
#include "FTPServer.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace qrx {

// Keys of the progress dictionary (getUploadProgress).
inline constexpr char FTPProgressFileSizeKey[] = "fileSize";                   // quint64
inline constexpr char FTPProgressBytesProcessedKey[] = "bytesProcessed";       // quint64, the last write
inline constexpr char FTPProgressFileSizeProcessedKey[] = "fileSizeProcessed"; // quint64, written so far
inline constexpr char FTPProgressProgressKey[] = "progress";                   // float, processed / size

// The message of an upload that was ended by abort().
inline constexpr char FMStreamFailureReasonAborted[] = "FMStreamFailureReasonAborted";

// Moves files to FTP servers: uploads a file, creates a folder, lists a folder and tests a login.
// Each transfer runs on a worker thread of its own and ends with exactly one report to the delegate
// (on that worker; refusals before the start are reported at once on the calling thread, and the
// login test reports on the main thread). There is no time-out on transfers: an operation ends by
// completion, by an error, or by abort().
//
// Credentials travel only as the transfer's user name and password, never inside a URL, and are
// never logged. Proxy settings from the environment never apply to loopback addresses.
class FTPManager
{
public:
    FTPManager();
    explicit FTPManager(std::weak_ptr<FTPDelegate> delegate);
    // Aborts what is still running; nothing is reported after the manager is gone.
    ~FTPManager();

    FTPManager(const FTPManager &) = delete;
    FTPManager &operator=(const FTPManager &) = delete;

    std::weak_ptr<FTPDelegate> delegate() const;
    void setDelegate(std::weak_ptr<FTPDelegate> delegate);

    // Uploads the local file to destinationURL (the full ftp:// URL of the remote file). The
    // server's folder is created first (its outcome does not matter), then the file is sent.
    // Report: YES with [destinationURL]; NO with [message], or [] when there is no message.
    void uploadFile(const QUrl &fileURL, const FTPServerPtr &server, const QUrl &destinationURL);

    // Creates folderName inside the server's folder, one level (a missing parent makes it fail).
    // Report: YES or NO with no data; refused before the start: NO with [message] or [].
    void createNewFolder(const QString &folderName, const FTPServerPtr &server);

    // The same on the calling thread, without a report: true when the folder exists afterwards.
    // Without a folder name the server's own folder is created. Blocks on the network; call it
    // from a worker, never from the main thread.
    bool createFolderSynchronouslyForServer(const FTPServerPtr &server, const std::optional<QString> &folderName);

    // Lists the server's folder. Report: YES with the entries (FTPListingParser keys), NO with no
    // data; refused before the start: NO with [message].
    void contentsOfServer(const FTPServerPtr &server);

    // Tests the user name and password over a connection of its own. Report on the main thread:
    // YES or NO with no data; refused before the start: NO with [message] on the calling thread.
    void checkLogin(const FTPServerPtr &server);

    // While an upload is sending a file that is not empty: fileSize, bytesProcessed,
    // fileSizeProcessed and progress. May be called from any thread.
    std::optional<QVariantMap> getUploadProgress() const;

    // Ends the running operations as aborted (an upload reports NO with
    // [FMStreamFailureReasonAborted]). May be called from any thread; nothing happens when no
    // operation runs.
    void abort();

    // std::nullopt when the server can be used, else the reason it cannot. Only missing values and
    // ports outside 1 to 65535 are refused; empty strings pass.
    static std::optional<QString> checkErrorWithFTPServer(const FTPServer *server);
    static std::optional<QString> checkErrorWithFTPServer(const FTPServerPtr &server)
    {
        return checkErrorWithFTPServer(server.get());
    }

    // The file's size; 0 when it cannot be read.
    static quint64 fileSizeOf(const QUrl &fileURL);

    // The entries of a LIST reply, in their order.
    static QVariantList createListingArrayFromDirectoryListingData(const QByteArray &data);

    static QString localized_ServerDenied();

    // The size of the transfer buffer: the file is read in pieces of at most this many bytes.
    static constexpr qsizetype bufferSize = 32768;

private:
    struct Core;
    std::shared_ptr<Core> m_core;
};

} // namespace qrx
