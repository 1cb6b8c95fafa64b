/*
 * Defines the libxml2 functions that the framework calls, under their own global names, and
 * forwards each call to the real function, looked up at run time. The static library object in
 * libXml2() is shared by the forwarders and the availability check. When a lookup gives null, the
 * functions that return a pointer return null and the void ones do nothing, so callers can treat
 * an absent library like a failed parse.
 */
#include "QRXLibXml2Library.h"

#include "QRXSystemLibrary.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace {

// What the framework uses: functions, and xmlFree, a variable that holds libxml2's deallocator.
#define QRX_LIBXML2_SYMBOLS(X)                                                                             \
    X(xmlInitParser)                                                                                       \
    X(xmlNewParserCtxt)                                                                                    \
    X(xmlCtxtReadMemory)                                                                                   \
    X(xmlDocGetRootElement)                                                                                \
    X(xmlNodeListGetString)                                                                                \
    X(xmlFreeDoc)                                                                                          \
    X(xmlFreeParserCtxt)                                                                                   \
    X(xmlFree)

QRX_SYSTEM_LIBRARY_SYMBOLS(QRX_LIBXML2_SYMBOLS)

qrx::QRXSystemLibrary &libXml2()
{
    // A function-local static is built at the first call, so nothing happens at program start and
    // its initialisation is thread-safe.
    static qrx::QRXSystemLibrary library(QRX_LIBXML2_LIBRARY_NAME, kSymbolNames, "XML documents cannot be read");
    return library;
}

// Frees with the deallocator libxml2 holds at the time (a program may have set its own).
void freeWithLibXml2(void *memory)
{
    // The symbol is the address of a variable, not of a function, hence the pointer to a function
    // pointer and the two null checks: one for the lookup, one for the variable's content.
    if (const xmlFreeFunc *deallocator = QRX_SYSTEM_LIBRARY_SYMBOL(libXml2(), xmlFree); deallocator && *deallocator)
        (*deallocator)(memory);
}

} // namespace

#define QRX_LIBXML2(name) QRX_SYSTEM_LIBRARY_SYMBOL(libXml2(), name)

namespace qrx {

bool QRXLibXml2Library::isAvailable()
{
    return libXml2().isAvailable();
}

} // namespace qrx

// Starts out as the forwarder, so code that frees a string from xmlNodeListGetString() through
// xmlFree reaches the real library's deallocator.
xmlFreeFunc xmlFree = &freeWithLibXml2;

void xmlInitParser()
{
    if (const auto real = QRX_LIBXML2(xmlInitParser))
        real();
}

xmlParserCtxtPtr xmlNewParserCtxt()
{
    const auto real = QRX_LIBXML2(xmlNewParserCtxt);
    return real ? real() : nullptr;
}

xmlDocPtr xmlCtxtReadMemory(xmlParserCtxtPtr context, const char *buffer, int size, const char *URL,
                            const char *encoding, int options)
{
    const auto real = QRX_LIBXML2(xmlCtxtReadMemory);
    return real ? real(context, buffer, size, URL, encoding, options) : nullptr;
}

xmlNodePtr xmlDocGetRootElement(const xmlDoc *document)
{
    const auto real = QRX_LIBXML2(xmlDocGetRootElement);
    return real ? real(document) : nullptr;
}

xmlChar *xmlNodeListGetString(xmlDocPtr document, const xmlNode *list, int inLine)
{
    const auto real = QRX_LIBXML2(xmlNodeListGetString);
    return real ? real(document, list, inLine) : nullptr;
}

void xmlFreeDoc(xmlDocPtr document)
{
    if (const auto real = QRX_LIBXML2(xmlFreeDoc))
        real(document);
}

void xmlFreeParserCtxt(xmlParserCtxtPtr context)
{
    if (const auto real = QRX_LIBXML2(xmlFreeParserCtxt))
        real(context);
}
