/*
 * Checks the channel menu of the Slack output by turning it into a list of strings. Tests fill a
 * button with channels, then type in its search field, trigger an action or select by id, and
 * compare the layout, the selected channel and the tag. The search field sits inside the menu as
 * its first item, so filtering has to rebuild the rest of the menu around it.
 */
#include <QRXSharingPlugins/Slack/ChannelPopupButton.h>

#include <tests/support/QRXTestEnvironment.h>
#include <tests/support/QRXTestPrinters.h>

#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QWidgetAction>

#include <gtest/gtest.h>

using namespace qrx;

namespace {

SlackChannelPtr channel(const char *name, const char *id, ChannelType type, bool starred = false)
{
    return SlackChannel::fromDictionary({{QStringLiteral("channelName"), QString::fromUtf8(name)},
                                         {QStringLiteral("channelId"), QString::fromUtf8(id)},
                                         {QStringLiteral("channelType"), qint64(type)},
                                         {QStringLiteral("channelStarred"), starred}});
}

// The menu as text: "[search]" for the search item, "-" for a separator, else the title.
QStringList menuLayout(const ChannelPopupButton &button)
{
    QStringList layout;
    const QList<QAction *> actions = button.channelMenu()->actions();
    for (const QAction *action : actions) {
        // Tested first, since the search item is a widget action and has no title worth comparing.
        if (qobject_cast<const QWidgetAction *>(action))
            layout.append(QStringLiteral("[search]"));
        else if (action->isSeparator())
            layout.append(QStringLiteral("-"));
        else
            layout.append(action->text());
    }
    return layout;
}

QStringList titles(const QStringList &layout)
{
    QStringList result;
    for (const QString &item : layout) {
        if (item != QLatin1String("-") && item != QLatin1String("[search]"))
            result.append(item);
    }
    return result;
}

// The ids do not follow the order of the list: position 0 is "C2" and position 1 is "C1". A test
// that mixes up tag and id therefore fails.
SlackChannelList threeChannels()
{
    return {channel("design", "C2", ChannelType::publicChannel), channel("general", "C1", ChannelType::publicChannel),
            channel("George", "D1", ChannelType::directMessage)};
}

TEST(ChannelPopupButton, MenuGroupsTypesBelowTheSearchItem)
{
    ChannelPopupButton button;
    // The search item and its separator are there before any channels are set.
    EXPECT_EQ(menuLayout(button), (QStringList{"[search]", "-"}));

    button.setChannels({channel("dm", "D1", ChannelType::directMessage, true), channel("A", "C1", ChannelType::publicChannel),
                        channel("B", "C2", ChannelType::publicChannel), channel("priv", "P1", ChannelType::privateChannel)});
    // A starred conversation leaves its type's group and moves to the front with a star. Public
    // channels show "#", direct messages "@" and private channels no prefix.
    EXPECT_EQ(menuLayout(button), (QStringList{"[search]", "-", "\u2605 @dm", "-", "#A", "#B", "-", "priv"}));
    const QWidgetAction *search = qobject_cast<QWidgetAction *>(button.channelMenu()->actions().first());
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->defaultWidget()->size(), QSize(340, 30));
    EXPECT_EQ(button.searchField()->geometry(), QRect(20, 0, 300, 30));

    button.setChannels({channel("priv", "P1", ChannelType::privateChannel)});
    // The first separator belongs to the search item and the second opens the private group, so
    // two meet when the groups before it are empty.
    EXPECT_EQ(menuLayout(button), (QStringList{"[search]", "-", "-", "priv"}));
}

// "#" and "@" match although no channel name contains them, so the search runs on the title with
// its prefix. The star finds nothing because none of the three is starred.
TEST(ChannelPopupButton, TypingNarrowsTheListByDisplayName)
{
    const struct
    {
        const char *typed;
        QStringList shown;
    } cases[] = {
        {"ge", {"#general", "@George"}},
        {"GE", {"#general", "@George"}},
        {"#", {"#design", "#general"}},
        {"@", {"@George"}},
        {"\u2605", {}},
        {"", {"#design", "#general", "@George"}},
    };
    ChannelPopupButton button;
    button.setChannels(threeChannels());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        // The same button is used throughout, so each term must filter the full list and not what
        // the last one left: after the star has emptied the menu, an empty term brings back all
        // three.
        button.searchField()->setText(QString::fromUtf8(c.typed));
        EXPECT_EQ(titles(menuLayout(button)), c.shown);
        EXPECT_EQ(menuLayout(button).first(), QStringLiteral("[search]"));
    }
}

TEST(ChannelPopupButton, UnchangedTermLeavesTheMenuAlone)
{
    ChannelPopupButton button;
    button.setChannels(threeChannels());
    button.searchField()->setText(QStringLiteral("ge"));
    // Keeps the action pointers, not the titles: a rebuilt menu could read the same but would hold
    // new actions.
    const QList<QAction *> before = button.channelMenu()->actions();
    button.searchField()->setText(QStringLiteral("GE"));   // the same term once lower-cased
    EXPECT_EQ(button.channelMenu()->actions(), before);
}

TEST(ChannelPopupButton, ClosingTheMenuClearsTheSearchAndKeepsTheChoice)
{
    ChannelPopupButton button;
    button.setChannels(threeChannels());
    button.searchField()->setText(QStringLiteral("geo"));
    QSignalSpy activated(&button, &ChannelPopupButton::activated);
    // "geo" leaves George as the one match, so the last action is his.
    QAction *george = button.channelMenu()->actions().last();
    ASSERT_EQ(george->text(), QStringLiteral("@George"));
    george->trigger();
    EXPECT_EQ(activated.count(), 1);
    ASSERT_NE(button.selectedChannel(), nullptr);
    EXPECT_EQ(button.selectedChannel()->channelId(), QStringLiteral("D1"));

    // Called directly, in place of a real menu closing.
    button.popupDismissed();
    EXPECT_EQ(button.searchField()->text(), QString());
    // Every conversation is back; the separator below the search item is not.
    EXPECT_EQ(menuLayout(button), (QStringList{"[search]", "#design", "#general", "-", "@George"}));
    // The tag is the position in the full channel list. George was the one match while the search
    // was on and still gets 2, so the choice survives the rebuild.
    EXPECT_EQ(button.selectedTag(), 2);
    EXPECT_EQ(button.text(), QStringLiteral("@George"));
}

TEST(ChannelPopupButton, SelectionByIdFallsBackToTheFirstItem)
{
    ChannelPopupButton button;
    button.setChannels(threeChannels());
    ASSERT_NE(button.selectedChannel(), nullptr);
    EXPECT_EQ(button.selectedChannel()->channelId(), QStringLiteral("C2"));   // nothing remembered: the first

    button.selectChannel(QStringLiteral("C1"));
    EXPECT_EQ(button.selectedTag(), 1);
    EXPECT_EQ(button.text(), QStringLiteral("#general"));

    button.selectChannel(QStringLiteral("gone"));
    // Tag 0 is also the position of "design", so the null channel is what tells an unknown id from
    // a real choice of the first one.
    EXPECT_EQ(button.selectedTag(), 0);
    EXPECT_EQ(button.selectedChannel(), nullptr);
}

} // namespace
