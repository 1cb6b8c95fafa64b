/*
 * Keeps one Slack account's settings, takes it through the OAuth sign-in and maintains its list of
 * conversations. A sign-in runs as a chain: authFlowWithCompletionHandler() sets a state and opens
 * the browser, completeAuth() matches the redirect against it, setAuthCode() trades the code for a
 * token, and setAuthToken() starts the account lookup that ends in runCompletion(). The list has a
 * chain of its own, from loadChannels() through the stars to sortChannels(), which dates the cache
 * and tells the delegate. Account and workspace together name the keychain item, so both must be
 * known before the token can be read or saved.
 */
#include "SlackProfile.h"

#include <QRXSharing/HTTP/JSONReplyReader.h>

#include "ChannelLoadDelegate.h"
#include "SlackAPI.h"
#include "SlackConstants.h"

#include <QRXSharing/Platform/QRXLocalization.h>
#include <QRXSharing/Platform/QRXWorkspace.h>
#include <QRXSharing/KeyChain/QRXKeyChain.h>

#include <QUuid>

#include <algorithm>

namespace qrx {

QRX_DEFINE_CLASS(SlackProfile)

namespace {
const QString selectedChannelKey = QStringLiteral(NEVER_TRANSLATE("selectedChannelKey"));
const QString accountKey = QStringLiteral(NEVER_TRANSLATE("accountKey"));
const QString workspaceKey = QStringLiteral(NEVER_TRANSLATE("workspaceKey"));
const QString channelsKey = QStringLiteral(NEVER_TRANSLATE("channelsKey"));
const QString lastLoadDateKey = QStringLiteral(NEVER_TRANSLATE("lastLoadDateKey"));
// Local time, as the settings have always held it.
const QString kDateFormat = QStringLiteral(NEVER_TRANSLATE("yyyy-MM-dd_HH-mm-ss"));
constexpr qint64 kChannelCacheMs = 60 * 1000;

std::optional<QString> stringValue(const QVariant &value)
{
    return JSONReplyReader::string(value);
}

// Text order by Unicode scalar values of the canonical form: no locale rules.
bool textLess(const QString &a, const QString &b)
{
    // Decomposing first makes a precomposed é equal to e followed by a combining accent. Comparing
    // whole code points keeps the order right beyond 16 bits: U+1F600 begins with the surrogate
    // D83D in UTF-16 and would otherwise sort before U+FF01. Case counts, so "Z" (5A) comes before
    // "a" (61).
    const QList<uint> x = a.normalized(QString::NormalizationForm_D).toUcs4();
    const QList<uint> y = b.normalized(QString::NormalizationForm_D).toUcs4();
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}
} // namespace

SlackProfile::SlackProfile() = default;

SlackProfile::SlackProfile(const QVariantMap &dictionary)
{
    if (auto channel = stringValue(dictionary.value(selectedChannelKey)))
        m_selectedChannel = channel;
    m_userAccount = stringValue(dictionary.value(accountKey)).value_or(QString());
    m_workspaceName = stringValue(dictionary.value(workspaceKey)).value_or(QString());
    const QVariant channels = dictionary.value(channelsKey);
    if (channels.typeId() == QMetaType::QVariantList) {
        const QVariantList entries = channels.toList();
        const bool allDictionaries = std::all_of(entries.begin(), entries.end(), [](const QVariant &entry) {
            return entry.typeId() == QMetaType::QVariantMap;
        });
        // A single entry that is not a map discards the whole list, while a map that
        // fromDictionary() turns down is merely skipped. If nothing remains, shouldLoadChannels()
        // asks for a reload.
        if (allDictionaries) {
            for (const QVariant &entry : entries) {
                if (auto channel = SlackChannel::fromDictionary(entry.toMap()))
                    m_channels.append(channel);
            }
        }
    }
    if (auto text = stringValue(dictionary.value(lastLoadDateKey))) {
        // Read back as local time in whole seconds, matching what serializeToDictionary() writes.
        // Text that does not fit the format leaves the list undated, and so stale.
        const QDateTime date = QDateTime::fromString(*text, kDateFormat);
        if (date.isValid())
            m_lastLoadDate = date;
    }
}

SlackProfile::~SlackProfile()
{
    // loadChannels() registers at most one observer per profile, so one removal is enough.
    if (m_nameRefreshObserver)
        QRXNotificationCenter::defaultCenter().removeObserver(*m_nameRefreshObserver);
}

std::shared_ptr<SlackProfile> SlackProfile::profileWithDictionary(const std::optional<QVariantMap> &dictionary)
{
    // Shared ownership is required: without it weak_from_this() yields an empty pointer and the
    // web completions would return without storing their results.
    return std::make_shared<SlackProfile>(dictionary.value_or(QVariantMap()));
}

std::shared_ptr<SlackProfile> SlackProfile::defaultProfile()
{
    return std::make_shared<SlackProfile>();
}

QVariantMap SlackProfile::serializeToDictionary()
{
    QVariantMap dictionary;
    if (m_selectedChannel)
        dictionary.insert(selectedChannelKey, *m_selectedChannel);
    dictionary.insert(accountKey, m_userAccount);
    dictionary.insert(workspaceKey, m_workspaceName);
    QVariantList channels;
    for (const SlackChannelPtr &channel : std::as_const(m_channels))
        channels.append(channel->serializeToDictionary());
    dictionary.insert(channelsKey, channels);
    if (m_lastLoadDate)
        dictionary.insert(lastLoadDateKey, m_lastLoadDate->toLocalTime().toString(kDateFormat));
    // The token is left out of the dictionary and goes to the keychain instead, so saving the
    // settings is also what saves the token.
    writeSecureDataToKeychain();
    return dictionary;
}

QString SlackProfile::keychainName()
{
    return QStringLiteral(NEVER_TRANSLATE("Velmarine Slack Plugin"));
}

QString SlackProfile::keychainAccountName() const
{
    return m_userAccount + QLatin1Char(':') + m_workspaceName;
}

std::optional<QString> SlackProfile::authToken()
{
    // A token found once stays in memory; while there is none, each call tries the keychain again.
    if (!m_authToken)
        readSecureDataFromKeychain();
    return m_authToken;
}

void SlackProfile::readSecureDataFromKeychain()
{
    if (m_userAccount.isEmpty() || m_workspaceName.isEmpty())
        return;
    m_authToken = QRXKeyChain::loadString(keychainName(), keychainAccountName());
}

void SlackProfile::writeSecureDataToKeychain()
{
    if (m_userAccount.isEmpty() || m_workspaceName.isEmpty())
        return;
    // authToken() may itself load the stored item, which is then written back unchanged. With no
    // token at hand, nothing is saved and nothing is removed.
    if (const auto token = authToken())
        QRXKeyChain::save(keychainName(), keychainAccountName(), token->toUtf8());
}

bool SlackProfile::isSignedIn()
{
    // A code alone counts as signed in, so this can be true while the exchange for a token is
    // still running.
    return m_authCode.has_value() || authToken().has_value();
}

QRXObjectPtr SlackProfile::authFlowWithCompletionHandler(QRXAuthCompletion)
{
    // A new attempt overwrites the state of the one before, so a late redirect from the earlier
    // browser page no longer matches.
    m_authState = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (const auto url = SlackConstants::authUrl(m_authState))
        QRXWorkspace::shared()->openURL(*url);
    return nullptr;
}

bool SlackProfile::completeAuth(const QVariantMap &userInfo, std::function<void()> completion)
{
    // Stored before the checks because the early return below already runs it through
    // runCompletion().
    m_completion = std::move(completion);
    const QVariant response = userInfo.value(QStringLiteral(NEVER_TRANSLATE("response")));
    const QUrl url = response.typeId() == QMetaType::QUrl ? response.toUrl() : QUrl();
    if (!url.isValid() || !url.hasQuery()) {
        runCompletion();
        return false;
    }

    if (awaitsRedirect(url)) {
        setAuthCode(QRXSharingRedirectRoute::lastQueryValue(url, u"code"));
        // Each state serves once: the same redirect delivered again finds no pending sign-in and
        // its code is not used.
        m_authState.clear();
    }
    return isSignedIn();
}

bool SlackProfile::awaitsRedirect(const QUrl &redirect) const
{
    // Without a pending sign-in there is no state to match: an empty state proves nothing.
    return !m_authState.isEmpty() && QRXSharingRedirectRoute::lastQueryValue(redirect, u"state") == m_authState;
}

void SlackProfile::setAuthCode(const std::optional<QString> &code)
{
    m_authCode = code;
    if (!code) {
        setAuthToken(std::nullopt);
        return;
    }
    // Held weakly, so a reply that arrives after the profile is gone is dropped instead of
    // prolonging its life.
    std::weak_ptr<SlackProfile> weak = weak_from_this();
    SlackAPI::getAuthToken(*code, [weak](const QString &token, const QString &workspace) {
        auto self = weak.lock();
        if (!self)
            return;
        self->setAuthToken(token);
        self->m_workspaceName = workspace;
    });
}

void SlackProfile::setAuthToken(const std::optional<QString> &token)
{
    m_authToken = token;
    loadUserProfile();
}

void SlackProfile::setUserAccount(const QString &account)
{
    m_userAccount = account;
    // An empty account, as set on sign-out, does not count as the end of a sign-in and leaves the
    // completion waiting.
    if (!account.isEmpty())
        runCompletion();
}

// The member is emptied before the call, so a completion that starts another hand-back can store a
// new one without having it wiped afterwards.
void SlackProfile::runCompletion()
{
    // A completion serves one hand-back: once it has run it is let go, so nothing it holds stays
    // alive with the profile and a later sign-in does not run it again.
    if (std::function<void()> completion = std::exchange(m_completion, nullptr))
        completion();
}

void SlackProfile::loadUserProfile()
{
    // When the token in memory has just been cleared, this looks in the keychain again; the
    // account is emptied only if that yields nothing either.
    const auto token = authToken();
    if (!token) {
        setUserAccount(QString());
        return;
    }
    std::weak_ptr<SlackProfile> weak = weak_from_this();
    SlackAPI::getUserProfile(*token, [weak](const std::optional<SlackUserProfile> &user) {
        auto self = weak.lock();
        if (!self)
            return;
        if (user) {
            self->setUserAccount(user->emailAddress());
        } else {
            // The sign-in brought no account: the waiting caller goes on and meets what is
            // missing, rather than waiting for ever.
            self->runCompletion();
        }
    });
}

void SlackProfile::signOut()
{
    // The item goes first, for two reasons: its name is built from the account, which the next
    // line empties, and clearing the token makes loadUserProfile() look in the keychain, where it
    // would find the old token again.
    QRXKeyChain::remove(keychainName(), keychainAccountName());
    setAuthToken(std::nullopt);
    setAuthCode(std::nullopt);
    m_selectedChannel.reset();
}

bool SlackProfile::shouldLoadChannels(const QDateTime &now) const
{
    if (m_channels.isEmpty() || !m_lastLoadDate)
        return true;
    // The limit itself is still fresh: 60000 ms keeps the cache, 60001 ms reloads it. A date later
    // than now gives a negative span and counts as fresh too.
    return m_lastLoadDate->msecsTo(now) > kChannelCacheMs;
}

void SlackProfile::loadChannels()
{
    const auto token = authToken();
    if (!token)
        return;
    if (!shouldLoadChannels()) {
        if (m_channelLoadDelegate)
            m_channelLoadDelegate->channelsListDidUpdate();
        return;
    }
    std::weak_ptr<SlackProfile> weak = weak_from_this();
    // Registered once and before the request goes out, so names that are refreshed later put the
    // list in order again.
    if (!m_nameRefreshObserver) {
        m_nameRefreshObserver = QRXNotificationCenter::defaultCenter().addObserver(
            SlackChannel::nameRefreshNotification(), [weak](const QRXNotification &) {
                if (auto self = weak.lock())
                    self->sortChannels();
            });
    }
    // If the conversations cannot be fetched, the old list and its date stay as they are and the
    // delegate is not called.
    SlackAPI::getChannels(*token, std::nullopt, std::nullopt, [weak, token](std::optional<SlackChannelList> channels) {
        auto self = weak.lock();
        if (!self || !channels)
            return;
        SlackAPI::getStarredList(*token, [weak, channels](const std::optional<QStringList> &starred) {
            auto strong = weak.lock();
            if (!strong)
                return;
            // The list is replaced only after the stars have been answered for, so the delegate
            // never sees it half prepared. A failed star request still delivers the conversations,
            // just without new stars.
            strong->m_channels = addStars(*channels, starred);
            strong->sortChannels();
        });
    });
}

SlackChannelList SlackProfile::addStars(const SlackChannelList &channels, const std::optional<QStringList> &starredChannels)
{
    if (!starredChannels)
        return channels;
    // The list holds shared pointers, so the stars are set on the caller's own channel objects. A
    // star is only ever added here, not taken away.
    for (const SlackChannelPtr &channel : channels) {
        if (starredChannels->contains(channel->channelId()))
            channel->setStarred(true);
    }
    return channels;
}

void SlackProfile::sortChannels()
{
    // Sorting renews the date, so a re-sort after a name refresh also restarts the 60 seconds.
    m_lastLoadDate = QDateTime::currentDateTime();
    std::stable_sort(m_channels.begin(), m_channels.end(), [](const SlackChannelPtr &a, const SlackChannelPtr &b) {
        if (a->type() != b->type())
            return a->type() < b->type();
        return textLess(a->displayName(), b->displayName());
    });
    // Stability lets the second pass keep the first one's order within each group. Given type 1
    // "a" starred, type 0 "b" and type 0 "a", the first pass yields 0a, 0b, 1a and the second 1a,
    // 0a, 0b.
    std::stable_sort(m_channels.begin(), m_channels.end(),
                     [](const SlackChannelPtr &a, const SlackChannelPtr &b) { return a->starred() && !b->starred(); });
    if (m_channelLoadDelegate)
        m_channelLoadDelegate->channelsListDidUpdate();
}

} // namespace qrx
