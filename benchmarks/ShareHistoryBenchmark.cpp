// What the share history costs a share as it grows: for histories of 0, 100 and 500 items (the most
// it keeps), each with an output icon, the median time to read the history (as a share does before it
// adds its item), to add an item and save the history, and the size of the file.
//
//     build/benchmarks/ShareHistoryBenchmark [runs]

#include <QRXSharing/Platform/QRXKeyedArchiver.h>
#include <QRXSharing/ShareHistory/ShareHistoryArchiver.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace qrx;

namespace {

QImage outputIcon()
{
    QImage icon(128, 128, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    for (int y = 16; y < 112; ++y)
        for (int x = 16; x < 112; ++x)
            icon.setPixel(x, y, qRgba(x * 2, y * 2, 180, 255));
    return icon;
}

ShareHistoryItemModelPtr item(int index, const QImage &icon)
{
    return ShareHistoryItemModel::itemWithShareDestinationName(
        QStringLiteral("Folder"), QUrl::fromLocalFile(QStringLiteral("/captures/capture %1.png").arg(index)),
        QUrl::fromLocalFile(QStringLiteral("/shared/capture %1.png").arg(index)), QDateTime::currentDateTimeUtc(),
        QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), icon);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    const QImage icon = outputIcon();
    std::printf("medians of %d runs\n", runs);
    for (const int count : {0, 100, 500}) {
        QTemporaryDir folder;
        const QString path = folder.filePath(QString::fromLatin1(ShareHistoryArchiver::ArchiveFileName));
        {
            QVariantList items;
            for (int i = 0; i < count; ++i)
                items.append(QVariant::fromValue(QRXObjectPtr(item(i, icon))));
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(QRXKeyedArchiver::archivedData(QVariant(items)).value()) < 0)
                return 1;
        }
        std::vector<double> reads, saves;
        for (int run = 0; run < runs; ++run) {
            // Each run starts from the history of COUNT items.
            const QByteArray original = [&] {
                QFile file(path);
                file.open(QIODevice::ReadOnly);
                return file.readAll();
            }();
            QElapsedTimer timer;
            timer.start();
            ShareHistoryArchiver archiver(QUrl::fromLocalFile(path));
            reads.push_back(timer.nsecsElapsed() / 1e6);
            timer.restart();
            archiver.archiveShareHistoryItemModel(item(count, icon));
            archiver.waitForPendingSaves();
            saves.push_back(timer.nsecsElapsed() / 1e6);
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(original);
        }
        std::printf("%3d items: read %7.2f ms   add and save %7.2f ms   file %6.1f KiB\n", count, median(reads),
                    median(saves), QFileInfo(path).size() / 1024.0);
    }
    return 0;
}
