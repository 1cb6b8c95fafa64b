#pragma once

#include <QRXSharing/Platform/QRXLocalization.h>

namespace qrx::msexcel {

// The output's string table.
inline constexpr QRXStringTable tr{"Plugin-MSExcel"};

inline constexpr char kBundleIdentifier[] = "com.velmarine.shareplugin.MSExcel";
// The application as the scripting system knows it.
inline constexpr char kApplicationName[] = "Microsoft Excel";

} // namespace qrx::msexcel
