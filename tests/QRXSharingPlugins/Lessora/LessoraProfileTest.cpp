/*
 * Checks how a Lessora profile decides whether it is signed in, how it travels through a
 * dictionary, and how a refresh changes its locations and selection. Tests that need an account or
 * a server build a LessoraTestService before the profile, because the profile gets no account as
 * an argument and finds it through the installed services. Refresh tests serve a reply, set the
 * earlier choice, and then go through a helper that turns the asynchronous fetch into a plain
 * return value. Sign-in and selection are driven by tables, and the remaining rules have a test
 * each.
 */
#include "LessoraTestService.h"

#include <QRXSharingPlugins/Lessora/LessoraProfile.h>

#include <tests/support/QRXTestPrinters.h>

#include <gtest/gtest.h>

using namespace qrx;
using namespace qrx::test;

namespace {

// A null argument leaves that field at its default, so a test can build a location with no name or
// no base URL.
Location location(const char *name, const char *baseUrl)
{
    Location l;
    if (name)
        l.displayName = QString::fromLatin1(name);
    if (baseUrl)
        l.baseUrl = QString::fromLatin1(baseUrl);
    return l;
}

// One row of the sign-in table: the address recorded in the profile, the state of the cloud
// account, and the two answers expected. The answers are separate because an account can hold the
// scope and still not be the one the profile belongs to.
struct SignInCase
{
    const char *name;
    const char *profileEmail;   // null: none recorded
    const char *accountEmail;
    const char *scope;
    // Rows with 2 can count as signed in. The row with 1 gets neither answer, although its scope
    // and address would both do, so holding the scope depends on the status too.
    quint32 status;
    bool quickShare;
    bool signedIn;
    bool hasScope;
};

class LessoraSignInTest : public ::testing::TestWithParam<SignInCase>
{
};

TEST_P(LessoraSignInTest, TheAccountMustBeAuthenticatedHoldTheScopeAndMatchTheAddress)
{
    const SignInCase &c = GetParam();
    LessoraTestService service;
    service.account->setIdentity(QString::fromLatin1(c.accountEmail), QString());
    service.account->setScope(QString::fromLatin1(c.scope));
    service.account->setStatus(c.status);
    LessoraProfile profile;
    // A null row skips the setter and leaves no recorded address, while an empty string is really
    // set. The rows expect both to accept whichever account is there.
    if (c.profileEmail)
        profile.setEmailAddress(QString::fromLatin1(c.profileEmail));
    profile.setIsQuickShare(c.quickShare);
    EXPECT_EQ(profile.isSignedIn(), c.signedIn);
    EXPECT_EQ(profile.hasLessoraScope(), c.hasScope);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LessoraSignInTest,
    ::testing::Values(
        SignInCase{"BothScopesNormal", "a@b.example", "a@b.example", kBothScopes, 2, false, true, true},
        SignInCase{"BothScopesQuickShare", "a@b.example", "a@b.example", kBothScopes, 2, true, true, true},
        SignInCase{"PlatformScopeOnlyQuickShare", nullptr, "a@b.example", "qrx.entitlements.read", 2, true, false, false},
        SignInCase{"PlatformScopeOnlyNormal", nullptr, "a@b.example", "qrx.entitlements.read", 2, false, true, true},
        SignInCase{"AddressDiffersInCase", "A@b.example", "a@b.example", kBothScopes, 2, false, false, true},
        SignInCase{"EmptyRecordedAddress", "", "a@b.example", kBothScopes, 2, false, true, true},
        SignInCase{"ScopeDiffersInCase", nullptr, "a@b.example", "QRX.ENTITLEMENTS.READ", 2, false, false, false},
        SignInCase{"NotAuthenticated", "a@b.example", "a@b.example", kBothScopes, 1, false, false, false}),
    [](const auto &param) { return std::string(param.param.name); });

TEST(LessoraProfileTest, WithoutAnAccountNothingIsSignedIn)
{
    LessoraTestService service;
    // Takes the account away but leaves the services in place, so the profile has to cope with a
    // null account.
    service.services->setAccount(nullptr);
    LessoraProfile profile;
    EXPECT_FALSE(profile.isSignedIn());
    EXPECT_FALSE(profile.hasLessoraScope());
    EXPECT_EQ(profile.authFlowWithCompletionHandler({}), nullptr);
    // No expectation follows: the call passes by returning normally with no account to sign out.
    profile.signOut();
}

TEST(LessoraProfileTest, AFilledListWithoutADateIsWrittenDueInADay)
{
    LessoraProfile profile;
    profile.setLocations(QList<Location>{location("A", "https://a/"), location("B", "https://b/")});
    profile.setSelectedLocation(location("A", "https://a/"));
    profile.setEmailAddress(QStringLiteral("a@b.example"));

    // The clock is read on both sides of the call, so the result does not depend on how long
    // serializing takes. The lower bound is one second looser, which tolerates a date that loses
    // its fraction of a second on the way.
    const QDateTime before = QDateTime::currentDateTime().addDays(1);
    const QVariantMap dictionary = profile.serializeToDictionary();
    const QDateTime after = QDateTime::currentDateTime().addDays(1);
    const QDateTime written = dictionary.value(LessoraProfile::refreshDateKey()).toDateTime();
    EXPECT_GE(written, before.addSecs(-1));
    EXPECT_LE(written, after);
    // The date a day ahead goes into the dictionary only. Serializing must not change the profile
    // it reads.
    EXPECT_FALSE(profile.refreshDate().has_value());
    EXPECT_EQ(dictionary.value(LessoraProfile::locationsKey()).toList().size(), 2);
    // The location has no product, and the map carries no key for it rather than an empty value.
    EXPECT_EQ(dictionary.value(LessoraProfile::selectedLocationKey()).toMap(),
              (QVariantMap{{QStringLiteral("displayName"), QStringLiteral("A")}, {QStringLiteral("baseUrl"), QStringLiteral("https://a/")}}));

    const auto restored = LessoraProfile::profileWithDictionary(dictionary);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->locations(), profile.locations());
    EXPECT_EQ(restored->selectedLocation(), profile.selectedLocation());
    EXPECT_EQ(restored->emailAddress(), profile.emailAddress());
    EXPECT_TRUE(restored->refreshDate().has_value());
    EXPECT_TRUE(restored->guid().isEmpty());
}

// No list, an empty list and a filled list mean different things and must not collapse into each
// other. No list writes no key, an empty list writes its key with no entries and no refresh date,
// and a filled list gets a date as well, as the test above shows.
TEST(LessoraProfileTest, TheListsThreeStatesSurviveTheDictionary)
{
    LessoraProfile never;
    const QVariantMap neverDictionary = never.serializeToDictionary();
    EXPECT_TRUE(neverDictionary.isEmpty());
    EXPECT_FALSE(LessoraProfile(neverDictionary).locations().has_value());

    LessoraProfile due;
    due.setLocations(QList<Location>());
    const QVariantMap dueDictionary = due.serializeToDictionary();
    EXPECT_FALSE(dueDictionary.contains(LessoraProfile::refreshDateKey()));
    ASSERT_TRUE(dueDictionary.contains(LessoraProfile::locationsKey()));
    EXPECT_TRUE(dueDictionary.value(LessoraProfile::locationsKey()).toList().isEmpty());
    ASSERT_TRUE(LessoraProfile(dueDictionary).locations().has_value());
    EXPECT_TRUE(LessoraProfile(dueDictionary).locations()->isEmpty());

    // No dictionary gives no profile at all, whereas an empty dictionary gives a profile without
    // values.
    EXPECT_EQ(LessoraProfile::profileWithDictionary(std::nullopt), nullptr);
}

TEST(LessoraProfileTest, EntriesThatDoNotDecodeAreIgnored)
{
    const QVariantMap good{{QStringLiteral("baseUrl"), QStringLiteral("https://g/")}};
    // The base URL has to be a string, so the number 5 makes this entry undecodable.
    const QVariantMap numeric{{QStringLiteral("baseUrl"), 5}};
    // One bad entry does not spoil the list: of good, numeric, good the middle one is dropped and
    // 2 remain, and the equal entries are not merged. The other keys hold values of the wrong type
    // and read back as absent.
    const LessoraProfile profile(QVariantMap{{LessoraProfile::locationsKey(), QVariantList{good, numeric, good}},
                                             {LessoraProfile::selectedLocationKey(), numeric},
                                             {LessoraProfile::emailAddressKey(), 7},
                                             {LessoraProfile::refreshDateKey(), QStringLiteral("tomorrow")}});
    ASSERT_TRUE(profile.locations().has_value());
    EXPECT_EQ(profile.locations()->size(), 2);
    EXPECT_FALSE(profile.selectedLocation().has_value());
    EXPECT_FALSE(profile.emailAddress().has_value());
    EXPECT_FALSE(profile.refreshDate().has_value());

    // A value that is not a list reads as no list, not as an empty one, which would mean that the
    // locations are due.
    const LessoraProfile wrongList(QVariantMap{{LessoraProfile::locationsKey(), QStringLiteral("x")}});
    EXPECT_FALSE(wrongList.locations().has_value());
}

TEST(LessoraProfileTest, SigningOutForgetsTheAccountAndSignsTheCloudAccountOut)
{
    LessoraTestService service;
    LessoraProfile profile;
    profile.setLocations(QList<Location>{location("A", "https://a/")});
    profile.setSelectedLocation(location("A", "https://a/"));
    profile.setEmailAddress(QString::fromLatin1(kLessoraEmail));
    profile.setRefreshDate(QDateTime::currentDateTime());
    profile.signOut();
    // The list is emptied rather than removed, so the profile still counts as one whose locations
    // have to be fetched, while the other values are gone completely.
    ASSERT_TRUE(profile.locations().has_value());
    EXPECT_TRUE(profile.locations()->isEmpty());
    EXPECT_FALSE(profile.selectedLocation().has_value());
    EXPECT_FALSE(profile.emailAddress().has_value());
    EXPECT_FALSE(profile.refreshDate().has_value());
    EXPECT_EQ(service.account->signOutCount(), 1);

    // Called only for its effect on the account. The handler is empty because the sign-in count is
    // all that is read.
    profile.authFlowWithCompletionHandler({});
    EXPECT_EQ(service.account->signInCount(), 1);
}

// Five entries, of which "NoBase" has no base URL and is dropped, so a refresh yields 4.
// LessoraPro stands first, so ending up with E1 shows that the enterprise product is preferred
// over list order. E1 names its own product "theirs" and is still picked, because the product of
// the enclosing entitlement counts.
const QByteArray kTwoProducts = R"({"entitlementLocations":[
    {"product":"LessoraPro","locations":[{"displayName":"P1","baseUrl":"https://p1/"},{"displayName":"P2","baseUrl":"https://p2/"},{"displayName":"NoBase"}]},
    {"product":"LessoraEnterprise","locations":[{"product":"theirs","displayName":"E1","baseUrl":"https://e1/"},{"displayName":"E2","baseUrl":"https://e2/"}]}]})";

using Refresh = std::pair<std::optional<QList<Location>>, std::optional<QRXError>>;

// Blocks until populateLocations has answered and hands back both halves of the answer, the list
// and the error. Callers compare this with the profile's own state, which can differ: after a
// failure the answer has no list while the profile may hold an empty one.
Refresh refresh(const std::shared_ptr<LessoraProfile> &profile)
{
    Completion<Refresh> done;
    profile->populateLocations([&done](auto list, auto error) { done.set({list, error}); });
    EXPECT_TRUE(done.wait());
    return done.value();
}

struct SelectionCase
{
    const char *name;
    // The choice made before the refresh; only its base URL is matched against the new list.
    std::optional<Location> previous;
    const char *expected;   // display name, or null for none
};

class LessoraSelectionTest : public ::testing::TestWithParam<SelectionCase>
{
};

TEST_P(LessoraSelectionTest, ARefreshKeepsThePreviousChoiceElseTheFirstEnterpriseLocation)
{
    const SelectionCase &c = GetParam();
    LessoraTestService service;
    service.serveLocations(kTwoProducts);
    auto profile = LessoraProfile::defaultProfile();
    profile->setSelectedLocation(c.previous);
    const Refresh result = refresh(profile);
    ASSERT_TRUE(result.first.has_value());
    EXPECT_EQ(result.first->size(), 4);
    ASSERT_TRUE(profile->selectedLocation().has_value());
    EXPECT_EQ(profile->selectedLocation()->displayName, QString::fromLatin1(c.expected));
    EXPECT_TRUE(profile->refreshDate().has_value());
}

INSTANTIATE_TEST_SUITE_P(Cases, LessoraSelectionTest,
                         ::testing::Values(SelectionCase{"NothingBefore", std::nullopt, "E1"},
                                           SelectionCase{"SameBaseUrl", location("Old name", "https://p2/"), "P2"},
                                           SelectionCase{"GoneBaseUrl", location("Gone", "https://gone/"), "E1"}),
                         [](const auto &param) { return std::string(param.param.name); });

TEST(LessoraProfileTest, ARefreshTakesEachEntitlementsProductAndTheLastEqualBaseUrl)
{
    LessoraTestService service;
    service.serveLocations(R"({"entitlementLocations":[
        {"product":"LessoraPro","locations":[{"product":"own","displayName":"First","baseUrl":"https://same/"},{"displayName":"Second","baseUrl":"https://same/"}]}]})");
    auto profile = LessoraProfile::defaultProfile();
    profile->setSelectedLocation(location("Mine", "https://same/"));
    refresh(profile);
    // Entries with the same base URL both stay in the list. The product "own" is overwritten by
    // the entitlement's, and of the two matches for "Mine" the last one wins, giving "Second".
    ASSERT_EQ(profile->locations()->size(), 2);
    EXPECT_EQ(profile->locations()->first().product, QStringLiteral("LessoraPro"));
    EXPECT_EQ(profile->selectedLocation()->displayName, QStringLiteral("Second"));
}

TEST(LessoraProfileTest, ARefreshWithoutUsableLocationsSelectsNothing)
{
    LessoraTestService service;
    service.serveLocations(R"({"entitlementLocations":[{"product":"LessoraEnterprise","locations":[{"displayName":"NoBase"}]}]})");
    auto profile = LessoraProfile::defaultProfile();
    profile->setSelectedLocation(location("Old", "https://old/"));
    const Refresh result = refresh(profile);
    // The refresh itself succeeded and returned an empty list, so the old choice is cleared. After
    // a failed refresh it would be kept.
    ASSERT_TRUE(result.first.has_value());
    EXPECT_TRUE(result.first->isEmpty());
    EXPECT_FALSE(profile->selectedLocation().has_value());
}

TEST(LessoraProfileTest, AFailedRefreshLeavesTheListAsMarkedAndTheSelection)
{
    LessoraTestService service;
    service.server.route("GET", QStringLiteral("/ent/api/v1/Entitlements/me/locations"), QRXLoopbackResponse::withStatus(500));

    auto had = LessoraProfile::defaultProfile();
    had->setLocations(QList<Location>{location("A", "https://a/")});
    had->setSelectedLocation(location("A", "https://a/"));
    const Refresh failed = refresh(had);
    EXPECT_FALSE(failed.first.has_value());
    ASSERT_TRUE(failed.second.has_value());
    EXPECT_EQ(failed.second->userInfo().value(QStringLiteral("statusCode")).toInt(), 500);
    // The list had one entry and is now empty: the attempt marks it as due, and the failure leaves
    // that mark so that the next use tries again. The selection stays, so the user's choice
    // outlives a server error.
    ASSERT_TRUE(had->locations().has_value());
    EXPECT_TRUE(had->locations()->isEmpty());
    EXPECT_EQ(had->selectedLocation()->displayName, QStringLiteral("A"));

    // A profile that never had a list is not given an empty one by a failed attempt, which keeps
    // the two states apart.
    auto never = LessoraProfile::defaultProfile();
    refresh(never);
    EXPECT_FALSE(never->locations().has_value());
}

TEST(LessoraProfileTest, ARefreshDateIsDueOnlyOnceItHasPassed)
{
    LessoraProfile profile;
    // Read once, so that the checks below compare against the same instant. A missing date is not
    // due, a date equal to now is not due either, and one second earlier is.
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_FALSE(profile.isRefreshDue(now));
    profile.setRefreshDate(now);
    EXPECT_FALSE(profile.isRefreshDue(now));
    profile.setRefreshDate(now.addSecs(-1));
    EXPECT_TRUE(profile.isRefreshDue(now));
}

} // namespace
