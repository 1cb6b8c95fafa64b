// The Box output's replies: folders, the user, the token reply and the keychain record of tokens.
#include "QRXFuzzSupport.h"

#include <QRXSharing/HTTP/JSONReplyReader.h>
#include <QRXSharingPlugins/Box/BoxAuthObject.h>
#include <QRXSharingPlugins/Box/BoxFolderInfo.h>
#include <QRXSharingPlugins/Box/BoxJSON.h>
#include <QRXSharingPlugins/Box/BoxUserProfile.h>

using namespace qrx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialise();
    const QByteArray bytes = fuzz::bytes(data, size);
    // Empty when the bytes give no dictionary; it is passed on regardless, so the readers below
    // also meet a missing reply.
    const std::optional<QVariantMap> reply = JSONReplyReader::dictionary(bytes);
    (void)BoxFolderInfo::fromJSON(reply);
    (void)BoxUserProfile::fromJSON(reply);
    const BoxAuthObject tokens(reply);
    (void)tokens.serializeToDictionary();
    // The same bytes again, now as the text of a stored record; tokens are built only if it
    // converts. Results are discarded throughout, so an input fails only by crashing or tripping a
    // sanitizer.
    if (const auto record = box::convertToDictionary(QString::fromUtf8(bytes)))
        (void)BoxAuthObject(record).isValid();
    (void)BoxAuthObject::parseDate(QString::fromUtf8(bytes));
    return 0;
}
