#pragma once

namespace qrx {

// libxml2, opened on first use (see QRXSystemLibrary): the framework calls libxml2's functions as
// usual (libxml/parser.h, libxml/tree.h), but does not link the library; QRXLibXml2Library.cpp
// defines the functions the framework uses (and xmlFree, which libxml2 keeps in a variable), each
// forwarding to the real one. Without libxml2 each fails as libxml2 does when it runs out of memory
// (no context, no document), so no document can be read, and that is logged once.
//
// Code that needs another libxml2 function adds it to the table there; the link fails until it
// does. Targets link qrx_libxml2_headers, not LibXml2::LibXml2.
class QRXLibXml2Library
{
public:
    // Whether libxml2 could be opened and has every function the framework uses.
    static bool isAvailable();
};

} // namespace qrx
