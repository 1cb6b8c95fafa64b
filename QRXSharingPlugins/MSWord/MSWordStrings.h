#pragma once

#include <QRXSharing/Platform/QRXLocalization.h>

namespace qrx::msword {

// The output's string table.
inline constexpr QRXStringTable tr{"Plugin-MSWord"};

inline constexpr char kBundleIdentifier[] = "com.velmarine.shareplugin.MSWord";
// The application as the scripting system knows it.
inline constexpr char kApplicationName[] = "Microsoft Word";

} // namespace qrx::msword
