#pragma once

#include <QRXSharing/Platform/QRXLocalization.h>

namespace qrx::ftp {

// The output's string table.
inline constexpr QRXStringTable tr{"Plugin-FTP"};

inline constexpr char kErrorDomain[] = "FTP";
inline constexpr char kBundleIdentifier[] = "com.velmarine.shareplugin.FTP";

// The keychain service of the stored passwords. Never localised: a translated name would no longer
// find the passwords stored under the original one.
inline constexpr char kPasswordManagerServiceName[] = NEVER_TRANSLATE("Velmarine FTP Output");

// The placeholders of the custom code. Never localised: saved patterns hold them literally.
inline constexpr char kFileNamePlaceholder[] = NEVER_TRANSLATE("[filename]");
inline constexpr char kFileHashPlaceholder[] = NEVER_TRANSLATE("[filehash]");
inline constexpr char kDatePlaceholder[] = NEVER_TRANSLATE("[date]");

} // namespace qrx::ftp
