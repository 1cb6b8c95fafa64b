#pragma once

#include <QtCore/qglobal.h>

// QRXSHARING_EXPORT marks what libQRXSharing exports: the public API a host uses (the plug-in
// protocols, the value types, the output and profile managers, the share history, the keychain's
// status codes, the host-document interfaces). Everything else is compiled with hidden visibility
// and stays inside the library. Put it on a class (`class QRXSHARING_EXPORT QRXError`), or on a free
// function. Protocols are marked too, so that a dynamic_cast across the library's boundary sees
// one type.
#if defined(QRXSHARING_BUILDING_LIBRARY)
#  define QRXSHARING_EXPORT Q_DECL_EXPORT
#else
#  define QRXSHARING_EXPORT Q_DECL_IMPORT
#endif
