/*
 * Builds a searchable drop-down of conversations and keeps one of them chosen while its items are
 * rebuilt. setChannels() replaces the whole menu, while typing in the search field runs
 * filterChannels(), which replaces the items below the field. An item's tag is its index in
 * m_filteredChannels, so tags hold only until that list changes, and the choice is kept by id as
 * well. Picking an item goes through itemTriggered(), which records both and then emits
 * activated().
 */
#include "ChannelPopupButton.h"

#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QWidgetAction>

namespace qrx {

namespace {
const QString kStarPrefix = QStringLiteral("\u2605 ");

int tagOf(const QAction *action)
{
    // An action without data would read as 0, the tag of the first conversation, which is why the
    // search item and the separators are given negative tags.
    return action->data().toInt();
}
} // namespace

ChannelPopupButton::ChannelPopupButton(QWidget *parent)
    : QPushButton(parent)
    , m_menu(new QMenu(this))
{
    setMenu(m_menu);
    connect(m_menu, &QMenu::triggered, this, &ChannelPopupButton::itemTriggered);
    // Handled once the menu is gone, after the chosen item's own handling.
    connect(m_menu, &QMenu::aboutToHide, this, [this] {
        QTimer::singleShot(0, this, &ChannelPopupButton::popupDismissed);
    });
    connect(m_menu, &QMenu::aboutToShow, this, [this] {
        if (m_searchField)
            m_searchField->setFocus();
    });
    reloadChannels();
}

void ChannelPopupButton::setChannels(const SlackChannelList &channels)
{
    m_channels = channels;
    reloadChannels();
}

void ChannelPopupButton::reloadChannels()
{
    m_filteredChannels = m_channels;
    // Clearing deletes the old search item together with its field, and the QPointer to the field
    // turns null until addSearchBar() sets it again. The remembered id is left alone, so
    // selectedChannel() still works although the button shows no text.
    m_menu->clear();
    m_selectedTag = searchItemTag;
    setText(QString());
    addSearchBar();
    addChannels();
}

void ChannelPopupButton::addSearchBar()
{
    auto *item = new QWidgetAction(m_menu);
    item->setData(searchItemTag);
    auto *view = new QWidget;
    view->setFixedSize(340, 30);
    auto *field = new QLineEdit(view);
    field->setGeometry(20, 0, 300, 30);
    connect(field, &QLineEdit::textChanged, this, &ChannelPopupButton::filterChannels);
    // The action takes ownership of the view, and the field goes with it as the view's child.
    item->setDefaultWidget(view);
    m_searchField = field;
    m_menu->addAction(item);
    m_menu->addSeparator()->setData(searchItemTag);
}

void ChannelPopupButton::addChannels()
{
    // Starting from the public type means that a list opening with public channels gets no
    // separator at its top. Public, public, private gives one separator, before the third item.
    ChannelType lastType = ChannelType::publicChannel;
    for (qsizetype i = 0; i < m_filteredChannels.size(); ++i) {
        const SlackChannelPtr &channel = m_filteredChannels.at(i);
        if (channel->type() != lastType) {
            lastType = channel->type();
            // A starred conversation changes the current type without drawing a separator, so an
            // unstarred one of the same type right after it gets none either.
            if (!channel->starred())
                m_menu->addSeparator()->setData(separatorTag);
        }
        const QString title = channel->starred() ? kStarPrefix + channel->displayName() : channel->displayName();
        m_menu->addAction(title)->setData(int(i));
    }
}

void ChannelPopupButton::selectItemWithTag(int tag)
{
    // The selection is cleared first, so a tag without an item, or a negative one, leaves the
    // button blank.
    m_selectedTag = searchItemTag;
    setText(QString());
    const QList<QAction *> items = m_menu->actions();
    for (QAction *item : items) {
        if (!item->isSeparator() && tagOf(item) == tag && tag >= 0) {
            m_selectedTag = tag;
            setText(item->text());
            return;
        }
    }
}

void ChannelPopupButton::selectChannel(const QString &channelId)
{
    m_selectedChannelId = channelId;
    int tag = 0;
    for (qsizetype i = 0; i < m_filteredChannels.size(); ++i) {
        if (m_filteredChannels.at(i)->channelId() == channelId) {
            tag = int(i);
            break;
        }
    }
    selectItemWithTag(tag);
}

SlackChannelPtr ChannelPopupButton::selectedChannel() const
{
    if (!m_selectedChannelId)
        return m_channels.isEmpty() ? nullptr : m_channels.first();
    for (const SlackChannelPtr &channel : m_channels) {
        if (channel->channelId() == *m_selectedChannelId)
            return channel;
    }
    return nullptr;
}

void ChannelPopupButton::itemTriggered(QAction *action)
{
    const int tag = tagOf(action);
    if (action->isSeparator() || tag < 0 || tag >= m_filteredChannels.size())
        return;
    m_selectedTag = tag;
    setText(action->text());
    // The id is stored before activated() is emitted, so that a receiver calling selectedChannel()
    // gets the new choice.
    m_selectedChannelId = m_filteredChannels.at(tag)->channelId();
    Q_EMIT activated();
}

void ChannelPopupButton::filterChannels()
{
    // The tag has to be turned into an id before the filtered list is replaced, because the same
    // index may then mean another conversation.
    if (m_selectedTag >= 0 && m_selectedTag < m_filteredChannels.size())
        m_selectedChannelId = m_filteredChannels.at(m_selectedTag)->channelId();

    const QString term = m_searchField ? m_searchField->text().toLower() : QString();
    if (term == m_lastSearchTerm)
        return;
    m_lastSearchTerm = term;

    // Everything below the search item goes, its separator included.
    const QList<QAction *> items = m_menu->actions();
    // The search item at index 0 stays in place, so the field keeps its text and focus while the
    // user types.
    for (qsizetype i = 1; i < items.size(); ++i) {
        m_menu->removeAction(items.at(i));
        items.at(i)->deleteLater();
    }
    m_selectedTag = searchItemTag;
    setText(QString());

    if (term.isEmpty()) {
        m_filteredChannels = m_channels;
    } else {
        m_filteredChannels.clear();
        for (const SlackChannelPtr &channel : std::as_const(m_channels)) {
            if (channel->displayName().toLower().contains(term))
                m_filteredChannels.append(channel);
        }
    }
    addChannels();

    // With #general, #dev and #design listed and #design chosen (tag 2), typing "de" leaves #dev
    // and #design, and the choice is selected again as tag 1. Typing "gen" hides it and blanks the
    // button, but the id stays, so a later search or closing the menu brings it back.
    if (m_selectedChannelId) {
        for (qsizetype i = 0; i < m_filteredChannels.size(); ++i) {
            if (m_filteredChannels.at(i)->channelId() == *m_selectedChannelId) {
                selectItemWithTag(int(i));
                break;
            }
        }
    }
}

void ChannelPopupButton::popupDismissed()
{
    if (m_searchField) {
        // Cleared quietly, then filtered once.
        const QSignalBlocker blocker(m_searchField);
        m_searchField->clear();
    }
    filterChannels();
}

} // namespace qrx
