#pragma once

#include <QRXSharing/Platform/QRXLocalization.h>

namespace qrx::email {

// The output's string table.
inline constexpr QRXStringTable tr{"Plugin-Email"};

inline constexpr char kBundleIdentifier[] = "com.velmarine.shareplugin.Email";
// The one mail client the output drives: its name and its application identifier.
inline constexpr char kOutlookName[] = "Microsoft Outlook";
inline constexpr char kOutlookIdentifier[] = "com.microsoft.Outlook";

} // namespace qrx::email
