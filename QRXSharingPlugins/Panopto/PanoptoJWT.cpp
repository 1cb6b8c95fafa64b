/*
 * Extracts the claims from a token in compact JWT form. Checks on length, characters and segment
 * count come before any decoding, so the base64 and JSON parsers only see bounded text of the
 * right shape. The first and last segments are checked for their alphabet but not decoded.
 */
#include "PanoptoJWT.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QStringList>

namespace qrx {

namespace {

bool isBase64UrlSegment(const QByteArray &segment)
{
    for (char c : segment) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
                     || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

std::optional<PanoptoJWT> PanoptoJWT::decode(const QString &token)
{
    if (token.size() > maximumTokenLength)
        return std::nullopt;
    const QByteArray bytes = token.toLatin1();
    // toLatin1() replaces what it can't represent, so comparing the round trip shows whether
    // characters were lost.
    if (QString::fromLatin1(bytes) != token)
        return std::nullopt;
    const QList<QByteArray> segments = bytes.split('.');
    // The signature may be empty: aa.bb. with its final dot still splits into three.
    if (segments.size() != 3 || segments[0].isEmpty() || segments[1].isEmpty())
        return std::nullopt;
    for (const QByteArray &segment : segments) {
        if (!isBase64UrlSegment(segment))
            return std::nullopt;
    }
    // The abort flag makes the result testable; without it the decoder ignores invalid input and
    // still returns bytes.
    const QByteArray::FromBase64Result payload = QByteArray::fromBase64Encoding(
        segments[1], QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals
                         | QByteArray::AbortOnBase64DecodingErrors);
    if (!payload)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return PanoptoJWT(document.object());
}

std::optional<QString> PanoptoJWT::stringClaim(const QString &name) const
{
    const QJsonValue value = m_claims.value(name);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace qrx
