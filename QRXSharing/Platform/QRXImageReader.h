#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace qrx {

// Reads images whose format is known with that format's handler alone. Left to guess, Qt asks every
// installed image plug-in whether it can read the data, which loads them all (a dozen libraries for
// one small icon). Data that turns out to be of another format is still read, by guessing. PNG files
// are decoded by libpng directly, without consulting any plug-in.
struct QRXImageReader
{
    static QImage read(const QString &path, const char *format);
    static QImage fromData(QByteArray data, const char *format);
};

} // namespace qrx
