#pragma once

#include <QString>
#include <QUrl>

namespace qrx {

// The URL with the path appended: its own path, one "/", then `path` (whose "/" separate
// components).
QUrl panoptoJoinPath(const QUrl &url, const QString &path);
// The URL with `component` appended as exactly one path component ("/" inside it is encoded).
QUrl panoptoAppendComponent(const QUrl &url, const QString &component);

} // namespace qrx
