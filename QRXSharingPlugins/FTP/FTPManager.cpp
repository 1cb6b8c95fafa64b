#include "FTPManager.h"

#include "FTPListingParser.h"
#include "FTPManagerStringAdditions.h"

#include <QRXSharing/HTTP/HTTPCurl.h>
#include <QRXSharing/Platform/QRXLocalization.h>
#include <QRXSharing/Platform/QRXMainQueue.h>
#include <QRXSharing/Platform/QRXRegularFile.h>

#include <QDeadlineTimer>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <curl/curl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace qrx {

namespace {

constexpr QRXStringTable tr{"Plugin-FTP"};

// The login test waits at most this long for the connection and for each reply of the server
// (servers commonly delay a refusal by a few seconds).
constexpr int kLoginReplyTimeoutMs = 5000;
// Each line the login test sends must fit a buffer of this size, terminator included.
constexpr size_t kLoginLineBufferSize = 256;

enum StreamType { StreamUpload = 0, StreamCreateFolder = 1, StreamListing = 2, StreamEnded = 3 };

enum FailureReason { FailureNone = 0, FailureRead = 1, FailureWrite = 2, FailureGeneral = 3, FailureAborted = 4 };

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

// Proxies from the environment stay in force, except for loopback addresses.
QByteArray noProxyList()
{
    QByteArray list = qgetenv("no_proxy");
    if (list.isEmpty())
        list = qgetenv("NO_PROXY");
    if (list.trimmed() == "*")
        return list.trimmed();
    const QByteArray loopback = "localhost,127.0.0.0/8,::1";
    return list.isEmpty() ? loopback : list + ',' + loopback;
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

QVariantList messageList(const QString &message)
{
    return message.isEmpty() ? QVariantList{} : QVariantList{message};
}

} // namespace

// One running operation: what abort() and getUploadProgress() reach from other threads, and the
// transfer state its worker uses.
class FTPOperation
{
public:
    std::atomic<bool> aborted{false};
    std::atomic<int> streamType{StreamEnded};
    std::atomic<bool> sending{false}; // the upload's write stream exists
    std::atomic<quint64> fileSize{0};
    std::atomic<quint64> bytesProcessed{0};
    std::atomic<quint64> fileSizeProcessed{0};

    void abort()
    {
        std::lock_guard locker(m_multiMutex);
        aborted = true;
        if (m_multi)
            curl_multi_wakeup(m_multi);
    }

    struct Outcome
    {
        bool finished = false; // the transfer came to its own end (with code as its result)
        CURLcode code = CURLE_OK;
        long responseCode = 0; // the server's last reply code
    };

    // Runs the transfer until it ends or the operation is aborted.
    Outcome perform(CURL *easy)
    {
        Outcome outcome;
        CURLM *multi = curl_multi_init();
        if (!multi || curl_multi_add_handle(multi, easy) != CURLM_OK) {
            if (multi)
                curl_multi_cleanup(multi);
            outcome.finished = true;
            outcome.code = CURLE_FAILED_INIT;
            return outcome;
        }
        {
            std::lock_guard locker(m_multiMutex);
            m_multi = multi;
        }
        while (!aborted) {
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                outcome.finished = true;
                outcome.code = CURLE_FAILED_INIT;
                break;
            }
            int queued = 0;
            while (CURLMsg *message = curl_multi_info_read(multi, &queued)) {
                if (message->msg == CURLMSG_DONE) {
                    outcome.finished = true;
                    outcome.code = message->data.result;
                }
            }
            if (outcome.finished || running == 0)
                break;
            // Woken early by abort(); the time-out only bounds how long curl's own timers wait.
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
        {
            std::lock_guard locker(m_multiMutex);
            m_multi = nullptr;
        }
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &outcome.responseCode);
        curl_multi_remove_handle(multi, easy);
        curl_multi_cleanup(multi);
        return outcome;
    }

    // Upload state, used by the worker only.
    char buffer[FTPManager::bufferSize];
    quint64 bufferOffset = 0;
    quint64 bufferLimit = 0;
    QFile *fileReader = nullptr;
    bool readFailed = false;
    bool transferStarted = false;

    // Listing state, used by the worker only.
    QByteArray directoryListingData;

private:
    std::mutex m_multiMutex;
    CURLM *m_multi = nullptr;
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

    void report(bool result, const std::optional<QVariantList> &data) const
    {
        std::shared_ptr<FTPDelegate> target;
        {
            std::lock_guard locker(mutex);
            target = delegate.lock();
        }
        if (target)
            target->requestDidFinishWithResult(result, data);
    }
};

namespace {

// Logs the failure and gives the message that goes with it (empty for a read failure). A failure
// with an FTP error reply carries the reply's code.
QString failureMessage(FailureReason reason, long responseCode)
{
    QString message;
    switch (reason) {
    case FailureNone:
        return {};
    case FailureRead:
        log("ftp stream failed: error while reading data");
        break;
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
    case FailureAborted:
        return QLatin1String(FMStreamFailureReasonAborted);
    }
    if (responseCode >= 400)
        message += tr("\n\nFTP error code: %1").arg(responseCode);
    return message;
}

// A transfer handle for the URL with the server's credentials; the second part says why there is
// none: false when no handle could be made, true when the credentials were refused.
std::pair<CURL *, bool> newTransfer(const QByteArray &urlText, const ServerValues &server)
{
    ensureCurlInitialised();
    CURL *easy = curl_easy_init();
    if (!easy)
        return {nullptr, false};
    if (curl_easy_setopt(easy, CURLOPT_URL, urlText.constData()) != CURLE_OK
        || curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "ftp") != CURLE_OK
        || curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) != CURLE_OK
        || curl_easy_setopt(easy, CURLOPT_NOPROXY, noProxyList().constData()) != CURLE_OK) {
        curl_easy_cleanup(easy);
        return {nullptr, false};
    }
    if (curl_easy_setopt(easy, CURLOPT_USERNAME, server.username.constData()) != CURLE_OK
        || curl_easy_setopt(easy, CURLOPT_PASSWORD, server.password.constData()) != CURLE_OK) {
        curl_easy_cleanup(easy);
        return {nullptr, true};
    }
    return {easy, false};
}

// Creates the folder (one level) with the operation's handle and checks that it exists afterwards:
// a folder that was already there counts as created; a missing parent, a refused login or a
// refused creation do not.
bool createFolder(FTPOperation &operation, const ServerValues &server, const std::optional<QString> &folderName)
{
    QUrl folderURL = FTPManagerStringAdditions::ftpURLForPort(server.destination, server.port);
    if (folderName) {
        folderURL.setPath(folderURL.path(QUrl::FullyDecoded) + *folderName + QLatin1Char('/'), QUrl::DecodedMode);
    } else if (!FTPManagerStringAdditions::fmdir(server.destination)) {
        return true; // the server's own folder: nothing to create
    }
    if (operation.aborted)
        return false;
    operation.streamType = StreamCreateFolder;
    operation.fileSize = 0;

    const std::optional<QByteArray> urlText = transferURLText(folderURL);
    if (!urlText)
        return false;
    QByteArray folderPath = folderURL.path(QUrl::FullyDecoded).toUtf8();
    if (folderPath.startsWith('/'))
        folderPath.remove(0, 1);
    while (folderPath.endsWith('/'))
        folderPath.chop(1);

    const auto [easy, refused] = newTransfer(*urlText, server);
    if (!easy)
        return false;
    curl_slist *commands = nullptr;
    if (!folderPath.isEmpty()) {
        // "*": go on when the folder cannot be made (it may exist); changing into it decides.
        commands = curl_slist_append(nullptr, QByteArray("*MKD " + folderPath).constData());
        curl_easy_setopt(easy, CURLOPT_QUOTE, commands);
    }
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);

    const FTPOperation::Outcome outcome = operation.perform(easy);
    curl_easy_cleanup(easy);
    curl_slist_free_all(commands);

    const bool success = outcome.finished && outcome.code == CURLE_OK;
    if (!success)
        failureMessage(operation.aborted ? FailureAborted : FailureGeneral, outcome.responseCode);
    return success;
}

size_t readFromFile(char *destination, size_t size, size_t count, void *context)
{
    FTPOperation &operation = *static_cast<FTPOperation *>(context);
    operation.transferStarted = true;
    if (operation.aborted)
        return CURL_READFUNC_ABORT;
    // The file is read only when everything read before has been handed on.
    if (operation.bufferOffset == operation.bufferLimit) {
        const qint64 read = operation.fileReader->read(operation.buffer, FTPManager::bufferSize);
        if (read == 0)
            return 0; // end of the file
        if (read < 0) {
            operation.readFailed = true;
            return CURL_READFUNC_ABORT;
        }
        operation.bufferOffset = 0;
        operation.bufferLimit = quint64(read);
    }
    const size_t written = std::min<size_t>(size * count, operation.bufferLimit - operation.bufferOffset);
    std::memcpy(destination, operation.buffer + operation.bufferOffset, written);
    operation.bufferOffset += written;
    operation.fileSizeProcessed += written;
    operation.bytesProcessed = written;
    return written;
}

size_t appendToListing(char *data, size_t size, size_t count, void *context)
{
    FTPOperation &operation = *static_cast<FTPOperation *>(context);
    operation.directoryListingData.append(data, qsizetype(size * count));
    return size * count;
}

// The upload's end report: the result and the data for the delegate.
std::pair<bool, QVariantList> upload(FTPOperation &operation, const ServerValues &server, const QUrl &fileURL,
                                     const QUrl &destinationURL)
{
    createFolder(operation, server, std::nullopt); // a folder that cannot be made shows in the transfer

    const auto failure = [](const QString &message) { return std::pair<bool, QVariantList>(false, messageList(message)); };
    if (operation.aborted)
        return failure(failureMessage(FailureAborted, 0));

    operation.streamType = StreamUpload;
    operation.fileSize = FTPManager::fileSizeOf(fileURL);
    operation.fileSizeProcessed = 0;
    operation.bytesProcessed = 0;

    if (!destinationURL.isValid() || destinationURL.isEmpty())
        return failure(tr("The FTP destination could not be reached."));

    QFile file;
    if (QRXRegularFile::open(file, fileURL.toLocalFile()))
        return failure(tr("There was an error reading the file."));
    operation.fileReader = &file;

    const std::optional<QByteArray> urlText = transferURLText(destinationURL);
    const auto [easy, refused] = urlText ? newTransfer(*urlText, server) : std::pair<CURL *, bool>(nullptr, false);
    if (!easy)
        return failure(refused ? FTPManager::localized_ServerDenied() : tr("There was an error creating the write stream."));

    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, readFromFile);
    curl_easy_setopt(easy, CURLOPT_READDATA, &operation);

    operation.bufferOffset = operation.bufferLimit = 0;
    operation.sending = true;
    const FTPOperation::Outcome outcome = operation.perform(easy);
    operation.sending = false;
    curl_easy_cleanup(easy);
    operation.fileReader = nullptr;

    if (outcome.finished && outcome.code == CURLE_OK)
        return {true, QVariantList{destinationURL}};
    // An abort makes the read callback stop curl, which then ends "by itself" with an error: any
    // failure after an abort is the abort.
    FailureReason reason = FailureGeneral;
    if (operation.aborted)
        reason = FailureAborted;
    else if (operation.readFailed)
        reason = FailureRead;
    else if (operation.transferStarted)
        reason = FailureWrite; // the server took the file name, then the data did not get through
    return failure(failureMessage(reason, reason == FailureRead ? 0 : outcome.responseCode));
}

std::optional<QVariantList> listing(FTPOperation &operation, const ServerValues &server)
{
    operation.streamType = StreamListing;
    operation.fileSize = 0;
    operation.directoryListingData.clear();

    QUrl url = FTPManagerStringAdditions::ftpURLForPort(server.destination, server.port);
    if (!url.path().endsWith(QLatin1Char('/')))
        url.setPath(url.path() + QLatin1Char('/'));
    const std::optional<QByteArray> urlText = transferURLText(url);
    const auto [easy, refused] = urlText ? newTransfer(*urlText, server) : std::pair<CURL *, bool>(nullptr, false);
    if (!easy)
        return std::nullopt;
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, appendToListing);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &operation);

    const FTPOperation::Outcome outcome = operation.perform(easy);
    curl_easy_cleanup(easy);
    if (outcome.finished && outcome.code == CURLE_OK) {
        QVariantList entries = FTPManager::createListingArrayFromDirectoryListingData(operation.directoryListingData);
        operation.directoryListingData.clear();
        return entries;
    }
    FailureReason reason = FailureGeneral;
    if (operation.aborted)
        reason = FailureAborted;
    else if (!operation.directoryListingData.isEmpty())
        reason = FailureRead;
    failureMessage(reason, outcome.responseCode);
    operation.directoryListingData.clear();
    return std::nullopt;
}

// --- The login test -------------------------------------------------------------------------

class LoginConnection
{
public:
    explicit LoginConnection(int fd) : m_fd(fd) {}
    ~LoginConnection() { ::close(m_fd); }
    LoginConnection(const LoginConnection &) = delete;
    LoginConnection &operator=(const LoginConnection &) = delete;

    bool connectTo(const sockaddr_in &address, const QDeadlineTimer &deadline)
    {
        const int flags = ::fcntl(m_fd, F_GETFL, 0);
        if (flags < 0 || ::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK) < 0)
            return false;
        if (::connect(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
            return true;
        if (errno != EINPROGRESS || !waitFor(POLLOUT, deadline))
            return false;
        int error = 0;
        socklen_t length = sizeof error;
        return ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }

    bool send(const char *data, size_t length, const QDeadlineTimer &deadline)
    {
        while (length > 0) {
            const ssize_t sent = ::send(m_fd, data, length, MSG_NOSIGNAL);
            if (sent > 0) {
                data += sent;
                length -= size_t(sent);
            } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                if (!waitFor(POLLOUT, deadline))
                    return false;
            } else {
                return false;
            }
        }
        return true;
    }

    // The next complete reply (all its lines), or nothing when none came before the deadline, the
    // connection closed or the read failed.
    std::optional<QByteArray> nextReply(const QDeadlineTimer &deadline)
    {
        constexpr qsizetype limit = 8192;
        for (;;) {
            if (const qsizetype end = replyEnd(m_pending); end > 0) {
                const QByteArray reply = m_pending.left(end);
                m_pending.remove(0, end);
                return reply;
            }
            if (m_pending.size() > limit || !waitFor(POLLIN, deadline))
                return std::nullopt;
            char chunk[512];
            const ssize_t received = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (received == 0)
                return std::nullopt;
            if (received < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                    continue;
                log("Error reading from socket!");
                return std::nullopt;
            }
            m_pending.append(chunk, received);
        }
    }

private:
    bool waitFor(short events, const QDeadlineTimer &deadline)
    {
        for (;;) {
            pollfd entry{m_fd, events, 0};
            const int ready = ::poll(&entry, 1, int(std::max<qint64>(0, deadline.remainingTime())));
            if (ready > 0)
                return true;
            if (ready == 0 || errno != EINTR)
                return false;
        }
    }

    // The length of the first complete reply in text, 0 when it is not complete yet. A reply ends
    // with a line of three digits followed by a space (or by the line end); "123-" opens a reply of
    // several lines.
    static qsizetype replyEnd(const QByteArray &text)
    {
        qsizetype start = 0;
        for (qsizetype lineFeed; (lineFeed = text.indexOf('\n', start)) >= 0; start = lineFeed + 1) {
            const QByteArrayView line = QByteArrayView(text).sliced(start, lineFeed - start);
            const bool digits = line.size() >= 3
                && std::all_of(line.begin(), line.begin() + 3, [](char c) { return c >= '0' && c <= '9'; });
            if (digits && (line.size() == 3 || line[3] == ' ' || line[3] == '\r'))
                return lineFeed + 1;
        }
        return 0;
    }

    int m_fd;
    QByteArray m_pending;
};

// The reply's code class: '1' to '5' (the first digit of its last line).
char replyClass(const QByteArray &reply)
{
    const qsizetype lastLine = reply.lastIndexOf('\n', reply.size() - 2) + 1;
    return reply.at(lastLine);
}

bool sendCommand(LoginConnection &connection, const char *format, const QByteArray *argument,
                 const QDeadlineTimer &deadline)
{
    char line[kLoginLineBufferSize];
    const int length = argument ? std::snprintf(line, sizeof line, format, argument->constData())
                                : std::snprintf(line, sizeof line, "%s", format);
    // A line that does not fit is not sent at all.
    if (length < 0 || size_t(length) >= sizeof line)
        return false;
    return connection.send(line, size_t(length), deadline);
}

// The reply that ends a step: preliminary replies ("1xx") are read past.
std::optional<QByteArray> finalReply(LoginConnection &connection)
{
    for (;;) {
        std::optional<QByteArray> reply = connection.nextReply(QDeadlineTimer(kLoginReplyTimeoutMs));
        if (!reply || replyClass(*reply) != '1')
            return reply;
    }
}

// Logs in and out, one command at a time: each command waits for the server's answer to the one
// before it, so a refusal cannot be overtaken by the answer to a later command. The server speaks
// first; one that stays silent has not accepted us.
bool loginExchange(const QByteArray &host, int port, const QByteArray &username, const QByteArray &password)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        log("could not open socket!");
        return false;
    }
    LoginConnection connection(fd);

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host.constData(), nullptr, &hints, &found) != 0 || !found) {
        log("host error!");
        return false;
    }
    sockaddr_in address{};
    std::memcpy(&address, found->ai_addr, sizeof address);
    ::freeaddrinfo(found);

    if (port <= 0 || port > 65535) {
        log("error connecting.");
        return false;
    }
    address.sin_port = htons(quint16(port));
    if (!connection.connectTo(address, QDeadlineTimer(kLoginReplyTimeoutMs))) {
        log("error connecting.");
        return false;
    }

    const std::optional<QByteArray> greeting = finalReply(connection);
    if (!greeting || replyClass(*greeting) != '2')
        return false;

    const QDeadlineTimer sendDeadline(kLoginReplyTimeoutMs);
    if (!sendCommand(connection, "USER %s\r\n", &username, sendDeadline))
        return false;
    std::optional<QByteArray> reply = finalReply(connection);
    if (reply && replyClass(*reply) == '3') {
        if (!sendCommand(connection, "PASS %s\r\n", &password, QDeadlineTimer(kLoginReplyTimeoutMs)))
            return false;
        reply = finalReply(connection);
    }
    const bool loggedIn = reply && replyClass(*reply) == '2';
    sendCommand(connection, "QUIT\r\n", nullptr, QDeadlineTimer(kLoginReplyTimeoutMs));
    return loggedIn;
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
    std::vector<std::shared_ptr<FTPOperation>> running;
    {
        std::lock_guard locker(m_core->mutex);
        m_core->delegate.reset();
        running = m_core->running;
    }
    for (const std::shared_ptr<FTPOperation> &operation : running)
        operation->abort();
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

void FTPManager::uploadFile(const QUrl &fileURL, const FTPServerPtr &server, const QUrl &destinationURL)
{
    if (const std::optional<QString> message = checkErrorWithFTPServer(server)) {
        m_core->report(false, QVariantList{*message});
        return;
    }
    const QFileInfo file(fileURL.toLocalFile());
    if (!fileURL.isLocalFile() || !file.exists() || file.isDir()) {
        m_core->report(false, QVariantList{});
        return;
    }
    // A named pipe, a device or a socket would hold the transfer for ever: refused at once.
    if (const std::optional<QRXError> error = QRXRegularFile::check(file.filePath())) {
        m_core->report(false, QVariantList{error->localizedDescription() + QLatin1Char(' ') + error->localizedFailureReason()});
        return;
    }
    if (credentialsBreakCommandLine(*server)) {
        m_core->report(false, QVariantList{localized_ServerDenied()});
        return;
    }
    if (destinationBreaksCommandLine(*server) || pathBreaksCommandLine(destinationURL)) {
        m_core->report(false, QVariantList{tr("The FTP destination could not be reached.")});
        return;
    }

    const std::shared_ptr<Core> core = m_core;
    const std::shared_ptr<FTPOperation> operation = core->begin();
    std::thread([core, operation, values = valuesOf(*server), fileURL, destinationURL] {
        const auto [result, data] = upload(*operation, values, fileURL, destinationURL);
        core->end(operation);
        core->report(result, data);
    }).detach();
}

void FTPManager::createNewFolder(const QString &folderName, const FTPServerPtr &server)
{
    if (const std::optional<QString> message = checkErrorWithFTPServer(server)) {
        m_core->report(false, QVariantList{*message});
        return;
    }
    if (folderName.isEmpty() || breaksCommandLine(folderName)) {
        m_core->report(false, QVariantList{});
        return;
    }
    if (credentialsBreakCommandLine(*server)) {
        m_core->report(false, QVariantList{localized_ServerDenied()});
        return;
    }
    if (destinationBreaksCommandLine(*server)) {
        m_core->report(false, QVariantList{tr("The FTP destination could not be reached.")});
        return;
    }

    const std::shared_ptr<Core> core = m_core;
    const std::shared_ptr<FTPOperation> operation = core->begin();
    std::thread([core, operation, values = valuesOf(*server), folderName] {
        const bool result = createFolder(*operation, values, folderName);
        core->end(operation);
        core->report(result, std::nullopt);
    }).detach();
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
        m_core->report(false, QVariantList{*message});
        return;
    }
    if (credentialsBreakCommandLine(*server)) {
        m_core->report(false, QVariantList{localized_ServerDenied()});
        return;
    }
    if (destinationBreaksCommandLine(*server)) {
        m_core->report(false, QVariantList{tr("The FTP destination could not be reached.")});
        return;
    }

    const std::shared_ptr<Core> core = m_core;
    const std::shared_ptr<FTPOperation> operation = core->begin();
    std::thread([core, operation, values = valuesOf(*server)] {
        const std::optional<QVariantList> entries = listing(*operation, values);
        core->end(operation);
        core->report(entries.has_value(), entries);
    }).detach();
}

void FTPManager::checkLogin(const FTPServerPtr &server)
{
    if (const std::optional<QString> message = checkErrorWithFTPServer(server)) {
        m_core->report(false, QVariantList{*message});
        return;
    }
    if (credentialsBreakCommandLine(*server)) {
        m_core->report(false, QVariantList{localized_ServerDenied()});
        return;
    }

    const std::shared_ptr<Core> core = m_core;
    const ServerValues values = valuesOf(*server);
    const QByteArray host = FTPManagerStringAdditions::fmhost(values.destination).toUtf8();
    std::thread([core, values, host] {
        const bool result = loginExchange(host, values.port, values.username, values.password);
        QRXMainQueue::async([core, result] { core->report(result, std::nullopt); });
    }).detach();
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
    const QFileInfo info(fileURL.toLocalFile());
    return info.exists() ? quint64(std::max<qint64>(0, info.size())) : 0;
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

} // namespace qrx
