/*
 * Defines the plugin's translation table, bundle identifier, and error domains and codes in one
 * place. The constants are inline, so the sources that include them share one definition without
 * breaking the one-definition rule.
 */
#pragma once

#include <QRXSharing/Platform/QRXLocalization.h>

namespace qrx::lessora {

// The output's string table.
inline constexpr QRXStringTable tr{"Plugin-Lessora"};

inline constexpr char kBundleIdentifier[] = "com.velmarine.shareplugin.Lessora";
inline constexpr char kURLErrorDomain[] = "NSURLErrorDomain";
inline constexpr char kCocoaErrorDomain[] = "NSCocoaErrorDomain";

// URL-loading codes the output reports.
inline constexpr qint64 kURLErrorUnknown = -1;
inline constexpr qint64 kURLErrorBadURL = -1000;
inline constexpr qint64 kURLErrorUserAuthenticationRequired = -1013;
inline constexpr qint64 kURLErrorSecureConnectionRequired = -1022;

} // namespace qrx::lessora
