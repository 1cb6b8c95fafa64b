/*
 * Produces the random verifier and its hashed challenge for a sign-in, and the percent-encoding
 * for its URL values. The verifier stays with the client until the code is exchanged, while the
 * challenge goes out with the sign-in request.
 */
#include "PKCEGenerator.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace qrx {

std::optional<QString> PKCEGenerator::getVerifier()
{
    // The system's cryptographically secure source.
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    // The 8 words are 32 bytes, which Base64 turns into 44 characters including one "=".
    return base64URLEncode(QByteArray(reinterpret_cast<const char *>(words), sizeof(words)));
}

std::optional<QString> PKCEGenerator::getCodeChallenge(const QString &verifier)
{
    // Within ASCII, Latin-1 and UTF-8 give the same bytes, so the hash matches the one the server
    // computes from the verifier.
    for (QChar c : verifier) {
        if (c.unicode() > 0x7f)
            return std::nullopt;
    }
    const QByteArray digest = sha256Hash(verifier.toLatin1());
    if (digest.size() != 32)
        return std::nullopt;
    return base64URLEncode(digest);
}

QByteArray PKCEGenerator::sha256Hash(const QByteArray &input)
{
    return QCryptographicHash::hash(input, QCryptographicHash::Sha256);
}

QString PKCEGenerator::base64URLEncode(const QByteArray &bytes)
{
    QString text = QString::fromLatin1(bytes.toBase64());
    text.remove(QLatin1Char('='));
    text.replace(QLatin1Char('+'), QLatin1Char('-'));
    text.replace(QLatin1Char('/'), QLatin1Char('_'));
    return text.trimmed();
}

QString panoptoFormEncode(const QString &value)
{
    static const char hex[] = "0123456789ABCDEF";
    QString encoded;
    const QByteArray utf8 = value.toUtf8();
    encoded.reserve(utf8.size() * 3);
    for (char ch : utf8) {
        // Where char is signed, bytes from 0x80 up would be negative and index outside the table.
        // For example 0xC3 gives "C" and "3", so "é" becomes "%C3%A9".
        const auto c = static_cast<unsigned char>(ch);
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
                       || c == '_';
        if (keep) {
            encoded.append(QLatin1Char(char(c)));
        } else {
            encoded.append(QLatin1Char('%'));
            encoded.append(QLatin1Char(hex[c >> 4]));
            encoded.append(QLatin1Char(hex[c & 0xf]));
        }
    }
    return encoded;
}

} // namespace qrx
