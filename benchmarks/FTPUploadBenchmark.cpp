// Upload times of FTPManager against `curl -T`, on a loopback FTP server (pyftpdlib). Every upload
// is a process of its own, start-up included, and the two sides run in pairs in the same go (their
// order alternating), so both meet the same machine:
//   - a 300 KiB file (a screenshot's size), many rounds: what a share costs beyond its bytes
//     (process start, login, the folder, the file);
//   - a large file (512 MiB unless told), a few rounds: the throughput and the peak resident memory.
// Both upload into the folder "bench", as a share into a profile's folder does. Printed: every run,
// each side's median and the ratio of the medians (FTPManager's time over curl's); for the small
// file also the start-up alone (this program in a process of its own, uploading nothing): how much
// of FTPManager's time is not the transfer's.
//
//     build/benchmarks/FTPUploadBenchmark [large size in MiB] [large rounds] [small rounds]

#include <QRXSharingPlugins/FTP/FTPManager.h>
#include <QRXSharingPlugins/FTP/FTPManagerStringAdditions.h>

#include <tests/support/QRXFTPTestServer.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

extern char **environ;

using namespace qrx;
using qrx::test::QRXFTPTestServer;

namespace {

constexpr char kFolder[] = "bench";
constexpr qint64 kSmallSize = 300 * 1024;

// Child mode: one upload with FTPManager; exit status 0 on success.
class WaitingDelegate : public FTPDelegate
{
public:
    void requestDidFinish(const FTPOutcome &outcome) override
    {
        if (outcome.failed())
            std::fprintf(stderr, "upload failed: %s\n", qPrintable(outcome.error().localizedFailureReason()));
        std::lock_guard locker(m_mutex);
        m_succeeded = outcome.ok();
        m_finished = true;
        m_changed.notify_all();
    }

    bool wait()
    {
        std::unique_lock locker(m_mutex);
        m_changed.wait(locker, [this] { return m_finished; });
        return m_succeeded;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_finished = false;
    bool m_succeeded = false;
};

int uploadWithManager(const QString &file, int port, const QString &remoteName)
{
    auto delegate = std::make_shared<WaitingDelegate>();
    FTPManager manager(delegate);
    FTPServerPtr server = FTPServer::serverWithDestination(QStringLiteral("127.0.0.1/") + QLatin1String(kFolder),
                                                           QLatin1String(QRXFTPTestServer::writerName),
                                                           QLatin1String(QRXFTPTestServer::writerPassword));
    server->setPort(port);
    QUrl destination = FTPManagerStringAdditions::ftpURLForPort(*server->destination(), port);
    destination.setPath(destination.path() + remoteName);
    manager.uploadFile(QUrl::fromLocalFile(file), server, destination);
    return delegate->wait() ? 0 : 1;
}

struct Run
{
    bool ok = false;
    double seconds = 0;
    double cpuSeconds = 0;   // user and system time of the process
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
    run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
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

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The two sides of one file size, run in pairs.
class Comparison
{
public:
    Comparison(const QRXFTPTestServer &server, const QString &netrc, const QString &file, qint64 size,
               bool withStartUp)
        : m_server(server), m_netrc(netrc), m_file(file), m_size(size), m_withStartUp(withStartUp)
    {
    }

    // One round: both sides once, the one that goes first alternating. False when a side failed.
    bool round(int index)
    {
        const bool oursFirst = index % 2 == 0;
        const Run first = oursFirst ? ours() : curl();
        const Run second = oursFirst ? curl() : ours();
        const Run &manager = oursFirst ? first : second;
        const Run &reference = oursFirst ? second : first;
        report("FTPManager", manager);
        report("curl -T", reference);
        if (!manager.ok || !reference.ok)
            return false;
        m_ours.push_back(manager.seconds);
        m_curl.push_back(reference.seconds);
        m_oursCPU.push_back(manager.cpuSeconds);
        m_curlCPU.push_back(reference.cpuSeconds);
        m_peakOurs = std::max(m_peakOurs, manager.peakMiB);
        m_peakCurl = std::max(m_peakCurl, reference.peakMiB);
        if (m_withStartUp) {
            const Run startUp = runProcess({QCoreApplication::applicationFilePath().toLocal8Bit(), "--start-up"});
            report("start-up", startUp);
            if (!startUp.ok)
                return false;
            m_startUp.push_back(startUp.seconds);
        }
        return true;
    }

    // The medians and their ratio; whether the ratio is within the goal.
    bool summary(const char *name, double goal) const
    {
        const double ours = median(m_ours);
        const double curl = median(m_curl);
        const double ratio = curl > 0 ? ours / curl : 0;
        std::printf("%s, medians of %zu pairs: FTPManager %.3f s (%.1f MB/s, CPU %.3f s, peak %.1f MiB), curl -T "
                    "%.3f s (%.1f MB/s, CPU %.3f s, peak %.1f MiB): %.2fx curl's time (goal %.2fx) %s\n",
                    name, m_ours.size(), ours, rate(ours), median(m_oursCPU), m_peakOurs, curl, rate(curl),
                    median(m_curlCPU), m_peakCurl, ratio, goal, ratio > 0 && ratio <= goal ? "met" : "NOT MET");
        if (m_withStartUp) {
            const double startUp = median(m_startUp);
            std::printf("  start-up alone %.3f s: FTPManager's upload %.3f s beyond it (%.2fx curl's whole time)\n",
                        startUp, ours - startUp, curl > 0 ? (ours - startUp) / curl : 0.0);
        }
        return ratio > 0 && ratio <= goal;
    }

private:
    Run ours()
    {
        Run run = runProcess({QCoreApplication::applicationFilePath().toLocal8Bit(), "--upload", m_file.toLocal8Bit(),
                              QByteArray::number(m_server.port()), "ours.bin"});
        run.ok = run.ok && arrived(QStringLiteral("ours.bin"));
        return run;
    }

    Run curl()
    {
        const QByteArray url = "ftp://127.0.0.1:" + QByteArray::number(m_server.port()) + '/' + kFolder + "/curl.bin";
        Run run = runProcess({"/usr/bin/curl", "-sS", "--noproxy", "*", "--netrc-file", m_netrc.toLocal8Bit(), "-T",
                              m_file.toLocal8Bit(), url});
        run.ok = run.ok && arrived(QStringLiteral("curl.bin"));
        return run;
    }

    // Whether the whole file arrived; it is removed for the next round.
    bool arrived(const QString &remoteName) const
    {
        const QString path = m_server.root() + QLatin1Char('/') + QLatin1String(kFolder) + QLatin1Char('/') + remoteName;
        const bool complete = QFileInfo(path).size() == m_size;
        QFile::remove(path);
        return complete;
    }

    double rate(double seconds) const { return seconds > 0 ? double(m_size) / 1e6 / seconds : 0; }

    void report(const char *name, const Run &run) const
    {
        std::printf("  %-12s %s  %8.1f MB/s  %7.3f s  CPU %7.3f s  peak memory %6.1f MiB\n", name,
                    run.ok ? "ok    " : "FAILED", run.ok ? rate(run.seconds) : 0.0, run.seconds, run.cpuSeconds, run.peakMiB);
    }

    const QRXFTPTestServer &m_server;
    QString m_netrc;
    QString m_file;
    qint64 m_size;
    bool m_withStartUp;
    std::vector<double> m_startUp;
    std::vector<double> m_ours;
    std::vector<double> m_curl;
    std::vector<double> m_oursCPU;
    std::vector<double> m_curlCPU;
    double m_peakOurs = 0;
    double m_peakCurl = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 5 && qstrcmp(argv[1], "--upload") == 0) {
        QCoreApplication app(argc, argv);
        return uploadWithManager(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt(), QString::fromLocal8Bit(argv[4]));
    }
    // Child mode: what the upload's process does before and after the upload.
    if (argc == 2 && qstrcmp(argv[1], "--start-up") == 0) {
        QCoreApplication app(argc, argv);
        const FTPManager manager(std::make_shared<WaitingDelegate>());
        return 0;
    }

    QCoreApplication app(argc, argv);
    const qint64 largeMiB = argc > 1 ? QByteArray(argv[1]).toLongLong() : 512;
    const int largeRounds = argc > 2 ? QByteArray(argv[2]).toInt() : 3;
    const int smallRounds = argc > 3 ? QByteArray(argv[3]).toInt() : 15;
    const qint64 largeSize = largeMiB * 1024 * 1024;

    QTemporaryDir local;
    const QString small = local.filePath(QStringLiteral("small.bin"));
    const QString large = local.filePath(QStringLiteral("large.bin"));
    if (!local.isValid() || !generate(small, kSmallSize) || !generate(large, largeSize)) {
        std::fprintf(stderr, "could not generate the files\n");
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
    if (!server.start() || !QDir(server.root()).mkdir(QLatin1String(kFolder))) {
        std::fprintf(stderr, "could not start the FTP server: %s\n", qPrintable(server.errorOutput()));
        return 1;
    }
    std::printf("pyftpdlib on 127.0.0.1:%u\n", unsigned(server.port()));

    bool ok = true;
    std::printf("300 KiB, %d round(s):\n", smallRounds);
    Comparison smallComparison(server, netrc, small, kSmallSize, true);
    for (int round = 0; round < smallRounds; ++round)
        ok = smallComparison.round(round) && ok;
    std::printf("%lld MiB, %d round(s):\n", largeMiB, largeRounds);
    Comparison largeComparison(server, netrc, large, largeSize, false);
    for (int round = 0; round < largeRounds; ++round)
        ok = largeComparison.round(round) && ok;

    smallComparison.summary("300 KiB", 1.5);
    largeComparison.summary(qPrintable(QStringLiteral("%1 MiB").arg(largeMiB)), 1.1);
    return ok ? 0 : 1;
}
