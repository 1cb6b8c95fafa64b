#pragma once

#include <QRXSharing/Platform/QRXLocalization.h>

namespace qrx::pages {

// The output's string table.
inline constexpr QRXStringTable tr{"Plugin-Pages"};

inline constexpr char kBundleIdentifier[] = "com.velmarine.shareplugin.iWorkPages";
// The application as the scripting system knows it.
inline constexpr char kApplicationName[] = "Pages";

} // namespace qrx::pages
