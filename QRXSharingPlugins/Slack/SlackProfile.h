#pragma once

#include "SlackChannel.h"

#include <QRXSharing/Platform/QRXNotificationCenter.h>
#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingProfileProtocol.h>
#include <QRXSharing/PluginFramework/QRXSharingRedirectRoute.h>

#include <QDateTime>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace qrx {

class ChannelLoadDelegate;

// One Slack destination: the signed-in account and workspace, the chosen conversation and a
// cached, sorted list of the workspace's conversations. It runs the OAuth sign-in through the host
// and keeps the access token in the keychain ("Velmarine Slack Plugin", account
// "<e-mail>:<workspace>"). Main thread only; always held by a shared pointer, which its web
// completions hold weakly.
class SlackProfile : public QRXSharingProfileProtocol,
                     public QRXSharingProfileSignOutProtocol,
                     public QRXSharingProfileAuthFlowProtocol,
                     public QRXSharingProfileRedirectProtocol,
                     public std::enable_shared_from_this<SlackProfile>
{
    QRX_OBJECT(SlackProfile)

public:
    SlackProfile();
    // The settings the dictionary holds; values of another type are ignored. Nothing is signed in,
    // the keychain is not read.
    explicit SlackProfile(const QVariantMap &dictionary);
    ~SlackProfile() override;

    static std::shared_ptr<SlackProfile> profileWithDictionary(const std::optional<QVariantMap> &dictionary);
    static std::shared_ptr<SlackProfile> defaultProfile();

    // Also saves the token in the keychain when the account and the workspace are known.
    QVariantMap serializeToDictionary() override;
    QString guid() const override { return m_guid; }
    void setGuid(const QString &guid) override { m_guid = guid; }
    bool isValid() const override { return true; }

    // Opens the authorize page in the browser with a new state; returns null.
    QRXObjectPtr authFlowWithCompletionHandler(QRXAuthCompletion completion) override;
    // Deletes the keychain item and forgets the token, the code, the account and the chosen
    // conversation.
    void signOut() override;

    // The host's hand-back of the redirect ("response": the URL). Accepts the code only when the
    // redirect carries the state of the pending sign-in, then exchanges it for a token. The
    // completion runs once: when the signed-in account has been looked up (or the lookup found
    // none), or at once when the hand-back holds no URL with a query; it is released after it has
    // run, and replaced by the next hand-back's. Answers isSignedIn().
    bool completeAuth(const QVariantMap &userInfo, std::function<void()> completion);
    // A sign-in is pending and the redirect's query carries its state (the last "state" decides).
    bool awaitsRedirect(const QUrl &redirect) const override;

    bool isSignedIn();
    // The token in memory, read from the keychain first when there is none.
    std::optional<QString> authToken();
    QString userAccount() const { return m_userAccount; }
    QString workspaceName() const { return m_workspaceName; }
    std::optional<QString> selectedChannel() const { return m_selectedChannel; }
    void setSelectedChannel(const std::optional<QString> &channelId) { m_selectedChannel = channelId; }
    SlackChannelList channels() const { return m_channels; }
    std::optional<QDateTime> lastLoadDate() const { return m_lastLoadDate; }
    void setLastLoadDate(const std::optional<QDateTime> &date) { m_lastLoadDate = date; }
    QString authState() const { return m_authState; }
    std::optional<QString> authCode() const { return m_authCode; }
    // Held weakly: it must outlive the profile or be replaced first.
    void setChannelLoadDelegate(ChannelLoadDelegate *delegate) { m_channelLoadDelegate = delegate; }
    ChannelLoadDelegate *channelLoadDelegate() const { return m_channelLoadDelegate; }

    // Reloads the list when it is stale and tells the delegate when it is ready (at once when
    // the cache is fresh). Does nothing without a token.
    void loadChannels();
    // Whether the cache is stale at `now`: empty, undated, or sorted more than 60 seconds earlier.
    bool shouldLoadChannels(const QDateTime &now = QDateTime::currentDateTimeUtc()) const;
    // Starred first, then by type, then by display name; tells the delegate.
    void sortChannels();
    static SlackChannelList addStars(const SlackChannelList &channels, const std::optional<QStringList> &starredChannels);

    static QString keychainName();
    QString keychainAccountName() const;

private:
    void setAuthCode(const std::optional<QString> &code);
    void setAuthToken(const std::optional<QString> &token);
    void setUserAccount(const QString &account);
    void loadUserProfile();
    void runCompletion();
    void readSecureDataFromKeychain();
    void writeSecureDataToKeychain();

    QString m_guid;
    std::optional<QString> m_authCode;
    QString m_userAccount;
    QString m_workspaceName;
    std::optional<QString> m_selectedChannel;
    SlackChannelList m_channels;
    ChannelLoadDelegate *m_channelLoadDelegate = nullptr;
    QString m_authState;
    std::function<void()> m_completion;
    std::optional<QString> m_authToken;
    std::optional<QDateTime> m_lastLoadDate;
    std::optional<QRXNotificationCenter::Token> m_nameRefreshObserver;
};

} // namespace qrx
