#include "QRXFileName.h"

#include <QDir>
#include <QStringDecoder>
#include <QTimeZone>

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qrx {

namespace {

constexpr char16_t kFirstEscape = 0xDC80;   // stands for the byte 0x80
constexpr char16_t kLastEscape = 0xDCFF;    // stands for the byte 0xFF

bool isContinuation(uchar byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence that starts at `at`, or 0 when none does there: no
// overlong form, no surrogate, nothing above U+10FFFF.
qsizetype sequenceLength(QByteArrayView bytes, qsizetype at)
{
    const auto byte = [&](qsizetype i) { return uchar(bytes[at + i]); };
    const qsizetype left = bytes.size() - at;
    const uchar lead = byte(0);
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return left >= 2 && isContinuation(byte(1)) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (left < 3 || !isContinuation(byte(1)) || !isContinuation(byte(2)))
            return 0;
        if ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) > 0x9F))
            return 0;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (left < 4 || !isContinuation(byte(1)) || !isContinuation(byte(2)) || !isContinuation(byte(3)))
            return 0;
        if ((lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) > 0x8F))
            return 0;
        return 4;
    }
    return 0;
}

// The length of the part of `bytes` before its first byte that is not part of valid UTF-8.
qsizetype validPrefixLength(QByteArrayView bytes)
{
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype length = sequenceLength(bytes, at);
        if (length == 0)
            break;
        at += length;
    }
    return at;
}

// Whether the string holds a surrogate that is not half of a pair.
bool hasLoneSurrogate(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!c.isSurrogate())
            continue;
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        return true;
    }
    return false;
}

void appendUtf8(QByteArray &out, char32_t codePoint)
{
    if (codePoint < 0x80) {
        out += char(codePoint);
    } else if (codePoint < 0x800) {
        out += char(0xC0 | (codePoint >> 6));
        out += char(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += char(0xE0 | (codePoint >> 12));
        out += char(0x80 | ((codePoint >> 6) & 0x3F));
        out += char(0x80 | (codePoint & 0x3F));
    } else {
        out += char(0xF0 | (codePoint >> 18));
        out += char(0x80 | ((codePoint >> 12) & 0x3F));
        out += char(0x80 | ((codePoint >> 6) & 0x3F));
        out += char(0x80 | (codePoint & 0x3F));
    }
}

std::optional<QRXFileName::Status> statusOf(const QString &path, bool followLinks)
{
    if (path.isEmpty()) {
        errno = ENOENT;
        return std::nullopt;
    }
    const QByteArray native = QRXFileName::encode(path);
    struct stat info {};
    if ((followLinks ? ::stat(native.constData(), &info) : ::lstat(native.constData(), &info)) != 0)
        return std::nullopt;
    QRXFileName::Status status;
    status.isDirectory = S_ISDIR(info.st_mode);
    status.isRegular = S_ISREG(info.st_mode);
    status.size = qint64(info.st_size);
    status.lastModified = QDateTime::fromMSecsSinceEpoch(qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000,
                                                         QTimeZone::utc());
    return status;
}

} // namespace

QByteArray QRXFileName::encode(QStringView name)
{
    if (!hasLoneSurrogate(name))
        return name.toUtf8();
    QByteArray out;
    out.reserve(name.size() * 3);
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            appendUtf8(out, QChar::surrogateToUcs4(c, name[i + 1].unicode()));
            ++i;
        } else if (c >= kFirstEscape && c <= kLastEscape) {
            out += char(c - 0xDC00);
        } else if (QChar::isSurrogate(c)) {
            appendUtf8(out, QChar::ReplacementCharacter);   // no byte stands behind it
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

QString QRXFileName::decode(QByteArrayView bytes)
{
    // Not QString::fromUtf8, which drops a byte-order mark at the start: a name may begin with one.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString out;
    out.reserve(bytes.size());
    qsizetype at = 0;
    for (;;) {
        // A run of valid UTF-8 (usually the whole name), then the byte that ends it, escaped.
        const qsizetype run = validPrefixLength(bytes.sliced(at));
        out += utf8.decode(bytes.sliced(at, run));
        at += run;
        if (at == bytes.size())
            return out;
        out += QChar(char16_t(0xDC00 + uchar(bytes[at])));
        ++at;
    }
}

QString QRXFileName::displayName(QStringView name)
{
    if (!hasLoneSurrogate(name))
        return name.toString();
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (c.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            out += c;
            out += name[++i];
        } else {
            out += c.isSurrogate() ? QChar(QChar::ReplacementCharacter) : c;
        }
    }
    return out;
}

QString QRXFileName::absolutePath(const QString &path)
{
    if (path.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(path);
    std::vector<char> buffer(PATH_MAX);
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            return QDir::cleanPath(QDir::currentPath() + QLatin1Char('/') + path);
        buffer.resize(buffer.size() * 2);
    }
    return QDir::cleanPath(decode(QByteArrayView(buffer.data())) + QLatin1Char('/') + path);
}

QString QRXFileName::urlText(const QUrl &url)
{
    if (!url.isLocalFile())
        return url.toString(QUrl::FullyEncoded);
    // Percent-encoded as QUrl encodes a path (all but the unreserved characters, the separators and
    // the sub-delimiters), but from the name's own bytes: QUrl would write a stand-in character's
    // UTF-8, and it also miswrites the noncharacters (U+BFFFF came out as "%ED%AA%BF").
    QUrl written = url;
    written.setPath(QString::fromLatin1(encode(url.path(QUrl::FullyDecoded)).toPercentEncoding("/!$&'()*+,;=:@[]")),
                    QUrl::StrictMode);
    return written.toString(QUrl::FullyEncoded);
}

QUrl QRXFileName::urlFromText(const QString &text, QUrl::ParsingMode mode)
{
    QUrl url(text, mode);
    if (!url.isValid() || !url.isLocalFile())
        return url;
    // The path's bytes name the file; QUrl reads bytes that are not UTF-8 (and some that are) as U+FFFD.
    const QString decoded = decode(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
    if (decoded != url.path(QUrl::FullyDecoded))
        url.setPath(decoded, QUrl::DecodedMode);
    return url;
}

std::optional<QRXFileName::Status> QRXFileName::status(const QString &path)
{
    return statusOf(path, true);
}

std::optional<QRXFileName::Status> QRXFileName::linkStatus(const QString &path)
{
    return statusOf(path, false);
}

} // namespace qrx
