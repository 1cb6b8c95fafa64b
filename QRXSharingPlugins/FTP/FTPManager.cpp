#include "FTPManager.h"

#include "FTPListingParser.h"
#include "FTPManagerStringAdditions.h"
#include "FTPStrings.h"

#include <QRXSharing/HTTP/HTTPCurl.h>
#include <QRXSharing/Platform/QRXMainQueue.h>
#include <QRXSharing/Platform/QRXFileName.h>
#include <QRXSharing/Platform/QRXRegularFile.h>

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

namespace qrx {

namespace {

using ftp::tr;

// The login test waits at most this long for the connection and for each reply of the server
// (servers commonly delay a refusal by a few seconds).
constexpr std::chrono::seconds kLoginTimeout{5};

enum StreamType { StreamUpload = 0, StreamCreateFolder = 1, StreamListing = 2, StreamEnded = 3 };

enum FailureReason {
    FailureRead,      // the local file could not be read (or a listing broke off)
    FailureWrite,     // the data did not get through after it had started
    FailureGeneral,   // the server refused a step: the folder, the file, a command
    FailureAborted,
    FailureDenied,    // the server refused the login
    FailureConnect,   // no connection to the server came about
};

void log(const char *line)
{
    qInfo().noquote() << QLatin1String(line);
}

// CR, LF and NUL would end an FTP command line early and let the rest of the text run as a command
// of its own, so no value that ends up on the control connection may hold them.
bool breaksCommandLine(QByteArrayView bytes)
{
    return bytes.contains('\r') || bytes.contains('\n') || bytes.contains('\0');
}

bool breaksCommandLine(const QString &text)
{
    return breaksCommandLine(QByteArrayView(text.toUtf8()));
}

// Each path segment of an FTP URL, decoded (the form in which it reaches the server).
QList<QByteArray> decodedPathSegments(const QUrl &url)
{
    QList<QByteArray> segments;
    const QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
    for (const QByteArray &segment : path.split('/'))
        segments.append(QByteArray::fromPercentEncoding(segment));
    return segments;
}

bool pathBreaksCommandLine(const QUrl &url)
{
    const QList<QByteArray> segments = decodedPathSegments(url);
    return std::any_of(segments.begin(), segments.end(),
                       [](const QByteArray &segment) { return breaksCommandLine(QByteArrayView(segment)); });
}

// The URL as handed to the transfer: scheme, host, port and path only (never user information),
// with every path segment percent-encoded except for the unreserved characters. ";" in particular
// is encoded, since ";type=" at the end of an FTP path would change the transfer mode.
std::optional<QByteArray> transferURLText(const QUrl &url)
{
    if (!url.isValid() || url.scheme().compare(QLatin1String("ftp"), Qt::CaseInsensitive) != 0
        || url.host().isEmpty() || pathBreaksCommandLine(url))
        return std::nullopt;
    QByteArray text = "ftp://";
    const QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    text += host.contains(':') ? '[' + host + ']' : host;
    if (url.port() != -1)
        text += ':' + QByteArray::number(url.port());
    QList<QByteArray> segments = decodedPathSegments(url);
    for (QByteArray &segment : segments)
        segment = segment.toPercentEncoding();
    const QByteArray path = segments.join('/');
    text += path.startsWith('/') ? path : '/' + path;
    return text;
}

struct ServerValues
{
    QString destination;
    QByteArray username;
    QByteArray password;
    int port = 21;
};

ServerValues valuesOf(const FTPServer &server)
{
    return {server.destination().value_or(QString()), server.username().value_or(QString()).toUtf8(),
            server.password().value_or(QString()).toUtf8(), server.port()};
}

bool credentialsBreakCommandLine(const FTPServer &server)
{
    return breaksCommandLine(server.username().value_or(QString()))
        || breaksCommandLine(server.password().value_or(QString()));
}

// The server's folder as it will be named on the control connection.
bool destinationBreaksCommandLine(const FTPServer &server)
{
    return breaksCommandLine(server.destination().value_or(QString()));
}

// The folder as the server is asked to make it: the URL's decoded path without leading or trailing
// slashes, relative to the login folder; empty for the login folder itself.
QByteArray folderPathOf(const QUrl &folderURL)
{
    QByteArray folderPath = folderURL.path(QUrl::FullyDecoded).toUtf8();
    if (folderPath.startsWith('/'))
        folderPath.remove(0, 1);
    while (folderPath.endsWith('/'))
        folderPath.chop(1);
    return folderPath;
}

} // namespace

// One running operation: what abort() and getUploadProgress() reach from other threads, and the
// transfer state its worker uses.
class FTPOperation
{
public:
    std::atomic<int> streamType{StreamEnded};
    std::atomic<bool> sending{false}; // the upload's file is being sent
    std::atomic<quint64> fileSize{0};
    std::atomic<quint64> bytesProcessed{0};
    std::atomic<quint64> fileSizeProcessed{0};

    // From any thread: ends the running transfer, and the operation's later ones at their start.
    void abort() { m_stopSwitch.stop(); }
    bool aborted() const { return m_stopSwitch.isStopped(); }

    // Runs the transfer on the calling thread until it ends or the operation is aborted.
    HTTPCurlHandle::Outcome perform(HTTPCurlHandle &handle) { return m_stopSwitch.perform(handle); }

    // Transfer state, used by the worker only.
    QFile *fileReader = nullptr;
    bool readFailed = false;
    bool transferStarted = false;   // data has begun to flow
    bool loggedIn = false;          // the server accepted the login
    long replyCode = 0;             // of the server's last reply before its goodbye
    QByteArray directoryListingData;

private:
    HTTPCurlStopSwitch m_stopSwitch;
};

struct FTPManager::Core
{
    mutable std::mutex mutex;
    std::weak_ptr<FTPDelegate> delegate;
    std::vector<std::shared_ptr<FTPOperation>> running;

    std::shared_ptr<FTPOperation> begin()
    {
        auto operation = std::make_shared<FTPOperation>();
        std::lock_guard locker(mutex);
        running.push_back(operation);
        return operation;
    }

    void end(const std::shared_ptr<FTPOperation> &operation)
    {
        operation->streamType = StreamEnded;
        std::lock_guard locker(mutex);
        running.erase(std::remove(running.begin(), running.end(), operation), running.end());
    }

    void report(const FTPOutcome &outcome) const
    {
        std::shared_ptr<FTPDelegate> target;
        {
            std::lock_guard locker(mutex);
            target = delegate.lock();
        }
        if (target)
            target->requestDidFinish(outcome);
    }
};

namespace {

// Why a transfer failed; for a failed connection, the cause in plain words and libcurl's short
// reason (for the log).
struct Failure
{
    FailureReason reason;
    QString cause = {};
    const char *detail = nullptr;
};

// Logs the failure and gives the message that goes with it (empty for a read failure and an
// abort). A refused step carries the server's error reply code.
QString failureMessage(const Failure &failure, long responseCode)
{
    QString message;
    switch (failure.reason) {
    case FailureAborted:
        return {};
    case FailureRead:
        log("ftp stream failed: error while reading data");
        return {};
    case FailureDenied:
        log("ftp stream failed: general stream error (check credentials?)");
        return FTPManager::localized_ServerDenied();
    case FailureConnect:
        qInfo().noquote() << QStringLiteral("ftp stream failed: could not connect to the server (%1)")
                                 .arg(QLatin1String(failure.detail));
        return tr("Could not connect to the FTP server. %1").arg(failure.cause);
    case FailureWrite:
        log("ftp stream failed: error while writing data");
        message = tr("Error while writing data.");
        break;
    case FailureGeneral:
        log("ftp stream failed: general stream error (check credentials?)");
        message = QStringLiteral("Failed to write file. Server returned an error, which could be caused by invalid "
                                 "credentials or an invalid directory.  Make sure you aren't creating nested "
                                 "directories.");
        break;
    }
    if (responseCode >= 400)
        message += tr("\n\nFTP error code: %1").arg(responseCode);
    return message;
}

// What ended a transfer that did not come to a successful end.
Failure failureOf(const HTTPCurlHandle::Outcome &outcome, const FTPOperation &operation)
{
    if (outcome.stopped || operation.aborted())
        return {FailureAborted};
    if (operation.readFailed)
        return {FailureRead};
    const CURLcode code = CURLcode(outcome.code);
    const char *detail = curl_easy_strerror(code);
    switch (code) {
    case CURLE_LOGIN_DENIED:
        return {FailureDenied};
    case CURLE_COULDNT_RESOLVE_HOST:
        return {FailureConnect, tr("The server's name could not be found."), detail};
    case CURLE_COULDNT_RESOLVE_PROXY:
        return {FailureConnect, tr("The proxy's name could not be found."), detail};
    case CURLE_COULDNT_CONNECT:
        return {FailureConnect, tr("The server refused the connection or could not be reached."), detail};
    case CURLE_OPERATION_TIMEDOUT:
        if (!operation.loggedIn)
            return {FailureConnect, tr("The server did not answer in time."), detail};
        break;
    default:
        break;
    }
    if (operation.transferStarted)
        return {operation.streamType == StreamListing ? FailureRead : FailureWrite};
    return {FailureGeneral};
}

// The server's replies come here line by line. The last line of a reply is its code and a space.
size_t noteReply(char *data, size_t size, size_t count, void *context)
{
    FTPOperation &operation = *static_cast<FTPOperation *>(context);
    const QByteArrayView line(data, qsizetype(size * count));
    const bool lastLine = line.size() >= 4 && line[3] == ' '
        && std::all_of(line.begin(), line.begin() + 3, [](char c) { return c >= '0' && c <= '9'; });
    if (!lastLine)
        return size * count;
    const long code = line.first(3).toLong();
    if (code == 230)
        operation.loggedIn = true;
    // The goodbye after a refused step would hide the refusal's code.
    if (code != 221)
        operation.replyCode = code;
    return size * count;
}

// One transfer of the operation: a handle for the URL, logged in with the server's credentials,
// and the commands it sends after the login.
class Transfer
{
public:
    // The reason there is no handle goes to failure.
    Transfer(const QUrl &url, const ServerValues &server, FTPOperation &operation,
             HTTPCurlHandle::Failure *failure = nullptr,
             std::chrono::milliseconds connectTimeout = {})
    {
        const std::optional<QByteArray> urlText = transferURLText(url);
        if (!urlText)
            return;
        HTTPCurlHandle::Options options;
        options.url = url;
        options.urlText = *urlText;
        options.protocols = "ftp";
        options.connectTimeout = connectTimeout;
        std::unique_ptr<HTTPCurlHandle> handle = HTTPCurlHandle::create(options, failure);
        if (!handle)
            return;
        CURL *easy = handle->get();
        // Every wait of a transfer can be stopped. The connection is closed with the transfer's own
        // handle, so the wait for the server's goodbye still sees stop() (a kept connection would be
        // closed later by a handle of libcurl's own, which waits for as long as the server likes);
        // a name lookup that is still running is left to end by itself.
        curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);   // where libcurl knows it
        if (curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L) == CURLE_OK
            && curl_easy_setopt(easy, CURLOPT_USERNAME, server.username.constData()) == CURLE_OK
            && curl_easy_setopt(easy, CURLOPT_PASSWORD, server.password.constData()) == CURLE_OK
            && curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, noteReply) == CURLE_OK
            && curl_easy_setopt(easy, CURLOPT_HEADERDATA, &operation) == CURLE_OK)
            m_handle = std::move(handle);
    }

    ~Transfer()
    {
        m_handle.reset();   // before the commands it points to
        curl_slist_free_all(m_commands);
    }

    Transfer(const Transfer &) = delete;
    Transfer &operator=(const Transfer &) = delete;

    bool isReady() const { return m_handle != nullptr; }
    HTTPCurlHandle &handle() { return *m_handle; }
    CURL *easy() { return m_handle->get(); }

    // Makes the folder (one level) after the login, before the transfer changes into its folder;
    // "*": a folder that cannot be made (it may exist) does not end the transfer, changing into it
    // decides. Nothing for the login folder itself.
    bool makeFolder(const QByteArray &folderPath)
    {
        if (folderPath.isEmpty())
            return true;
        m_commands = curl_slist_append(nullptr, QByteArray("*MKD " + folderPath).constData());
        return m_commands && curl_easy_setopt(easy(), CURLOPT_QUOTE, m_commands) == CURLE_OK;
    }

private:
    std::unique_ptr<HTTPCurlHandle> m_handle;
    curl_slist *m_commands = nullptr;
};

// The outcome of an operation whose transfer has ended: the value after a successful end, else
// cancelled() or a failure (logged), with the reason when withReason is set.
FTPOutcome outcomeOf(const HTTPCurlHandle::Outcome &outcome, const FTPOperation &operation, QVariantList value,
                     bool withReason)
{
    if (!outcome.stopped && outcome.code == CURLE_OK)
        return value;
    const Failure failure = failureOf(outcome, operation);
    if (failure.reason == FailureAborted)
        return FTPOutcome::cancelledResult();
    const QString message = failureMessage(failure, failure.reason == FailureRead ? 0 : operation.replyCode);
    return FTPManager::failure(withReason ? message : QString());
}

// Creates the folder (one level) and checks that it exists afterwards: a folder that was already
// there counts as created; a missing parent, a refused login or a refused creation do not.
bool createFolder(FTPOperation &operation, const ServerValues &server, const std::optional<QString> &folderName)
{
    QUrl folderURL = FTPManagerStringAdditions::ftpURLForPort(server.destination, server.port);
    if (folderName) {
        folderURL.setPath(folderURL.path(QUrl::FullyDecoded) + *folderName + QLatin1Char('/'), QUrl::DecodedMode);
    } else if (!FTPManagerStringAdditions::fmdir(server.destination)) {
        return true; // the server's own folder: nothing to create
    }
    if (operation.aborted())
        return false;
    operation.streamType = StreamCreateFolder;
    operation.fileSize = 0;

    Transfer transfer(folderURL, server, operation);
    if (!transfer.isReady() || !transfer.makeFolder(folderPathOf(folderURL))
        || curl_easy_setopt(transfer.easy(), CURLOPT_NOBODY, 1L) != CURLE_OK)
        return false;
    const HTTPCurlHandle::Outcome outcome = operation.perform(transfer.handle());
    return outcomeOf(outcome, operation, {}, false).ok();
}

size_t readFromFile(char *destination, size_t size, size_t count, void *context)
{
    FTPOperation &operation = *static_cast<FTPOperation *>(context);
    operation.transferStarted = true;
    if (operation.aborted())
        return CURL_READFUNC_ABORT;
    // Straight into libcurl's buffer.
    const qint64 read = operation.fileReader->read(destination, qint64(size * count));
    if (read == 0)
        return 0; // end of the file
    if (read < 0) {
        operation.readFailed = true;
        return CURL_READFUNC_ABORT;
    }
    operation.fileSizeProcessed += quint64(read);
    operation.bytesProcessed = quint64(read);
    return size_t(read);
}

size_t appendToListing(char *data, size_t size, size_t count, void *context)
{
    FTPOperation &operation = *static_cast<FTPOperation *>(context);
    operation.transferStarted = true;
    operation.directoryListingData.append(data, qsizetype(size * count));
    return size * count;
}

// The file goes over one connection: log in, make the server's folder, change into it, send.
FTPOutcome upload(FTPOperation &operation, const ServerValues &server, const QUrl &fileURL, const QUrl &destinationURL)
{
    if (operation.aborted())
        return FTPOutcome::cancelledResult();

    operation.streamType = StreamUpload;
    operation.fileSize = FTPManager::fileSizeOf(fileURL);
    operation.fileSizeProcessed = 0;
    operation.bytesProcessed = 0;

    if (!destinationURL.isValid() || destinationURL.isEmpty())
        return FTPManager::failure(tr("The FTP destination could not be reached."));

    QFile file;
    if (QRXRegularFile::open(file, fileURL.toLocalFile(), QIODevice::Unbuffered))
        return FTPManager::failure(tr("There was an error reading the file."));
    operation.fileReader = &file;

    HTTPCurlHandle::Failure failure = HTTPCurlHandle::Failure::unprepared;
    Transfer transfer(destinationURL, server, operation, &failure);
    const QUrl folderURL = FTPManagerStringAdditions::ftpURLForPort(server.destination, server.port);
    const bool ready = transfer.isReady() && transfer.makeFolder(folderPathOf(folderURL))
        && curl_easy_setopt(transfer.easy(), CURLOPT_UPLOAD, 1L) == CURLE_OK
        && curl_easy_setopt(transfer.easy(), CURLOPT_UPLOAD_BUFFERSIZE, long(FTPManager::bufferSize)) == CURLE_OK
        && curl_easy_setopt(transfer.easy(), CURLOPT_READFUNCTION, readFromFile) == CURLE_OK
        && curl_easy_setopt(transfer.easy(), CURLOPT_READDATA, &operation) == CURLE_OK;
    if (!ready) {
        if (failure == HTTPCurlHandle::Failure::noSuitableProxy)
            return FTPManager::failure(
                failureMessage({FailureConnect, tr("No suitable proxy was found."), "no suitable proxy"}, 0));
        return FTPManager::failure(tr("There was an error creating the write stream."));
    }

    operation.sending = true;
    const HTTPCurlHandle::Outcome outcome = operation.perform(transfer.handle());
    operation.sending = false;
    operation.fileReader = nullptr;
    return outcomeOf(outcome, operation, {destinationURL}, true);
}

FTPOutcome listing(FTPOperation &operation, const ServerValues &server)
{
    operation.streamType = StreamListing;
    operation.fileSize = 0;
    operation.directoryListingData.clear();

    QUrl url = FTPManagerStringAdditions::ftpURLForPort(server.destination, server.port);
    if (!url.path().endsWith(QLatin1Char('/')))
        url.setPath(url.path() + QLatin1Char('/'));
    Transfer transfer(url, server, operation);
    if (!transfer.isReady() || curl_easy_setopt(transfer.easy(), CURLOPT_WRITEFUNCTION, appendToListing) != CURLE_OK
        || curl_easy_setopt(transfer.easy(), CURLOPT_WRITEDATA, &operation) != CURLE_OK)
        return FTPManager::failure();

    const HTTPCurlHandle::Outcome outcome = operation.perform(transfer.handle());
    FTPOutcome result = outcomeOf(outcome, operation, {}, false);
    if (result.ok())
        result = FTPManager::createListingArrayFromDirectoryListingData(operation.directoryListingData);
    operation.directoryListingData.clear();
    return result;
}

// Logs in to the server's root and out again, transferring nothing; a server that does not answer
// within kLoginTimeout has not accepted us.
FTPOutcome loginTest(FTPOperation &operation, const ServerValues &server)
{
    const QUrl url = FTPManagerStringAdditions::ftpURLForPort(FTPManagerStringAdditions::fmhost(server.destination),
                                                              server.port);
    Transfer transfer(url, server, operation, nullptr, kLoginTimeout);
    if (!transfer.isReady() || curl_easy_setopt(transfer.easy(), CURLOPT_NOBODY, 1L) != CURLE_OK
        || curl_easy_setopt(transfer.easy(), CURLOPT_SERVER_RESPONSE_TIMEOUT, long(kLoginTimeout.count())) != CURLE_OK)
        return FTPManager::failure();
    const HTTPCurlHandle::Outcome outcome = operation.perform(transfer.handle());
    return outcomeOf(outcome, operation, {}, false);
}

} // namespace

// --- FTPManager -------------------------------------------------------------------------------

FTPManager::FTPManager() : m_core(std::make_shared<Core>()) {}

FTPManager::FTPManager(std::weak_ptr<FTPDelegate> delegate) : FTPManager()
{
    m_core->delegate = std::move(delegate);
}

FTPManager::~FTPManager()
{
    {
        std::lock_guard locker(m_core->mutex);
        m_core->delegate.reset();
    }
    abort();
    // m_workers goes next: it waits for the workers, which end soon now.
}

std::weak_ptr<FTPDelegate> FTPManager::delegate() const
{
    std::lock_guard locker(m_core->mutex);
    return m_core->delegate;
}

void FTPManager::setDelegate(std::weak_ptr<FTPDelegate> delegate)
{
    std::lock_guard locker(m_core->mutex);
    m_core->delegate = std::move(delegate);
}

void FTPManager::start(Work work, bool reportOnMainThread)
{
    const std::shared_ptr<Core> core = m_core;
    const std::shared_ptr<FTPOperation> operation = core->begin();
    // The report may drop the last owner of this manager, on this worker: the lambda keeps what it
    // uses.
    m_workers.start(
        [core, operation, work = std::move(work), reportOnMainThread] {
            FTPOutcome outcome = work(*operation);
            core->end(operation);
            if (reportOnMainThread)
                QRXMainQueue::async([core, outcome = std::move(outcome)] { core->report(outcome); });
            else
                core->report(outcome);
        },
        [operation] { operation->abort(); });
}

void FTPManager::uploadFile(const QUrl &fileURL, const FTPServerPtr &server, const QUrl &destinationURL)
{
    if (const std::optional<QString> message = checkErrorWithFTPServer(server)) {
        m_core->report(failure(*message));
        return;
    }
    const QString file = fileURL.toLocalFile();
    const std::optional<QRXFileName::Status> status = QRXFileName::status(file);
    if (!fileURL.isLocalFile() || !status || status->isDirectory) {
        m_core->report(failure());
        return;
    }
    // A named pipe, a device or a socket would hold the transfer for ever: refused at once.
    if (const std::optional<QRXError> error = QRXRegularFile::check(file)) {
        m_core->report(failure(error->localizedDescription() + QLatin1Char(' ') + error->localizedFailureReason()));
        return;
    }
    if (credentialsBreakCommandLine(*server)) {
        m_core->report(failure(localized_ServerDenied()));
        return;
    }
    if (destinationBreaksCommandLine(*server) || pathBreaksCommandLine(destinationURL)) {
        m_core->report(failure(tr("The FTP destination could not be reached.")));
        return;
    }

    start([values = valuesOf(*server), fileURL, destinationURL](FTPOperation &operation) {
        return upload(operation, values, fileURL, destinationURL);
    });
}

void FTPManager::createNewFolder(const QString &folderName, const FTPServerPtr &server)
{
    if (const std::optional<QString> message = checkErrorWithFTPServer(server)) {
        m_core->report(failure(*message));
        return;
    }
    if (folderName.isEmpty() || breaksCommandLine(folderName)) {
        m_core->report(failure());
        return;
    }
    if (credentialsBreakCommandLine(*server)) {
        m_core->report(failure(localized_ServerDenied()));
        return;
    }
    if (destinationBreaksCommandLine(*server)) {
        m_core->report(failure(tr("The FTP destination could not be reached.")));
        return;
    }

    start([values = valuesOf(*server), folderName](FTPOperation &operation) -> FTPOutcome {
        if (createFolder(operation, values, folderName))
            return QVariantList{};
        return operation.aborted() ? FTPOutcome::cancelledResult() : FTPOutcome(failure());
    });
}

bool FTPManager::createFolderSynchronouslyForServer(const FTPServerPtr &server, const std::optional<QString> &folderName)
{
    if (checkErrorWithFTPServer(server) || credentialsBreakCommandLine(*server) || destinationBreaksCommandLine(*server)
        || (folderName && breaksCommandLine(*folderName)))
        return false;
    const std::shared_ptr<FTPOperation> operation = m_core->begin();
    const bool result = createFolder(*operation, valuesOf(*server), folderName);
    m_core->end(operation);
    return result;
}

void FTPManager::contentsOfServer(const FTPServerPtr &server)
{
    if (const std::optional<QString> message = checkErrorWithFTPServer(server)) {
        m_core->report(failure(*message));
        return;
    }
    if (credentialsBreakCommandLine(*server)) {
        m_core->report(failure(localized_ServerDenied()));
        return;
    }
    if (destinationBreaksCommandLine(*server)) {
        m_core->report(failure(tr("The FTP destination could not be reached.")));
        return;
    }

    start([values = valuesOf(*server)](FTPOperation &operation) { return listing(operation, values); });
}

void FTPManager::checkLogin(const FTPServerPtr &server)
{
    if (const std::optional<QString> message = checkErrorWithFTPServer(server)) {
        m_core->report(failure(*message));
        return;
    }
    if (credentialsBreakCommandLine(*server)) {
        m_core->report(failure(localized_ServerDenied()));
        return;
    }

    start([values = valuesOf(*server)](FTPOperation &operation) { return loginTest(operation, values); }, true);
}

std::optional<QVariantMap> FTPManager::getUploadProgress() const
{
    std::lock_guard locker(m_core->mutex);
    for (auto it = m_core->running.rbegin(); it != m_core->running.rend(); ++it) {
        const FTPOperation &operation = **it;
        const quint64 fileSize = operation.fileSize;
        if (!operation.sending || fileSize == 0)
            continue;
        const quint64 processed = operation.fileSizeProcessed;
        return QVariantMap{
            {QLatin1String(FTPProgressFileSizeKey), fileSize},
            {QLatin1String(FTPProgressBytesProcessedKey), quint64(operation.bytesProcessed)},
            {QLatin1String(FTPProgressFileSizeProcessedKey), processed},
            {QLatin1String(FTPProgressProgressKey), float(processed) / float(fileSize)},
        };
    }
    return std::nullopt;
}

void FTPManager::abort()
{
    std::vector<std::shared_ptr<FTPOperation>> running;
    {
        std::lock_guard locker(m_core->mutex);
        running = m_core->running;
    }
    for (const std::shared_ptr<FTPOperation> &operation : running)
        operation->abort();
}

std::optional<QString> FTPManager::checkErrorWithFTPServer(const FTPServer *server)
{
    if (!server)
        return tr("Error initializing Server");
    if (!server->destination())
        return tr("Please enter a valid destination. Go to Preferences > Sharing > FTP to configure.");
    if (!server->username())
        return tr("Please enter a username. Go to Preferences > Sharing > FTP to configure.");
    if (!server->password())
        return tr("Please enter a password. Go to Preferences > Sharing > FTP to configure.");
    if (server->port() <= 0 || server->port() > FTPServer::kHighestPort)
        return tr("Server port invalid. Go to Preferences > Sharing > FTP to configure.");
    return std::nullopt;
}

quint64 FTPManager::fileSizeOf(const QUrl &fileURL)
{
    const std::optional<QRXFileName::Status> status = QRXFileName::status(fileURL.toLocalFile());
    return status ? quint64(std::max<qint64>(0, status->size)) : 0;
}

QVariantList FTPManager::createListingArrayFromDirectoryListingData(const QByteArray &data)
{
    QVariantList entries;
    qsizetype offset = 0;
    while (offset < data.size()) {
        std::optional<QVariantMap> entry;
        const qsizetype taken = FTPListingParser::parseResourceListing(QByteArrayView(data).sliced(offset), &entry);
        if (taken <= 0)
            break;
        offset += taken;
        if (entry)
            entries.append(*entry);
    }
    return entries;
}

QString FTPManager::localized_ServerDenied()
{
    return tr("Access to the FTP server denied.  Please check your credentials.");
}

QRXError FTPManager::failure(const QString &message)
{
    QVariantMap userInfo;
    if (!message.isEmpty())
        userInfo.insert(QLatin1String(QRXLocalizedFailureReasonKey), message);
    return QRXError(QString::fromLatin1(ftp::kErrorDomain), -1, userInfo);
}

} // namespace qrx
