#pragma once

#include "DropboxClient.h"

#include <QList>

#include <functional>
#include <memory>

namespace qrx {

// One folder of the browser's tree: the entry's metadata, its parent (none for the root) and its
// child folders in display order, listed once.
class DropboxBrowserFolder : public std::enable_shared_from_this<DropboxBrowserFolder>
{
public:
    using Ptr = std::shared_ptr<DropboxBrowserFolder>;

    DropboxBrowserFolder(DropboxMetadata metadata, const Ptr &parent);
    // The root of the user's Dropbox: named "Dropbox", lower-case path "".
    static Ptr makeRoot();

    const DropboxMetadata &metadata() const { return m_metadata; }
    Ptr parent() const { return m_parent.lock(); }
    const QList<Ptr> &children() const { return m_children; }
    bool hasLoadedChildren() const { return m_hasLoadedChildren; }
    // The name shown for the folder ("Dropbox" when the name is "/").
    QString displayName() const;

    // Appends the page's folders (files are skipped) as children; the folder counts as listed.
    void addChildren(const QList<DropboxMetadata> &entries);
    void clearChildren();
    // Sorts the children by name with the locale's comparison, ignoring letter case.
    void sortChildren(bool ascending);
    // Whether the browser keeps the entry: folders only (only files carry a server-modified time).
    static bool supportsFile(const DropboxMetadata &entry) { return !entry.serverModified.has_value(); }

private:
    DropboxMetadata m_metadata;
    std::weak_ptr<DropboxBrowserFolder> m_parent;
    QList<Ptr> m_children;
    bool m_hasLoadedChildren = false;
};

} // namespace qrx
