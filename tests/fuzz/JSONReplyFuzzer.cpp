// The one reader of the web services' JSON replies: the reply as an object and a dictionary, and
// every value in it read as each type.
#include "QRXFuzzSupport.h"

#include <QRXSharing/HTTP/JSONReplyReader.h>

using namespace qrx;

namespace {
void readAll(const QVariant &value, int depth)
{
    (void)JSONReplyReader::string(value);
    (void)JSONReplyReader::integer(value);
    (void)JSONReplyReader::boolean(value);
    if (depth > 64)
        return;
    if (const auto map = JSONReplyReader::dictionary(value)) {
        for (const QVariant &entry : *map)
            readAll(entry, depth + 1);
    } else if (const auto list = JSONReplyReader::array(value)) {
        for (const QVariant &entry : *list)
            readAll(entry, depth + 1);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialise();
    const QByteArray bytes = fuzz::bytes(data, size);
    if (const auto object = JSONReplyReader::object(bytes)) {
        for (auto it = object->constBegin(); it != object->constEnd(); ++it)
            (void)JSONReplyReader::integer(it.value());
    }
    if (const auto dictionary = JSONReplyReader::dictionary(bytes))
        readAll(*dictionary, 0);
    return 0;
}
