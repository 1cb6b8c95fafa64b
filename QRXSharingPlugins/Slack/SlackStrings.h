#pragma once

#include <QRXSharing/Platform/QRXLocalization.h>

namespace qrx::slack {

// The output's string table.
inline constexpr QRXStringTable tr{"Plugin-Slack"};

inline constexpr char kBundleIdentifier[] = "com.velmarine.shareplugin.Slack";
inline constexpr char kErrorDomain[] = "Slack";

} // namespace qrx::slack
