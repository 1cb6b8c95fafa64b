#pragma once

#include "FTPDelegate.h"
#include "FTPServer.h"

#include <QRXSharing/Platform/QRXWorkerGroup.h>

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace qrx {

class FTPOperation;

// Keys of the progress dictionary (getUploadProgress).
inline constexpr char FTPProgressFileSizeKey[] = "fileSize";                   // quint64
inline constexpr char FTPProgressBytesProcessedKey[] = "bytesProcessed";       // quint64, the last write
inline constexpr char FTPProgressFileSizeProcessedKey[] = "fileSizeProcessed"; // quint64, written so far
inline constexpr char FTPProgressProgressKey[] = "progress";                   // float, processed / size

// Moves files to FTP servers: uploads a file, creates a folder, lists a folder and tests a login.
// Each operation runs on a worker thread of the manager, over one connection of its own, and ends
// with exactly one report to the delegate (FTPDelegate::requestDidFinish): on that worker; refusals
// before the start are reported at once on the calling thread, and the login test reports on the
// main thread. There is no time-out on transfers: an operation ends by completion, by an error, or
// by abort(); only the login test gives up on a server that does not answer within about 5 s.
//
// Credentials travel only as the transfer's user name and password, never inside a URL, and are
// never logged. Proxies are the ones Qt chooses for the server's URL (never one for a loopback
// address); libcurl's own reading of the environment does not apply.
class FTPManager
{
public:
    FTPManager();
    explicit FTPManager(std::weak_ptr<FTPDelegate> delegate);
    // Aborts what is still running and waits for its workers; nothing is reported after the
    // manager is gone. It may go on one of its own workers (inside the delegate's report).
    ~FTPManager();

    FTPManager(const FTPManager &) = delete;
    FTPManager &operator=(const FTPManager &) = delete;

    std::weak_ptr<FTPDelegate> delegate() const;
    void setDelegate(std::weak_ptr<FTPDelegate> delegate);

    // Uploads the local file to destinationURL (the full ftp:// URL of the remote file), streamed
    // from the disk. On the same connection the server's folder is made first (one level; its
    // outcome does not matter: changing into the folder decides). Report: [destinationURL]; a
    // failure carries the reason the transfer gave (none when the file is missing or unreadable).
    void uploadFile(const QUrl &fileURL, const FTPServerPtr &server, const QUrl &destinationURL);

    // Creates folderName inside the server's folder, one level (a missing parent makes it fail).
    // Report: []; a failure carries no reason, unless refused before the start.
    void createNewFolder(const QString &folderName, const FTPServerPtr &server);

    // The same on the calling thread, without a report: true when the folder exists afterwards.
    // Without a folder name the server's own folder is created. Blocks on the network; call it
    // from a worker, never from the main thread.
    bool createFolderSynchronouslyForServer(const FTPServerPtr &server, const std::optional<QString> &folderName);

    // Lists the server's folder. Report: the entries (FTPListingParser keys); a failure carries no
    // reason, unless refused before the start.
    void contentsOfServer(const FTPServerPtr &server);

    // Logs in with the user name and password (nothing is transferred). Report on the main
    // thread: []; a failure carries no reason, unless refused before the start (then on the
    // calling thread).
    void checkLogin(const FTPServerPtr &server);

    // While an upload is sending a file that is not empty: fileSize, bytesProcessed,
    // fileSizeProcessed and progress. May be called from any thread.
    std::optional<QVariantMap> getUploadProgress() const;

    // Ends the running operations, which report cancelled(). May be called from any thread;
    // nothing happens when no operation runs.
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

    // The error of a failed operation: domain "FTP", code -1, the message as its failure reason
    // (none for an empty message).
    static QRXError failure(const QString &message = {});

    // The size of the upload buffer: the file is read straight into libcurl's buffer of this size,
    // in pieces of at most this many bytes.
    static constexpr qsizetype bufferSize = 1024 * 1024;

private:
    struct Core;
    using Work = std::function<FTPOutcome(FTPOperation &)>;
    // Runs the work as a new operation on a worker; its outcome goes to the delegate there, or on
    // the main thread.
    void start(Work work, bool reportOnMainThread = false);

    std::shared_ptr<Core> m_core;
    // Declared last, so it goes first: the destructor's abort() has ended the operations, and the
    // group waits for their workers before the rest of the manager goes.
    QRXWorkerGroup m_workers;
};

} // namespace qrx
