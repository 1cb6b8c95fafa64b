/*
 * Holds a token pair with its expiry and converts it to and from dictionaries. The JSON
 * constructor reads two shapes: a service reply with a lifetime in seconds, and the stored form
 * from serializeToDictionary, whose date text formatDate writes and parseDate reads. Tokens are
 * assigned last, so a refused input leaves both empty and isValid false.
 */
#include "BoxAuthObject.h"

#include <QRXSharing/HTTP/JSONReplyReader.h>

#include "BoxJSON.h"

#include <QRegularExpression>

#include <cmath>
#include <QTimeZone>

namespace qrx {

BoxAuthObject::BoxAuthObject()
    : expiresAfter(QDateTime::currentDateTimeUtc())
{
}

BoxAuthObject::BoxAuthObject(const std::optional<QVariantMap> &json)
    : BoxAuthObject()
{
    if (!json)
        return;
    const QVariant access = json->value(QLatin1String(accessTokenKey));
    const QVariant refresh = json->value(QLatin1String(refreshTokenKey));
    // Both tokens must be strings; with only one of them the object stays empty.
    if (!JSONReplyReader::isString(access) || !JSONReplyReader::isString(refresh))
        return;
    const QVariant expiresIn = json->value(QLatin1String(expiresInKey));
    if (JSONReplyReader::isNumber(expiresIn)) {
        // A lifetime beyond the 64-bit range of milliseconds makes the token set unreadable.
        const std::optional<qint64> milliseconds = JSONReplyReader::integer(std::trunc(expiresIn.toDouble() * 1000.0));
        if (!milliseconds)
            return;
        expiresAfter = QDateTime::currentDateTimeUtc().addMSecs(*milliseconds);
    }
    const QVariant stored = json->value(QLatin1String(expiresAfterKey));
    // A stored date overrides a lifetime; if its text cannot be parsed, the expiry becomes one
    // hour from now.
    if (JSONReplyReader::isString(stored))
        expiresAfter = parseDate(stored.toString()).value_or(QDateTime::currentDateTimeUtc().addSecs(3600));
    accessToken = access.toString();
    refreshToken = refresh.toString();
}

QVariantMap BoxAuthObject::serializeToDictionary() const
{
    return {{QLatin1String(accessTokenKey), accessToken},
            {QLatin1String(refreshTokenKey), refreshToken},
            {QLatin1String(expiresAfterKey), formatDate(expiresAfter)}};
}

// One token is enough, and the expiry is not looked at, so an expired set still counts as valid.
bool BoxAuthObject::isValid() const
{
    return !accessToken.isEmpty() || !refreshToken.isEmpty();
}

QString BoxAuthObject::formatDate(const QDateTime &date)
{
    const QDateTime local = date.toTimeZone(QTimeZone::systemTimeZone());
    const int offset = local.offsetFromUtc();
    QString zone;
    if (offset == 0) {
        zone = QStringLiteral("Z");
    } else {
        // The sign is added separately: -12600 seconds gives 210 minutes and "-03:30".
        const int minutes = std::abs(offset) / 60;
        zone = QStringLiteral("%1%2:%3")
                   .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                   .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                   .arg(minutes % 60, 2, 10, QLatin1Char('0'));
    }
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + zone;
}

std::optional<QDateTime> BoxAuthObject::parseDate(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2}) (Z|([+-])(\\d{2}):(\\d{2}))$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate day(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    // The pattern checks only digit counts, so month 13 gets this far and is refused here.
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    if (match.captured(7) != QLatin1String("Z")) {
        offset = (match.captured(9).toInt() * 60 + match.captured(10).toInt()) * 60;
        if (match.captured(8) == QLatin1String("-"))
            offset = -offset;
    }
    // With "+02:00" the offset is 7200 seconds, so 03:04:05 becomes 01:04:05 UTC.
    const QDateTime date(day, time, QTimeZone(offset));
    if (!date.isValid())
        return std::nullopt;
    return date.toUTC();
}

} // namespace qrx
