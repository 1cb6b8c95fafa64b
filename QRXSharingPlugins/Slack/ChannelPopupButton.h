#pragma once

#include "SlackChannel.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <optional>

class QAction;
class QLineEdit;
class QMenu;

namespace qrx {

// A pop-up button listing conversations, whose menu starts with a search field: typing narrows
// the list to the conversations whose display name contains the text (case-insensitively).
// Below the search field: one item per conversation, titled with its display name ("★ " before
// starred ones), tagged with its index in the listed conversations, with separators between
// groups of conversation types. The chosen conversation is remembered by id across rebuilds.
// The button emits activated() when the user picks a conversation.
class ChannelPopupButton : public QPushButton
{
    Q_OBJECT

public:
    explicit ChannelPopupButton(QWidget *parent = nullptr);

    SlackChannelList channels() const { return m_channels; }
    // Rebuilds the whole menu from the list.
    void setChannels(const SlackChannelList &channels);

    // Remembers the conversation and selects its item (the first item when it is not listed).
    void selectChannel(const QString &channelId);
    // The remembered conversation, looked up in the whole list; without one, the first conversation.
    SlackChannelPtr selectedChannel() const;

    // The menu closed: the search is cleared and the whole list comes back.
    void popupDismissed();

    QMenu *channelMenu() const { return m_menu; }
    QLineEdit *searchField() const { return m_searchField; }
    SlackChannelList filteredChannels() const { return m_filteredChannels; }
    // The tag of the selected item: a conversation's index, or -1 when none is selected.
    int selectedTag() const { return m_selectedTag; }

    // Tags of the items that are not conversations.
    static constexpr int searchItemTag = -1;
    static constexpr int separatorTag = -2;

Q_SIGNALS:
    void activated();

private:
    void reloadChannels();
    void addSearchBar();
    void addChannels();
    void filterChannels();
    void selectItemWithTag(int tag);
    void itemTriggered(QAction *action);

    QMenu *m_menu;
    QPointer<QLineEdit> m_searchField;
    SlackChannelList m_filteredChannels;
    std::optional<QString> m_selectedChannelId;
    QString m_lastSearchTerm;
    SlackChannelList m_channels;
    int m_selectedTag = searchItemTag;
};

} // namespace qrx
