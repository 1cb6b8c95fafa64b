#pragma once

#include <QRXSharing/Platform/QRXLocalization.h>

namespace qrx::keynote {

// The output's string table.
inline constexpr QRXStringTable tr{"Plugin-Keynote"};

inline constexpr char kBundleIdentifier[] = "com.velmarine.shareplugin.iWorkKeynote";
// The application as the scripting system knows it.
inline constexpr char kApplicationName[] = "Keynote";

} // namespace qrx::keynote
