// Upload throughput and memory of HTTPClient: uploads a generated file (512 MiB unless a size in
// MiB is given) to the loopback server as one streamed PUT, then uploads the same file to the same
// server with `curl -T`, and prints both rates and the client's peak memory.
//
//     build/benchmarks/QRXUploadBenchmark [size-in-MiB]

#include <QRXSharing/HTTP/HTTPClient.h>

#include <tests/support/QRXLoopbackServer.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

using namespace qrx;
using namespace qrx::test;

namespace {

// Names the file by its path and does not hold the bytes, so the file must stay in place until the
// upload ends. Both fields have to be filled in before the request is sent.
struct UploadRequest : RequestProtocol
{
    QUrl url;
    QString path;
    QMap<QString, QString> headers() const override
    {
        return {{QStringLiteral("Content-Type"), QStringLiteral("application/octet-stream")}};
    }
    RequestBodyResult body() const override { return std::optional(RequestBody::fromFile(path)); }
    QUrl requestURL() const override { return url; }
    HTTPMethod method() const override { return HTTPMethod::PUT; }
    bool expectedBodyResponse() const override { return false; }
    bool dataUpload() const override { return true; }
};

// Peak resident memory of this process in KiB, from the kernel.
qint64 peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    // The value is padded text with a unit: "VmHWM:   20480 kB" loses its six-character label and
    // the padding, and the part before the remaining space gives 20480.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Makes the kernel start counting the peak afresh from the current resident size.
void resetPeakResident()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    // Where the file cannot be opened the reset is skipped silently, and the peak read later then
    // covers the whole life of the process.
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
}

bool writeFile(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk(1024 * 1024, Qt::Uninitialized);
    // A fixed seed gives the same bytes on every run. The chunk is refilled for each write, so the
    // file is not one block repeated; 1 MiB takes 262144 values of four bytes.
    QRandomGenerator generator(2024);
    for (qint64 written = 0; written < size;) {
        generator.fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
        const qint64 n = qMin<qint64>(chunk.size(), size - written);
        if (file.write(chunk.constData(), n) != n)
            return false;
        written += n;
    }
    return file.flush();
}

// Decimal megabytes: 536870912 bytes in 2000000000 ns are 536.87 MB in 2 s, about 268.4. A time of
// zero gives 0 and avoids the division.
double megabytesPerSecond(qint64 bytes, qint64 nanoseconds)
{
    return nanoseconds > 0 ? (double(bytes) / 1e6) / (double(nanoseconds) / 1e9) : 0.0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const qint64 mebibytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 512;
    const qint64 size = mebibytes * 1024 * 1024;
    // Text that is not a number converts to 0, so it ends up here too, along with zero and
    // negative sizes.
    if (size <= 0) {
        std::fprintf(stderr, "usage: %s [size-in-MiB]\n", argv[0]);
        return 2;
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("upload.bin"));
    if (!dir.isValid() || !writeFile(path, size)) {
        std::fprintf(stderr, "cannot write the %lld MiB test file\n", mebibytes);
        return 1;
    }

    QRXLoopbackServer server;
    if (!server.isListening()) {
        std::fprintf(stderr, "the loopback server did not start\n");
        return 1;
    }
    server.setBodyRecordLimit(0);
    server.route("PUT", QStringLiteral("/upload"), QRXLoopbackResponse::withStatus(200, "stored"));

    // HTTPClient.
    auto request = std::make_shared<UploadRequest>();
    request->url = server.url(QStringLiteral("/upload"));
    request->path = path;
    HTTPClient client;
    double lastFraction = 0.0;
    client.setUploadProgress([&](double fraction) { lastFraction = fraction; });
    const qint64 residentBeforeKiB = peakResidentKiB();
    resetPeakResident();
    QEventLoop loop;
    std::optional<HTTPResult<QByteArray>> outcome;
    QElapsedTimer timer;
    timer.start();
    client.requestRawResponse(request, [&](HTTPResult<QByteArray> result) {
        outcome.emplace(std::move(result));
        loop.quit();
    });
    // The callback may already have run inside requestRawResponse. Its quit would then have come
    // before exec and had no effect, so entering the loop would wait for ever.
    if (!outcome)
        loop.exec();
    const qint64 clientNs = timer.nsecsElapsed();
    const qint64 peakKiB = peakResidentKiB();
    // Requests are looked up in order of arrival: 0 is this upload, 1 is curl's. The size check
    // catches a success status for a body that arrived incomplete.
    if (!outcome->ok() || server.requests().value(0).bodySize != size) {
        std::fprintf(stderr, "the HTTPClient upload failed\n");
        return 1;
    }

    // curl, same file, same server.
    QProcess curl;
    // curl's time includes starting its process, which has no counterpart in the HTTPClient
    // figure.
    timer.restart();
    curl.start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                         QStringLiteral("-T"), path, request->url.toString(QUrl::FullyEncoded)});
    // Waits at most 600000 ms, ten minutes; a curl that cannot start also gives false.
    // waitForFinished blocks without running this thread's event loop, so the step relies on the
    // server answering from elsewhere.
    const bool curlRan = curl.waitForFinished(600000) && curl.exitStatus() == QProcess::NormalExit
                      && curl.exitCode() == 0;
    const qint64 curlNs = timer.nsecsElapsed();
    if (!curlRan || server.requests().value(1).bodySize != size) {
        std::fprintf(stderr, "the curl upload failed (is curl installed?)\n");
        return 1;
    }

    const double clientRate = megabytesPerSecond(size, clientNs);
    const double curlRate = megabytesPerSecond(size, curlNs);
    std::printf("upload of %lld MiB to 127.0.0.1 (MB = 10^6 bytes)\n", mebibytes);
    std::printf("  HTTPClient : %8.1f MB/s  (%.2f s, last progress %.3f)\n", clientRate, clientNs / 1e9, lastFraction);
    std::printf("  curl -T    : %8.1f MB/s  (%.2f s)\n", curlRate, curlNs / 1e9);
    // A client rate of 900 against curl's 1000 prints 90.0 %; above 100 the client was faster.
    std::printf("  ratio      : %8.1f %%\n", curlRate > 0 ? 100.0 * clientRate / curlRate : 0.0);
    std::printf("  peak memory during the HTTPClient upload: %.1f MiB (resident before: %.1f MiB)\n",
                peakKiB / 1024.0, residentBeforeKiB / 1024.0);
    return 0;
}
