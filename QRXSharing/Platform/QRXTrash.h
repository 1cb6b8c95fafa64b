#pragma once

#include <QString>

namespace qrx {

// The user's Trash, kept the way freedesktop.org desktops keep it: a trashed item moves into the
// Trash's "files" folder, and an "info" file beside it records where it came from and when, so the
// desktop's file manager can list and restore it.
//
// Items on the same file system as the user's data folder ($XDG_DATA_HOME) go to its "Trash"
// folder; items elsewhere go to the Trash at the top of their own file system (".Trash/<uid>" when
// the administrator has set it up, else ".Trash-<uid>"). Items are only ever renamed, never copied,
// so a move either happens completely or not at all.
class QRXTrash
{
public:
    // Moves a file or folder (with everything in it) to the Trash; true when it was moved. On success
    // trashedPath, when given, receives the item's new path.
    static bool trashItem(const QString &path, QString *trashedPath = nullptr);
};

} // namespace qrx
