// Uploads a generated 512 MiB file to a loopback FTP server (pyftpdlib), once with FTPManager and
// once with `curl -T`, each in a process of its own, and prints the throughput and the peak
// resident memory of each. Usage: FTPUploadBenchmark [size in MiB] [rounds]

#include <QRXSharingPlugins/FTP/FTPManager.h>
#include <QRXSharingPlugins/FTP/FTPManagerStringAdditions.h>

#include <tests/support/QRXFTPTestServer.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <vector>

extern char **environ;

using namespace qrx;
using qrx::test::QRXFTPTestServer;

namespace {

// Child mode: one upload with FTPManager; exit status 0 on success.
class WaitingDelegate : public FTPDelegate
{
public:
    void requestDidFinishWithResult(bool result, const std::optional<QVariantList> &data) override
    {
        if (!result && data && !data->isEmpty())
            std::fprintf(stderr, "upload failed: %s\n", qPrintable(data->constFirst().toString()));
        succeeded = result;
        finished = true;
    }
    std::atomic<bool> finished{false};
    std::atomic<bool> succeeded{false};
};

int uploadWithManager(const QString &file, int port, const QString &remoteName)
{
    auto delegate = std::make_shared<WaitingDelegate>();
    FTPManager manager(delegate);
    FTPServerPtr server = FTPServer::serverWithDestination(QStringLiteral("127.0.0.1/"),
                                                           QLatin1String(QRXFTPTestServer::writerName),
                                                           QLatin1String(QRXFTPTestServer::writerPassword));
    server->setPort(port);
    QUrl destination = FTPManagerStringAdditions::ftpURLForPort(*server->destination(), port);
    destination.setPath(destination.path() + remoteName);
    manager.uploadFile(QUrl::fromLocalFile(file), server, destination);
    while (!delegate->finished)
        QThread::msleep(5);
    return delegate->succeeded ? 0 : 1;
}

struct Run
{
    bool ok = false;
    double seconds = 0;
    double peakMiB = 0;
};

// Runs the program and waits for it, with its own resource usage.
Run runProcess(const std::vector<QByteArray> &arguments)
{
    std::vector<char *> argv;
    for (const QByteArray &argument : arguments)
        argv.push_back(const_cast<char *>(argument.constData()));
    argv.push_back(nullptr);

    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return {};
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return {};
    Run run;
    run.seconds = double(timer.nsecsElapsed()) / 1e9;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.peakMiB = double(usage.ru_maxrss) / 1024.0;
    return run;
}

bool generate(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(42);
    for (qint64 written = 0; written < size; written += block.size()) {
        generator.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        if (file.write(block.constData(), std::min<qint64>(block.size(), size - written)) < 0)
            return false;
    }
    return file.flush();
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 5 && qstrcmp(argv[1], "--upload") == 0) {
        QCoreApplication app(argc, argv);
        return uploadWithManager(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt(), QString::fromLocal8Bit(argv[4]));
    }

    QCoreApplication app(argc, argv);
    const qint64 sizeMiB = argc > 1 ? QByteArray(argv[1]).toLongLong() : 512;
    const int rounds = argc > 2 ? QByteArray(argv[2]).toInt() : 3;
    const qint64 size = sizeMiB * 1024 * 1024;

    QTemporaryDir local;
    const QString file = local.filePath(QStringLiteral("upload.bin"));
    if (!local.isValid() || !generate(file, size)) {
        std::fprintf(stderr, "could not generate the file\n");
        return 1;
    }
    // curl reads the credentials from a file, so they stay off its command line.
    const QString netrc = local.filePath(QStringLiteral("netrc"));
    {
        QFile credentials(netrc);
        if (!credentials.open(QIODevice::WriteOnly))
            return 1;
        credentials.write(QByteArray("machine 127.0.0.1 login ") + QRXFTPTestServer::writerName + " password "
                          + QRXFTPTestServer::writerPassword + '\n');
    }

    QRXFTPTestServer server;
    if (!server.start()) {
        std::fprintf(stderr, "could not start the FTP server: %s\n", qPrintable(server.errorOutput()));
        return 1;
    }
    const QByteArray port = QByteArray::number(server.port());
    std::printf("Uploading %lld MiB to pyftpdlib on 127.0.0.1:%s, %d round(s)\n", sizeMiB, port.constData(), rounds);

    const auto check = [&](const QString &remoteName) {
        const QString path = server.root() + QLatin1Char('/') + remoteName;
        const bool complete = QFileInfo(path).size() == size;
        QFile::remove(path);
        return complete;
    };
    const auto report = [&](const char *name, const Run &run) {
        std::printf("  %-16s %s  %8.1f MB/s  %6.2f s  peak memory %6.1f MiB\n", name, run.ok ? "ok    " : "FAILED",
                    run.ok ? double(size) / 1e6 / run.seconds : 0.0, run.seconds, run.peakMiB);
    };

    double bestOurs = 0, bestCurl = 0, peakOurs = 0, peakCurl = 0;
    for (int round = 0; round < rounds; ++round) {
        Run ours = runProcess({QCoreApplication::applicationFilePath().toLocal8Bit(), "--upload", file.toLocal8Bit(), port,
                               "ours.bin"});
        ours.ok = ours.ok && check(QStringLiteral("ours.bin"));
        report("FTPManager", ours);
        Run curl = runProcess({"/usr/bin/curl", "-sS", "--noproxy", "*", "--netrc-file", netrc.toLocal8Bit(), "-T",
                               file.toLocal8Bit(), "ftp://127.0.0.1:" + port + "/curl.bin"});
        curl.ok = curl.ok && check(QStringLiteral("curl.bin"));
        report("curl -T", curl);
        if (ours.ok)
            bestOurs = std::max(bestOurs, double(size) / 1e6 / ours.seconds);
        if (curl.ok)
            bestCurl = std::max(bestCurl, double(size) / 1e6 / curl.seconds);
        peakOurs = std::max(peakOurs, ours.peakMiB);
        peakCurl = std::max(peakCurl, curl.peakMiB);
    }
    std::printf("Best: FTPManager %.1f MB/s (peak %.1f MiB), curl -T %.1f MB/s (peak %.1f MiB): %.0f%% of curl\n",
                bestOurs, peakOurs, bestCurl, peakCurl, bestCurl > 0 ? 100.0 * bestOurs / bestCurl : 0.0);
    return bestOurs > 0 && bestCurl > 0 ? 0 : 1;
}
