#pragma once

#include <QRXSharing/Platform/QRXLocalization.h>

namespace qrx::mspowerpoint {

// The output's string table.
inline constexpr QRXStringTable tr{"Plugin-MSPowerPoint"};

inline constexpr char kBundleIdentifier[] = "com.velmarine.shareplugin.MSPowerPoint";
// The application as the scripting system knows it.
inline constexpr char kApplicationName[] = "Microsoft PowerPoint";

} // namespace qrx::mspowerpoint
