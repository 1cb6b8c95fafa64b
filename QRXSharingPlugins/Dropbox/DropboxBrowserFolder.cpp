/*
 * Holds the browsed folders as a tree that is filled page by page. Parents own their children
 * through shared pointers while a child refers back weakly, so dropping a parent frees its subtree
 * unless something else holds it.
 */
#include "DropboxBrowserFolder.h"

#include "DropboxProfile.h"

#include <algorithm>

namespace qrx {

DropboxBrowserFolder::DropboxBrowserFolder(DropboxMetadata metadata, const Ptr &parent)
    : m_metadata(std::move(metadata)), m_parent(parent)
{
}

DropboxBrowserFolder::Ptr DropboxBrowserFolder::makeRoot()
{
    return std::make_shared<DropboxBrowserFolder>(
        DropboxMetadata{QLatin1String(DropboxProfile::rootFolderName), QString(), QString(), std::nullopt}, nullptr);
}

QString DropboxBrowserFolder::displayName() const
{
    return m_metadata.name == QLatin1String("/") ? QLatin1String(DropboxProfile::rootFolderName) : m_metadata.name;
}

void DropboxBrowserFolder::addChildren(const QList<DropboxMetadata> &entries)
{
    for (const DropboxMetadata &entry : entries) {
        // shared_from_this needs this folder to be held by a shared_ptr already, as makeRoot and
        // the make_shared call here ensure.
        if (supportsFile(entry))
            m_children.append(std::make_shared<DropboxBrowserFolder>(entry, shared_from_this()));
    }
    m_hasLoadedChildren = true;
}

void DropboxBrowserFolder::clearChildren()
{
    m_children.clear();
}

void DropboxBrowserFolder::sortChildren(bool ascending)
{
    std::stable_sort(m_children.begin(), m_children.end(), [ascending](const Ptr &a, const Ptr &b) {
        // The locale's order, letter case only breaking ties ("a", "b", "C").
        int order = QString::localeAwareCompare(a->metadata().name.toCaseFolded(), b->metadata().name.toCaseFolded());
        if (order == 0)
            order = QString::localeAwareCompare(a->metadata().name, b->metadata().name);
        // Equal names give false in both directions, as stable_sort requires, and so keep their
        // order.
        return ascending ? order < 0 : order > 0;
    });
}

} // namespace qrx
