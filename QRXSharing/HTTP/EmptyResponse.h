#pragma once

#include <QJsonObject>
#include <QJsonValue>

#include <optional>

namespace qrx {

// The response type for answers whose content does not matter: it reads no key, so it decodes from
// any JSON value, and always from an answer's header fields.
struct EmptyResponse
{
    static std::optional<EmptyResponse> fromJSON(const QJsonValue &) { return EmptyResponse{}; }
    QJsonObject toJSON() const { return {}; }

    bool operator==(const EmptyResponse &) const = default;
};

} // namespace qrx
