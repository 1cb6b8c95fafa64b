// The Slack output's replies: the user's profile and a conversation.
#include "QRXFuzzSupport.h"

#include <QRXSharing/HTTP/JSONReplyReader.h>
#include <QRXSharingPlugins/Slack/SlackChannel.h>
#include <QRXSharingPlugins/Slack/SlackUserProfile.h>

using namespace qrx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialise();
    // When the bytes hold no dictionary, the empty optional still goes to both readers, so they
    // meet that case too.
    const std::optional<QVariantMap> reply = JSONReplyReader::dictionary(fuzz::bytes(data, size));
    (void)SlackUserProfile::fromJson(reply);
    (void)SlackChannel::fromJson(reply, QStringLiteral("xoxp-token"));
    if (reply) {
        // Top-level values that are dictionaries themselves are tried as well: {"a": {"b": 1}}
        // reaches the readers whole and then as {"b": 1}.
        for (const QVariant &value : *reply) {
            if (const auto inner = JSONReplyReader::dictionary(value)) {
                (void)SlackUserProfile::fromJson(inner);
                (void)SlackChannel::fromJson(inner, QStringLiteral("xoxp-token"));
            }
        }
    }
    return 0;
}
