#pragma once

#include <QRXSharing/Platform/QRXLocalization.h>

namespace qrx::program {

// The output's string table.
inline constexpr QRXStringTable tr{"Plugin-Program"};

inline constexpr char kErrorDomain[] = "com.velmarine.shareplugin.Program";
inline constexpr char kBundleIdentifier[] = "com.velmarine.shareplugin.Program";
// Posted when a destination's application icon changes; nothing in the framework observes it.
inline constexpr char kIconChangedNotification[] = "outputProfileIconChangedNotification";
inline constexpr char kProfileGuidKey[] = "profileGuid";
inline constexpr char kProfileImageKey[] = "profileImage";

} // namespace qrx::program
