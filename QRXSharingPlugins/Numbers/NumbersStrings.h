#pragma once

#include <QRXSharing/Platform/QRXLocalization.h>

namespace qrx::numbers {

// The output's string table.
inline constexpr QRXStringTable tr{"Plugin-Numbers"};

inline constexpr char kBundleIdentifier[] = "com.velmarine.shareplugin.iWorkNumbers";
// The application as the scripting system knows it.
inline constexpr char kApplicationName[] = "Numbers";

} // namespace qrx::numbers
