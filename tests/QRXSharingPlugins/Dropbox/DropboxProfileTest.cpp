/*
 * Checks how a profile is written to and read from a dictionary, what the plugin reports about
 * itself, and how profiles sign in, create their folder and sign out. The fixture tests share one
 * fake client per test: SetUp() installs a factory that returns it, linkedProfile() links the
 * account and builds a profile on it, and the test then flips the fake's switches or reads its
 * recorded calls. The two plain tests need neither a link nor a client.
 */
#include "DropboxFakeClient.h"
#include "DropboxTestFixture.h"

#include <QRXSharingPlugins/Dropbox/DropboxPlugin.h>
#include <QRXSharingPlugins/Dropbox/DropboxProfile.h>

using namespace qrx;
using namespace qrx::test;

namespace {

// Profiles over a fake account client installed for the linked account.
class DropboxProfileTest : public DropboxServiceTest
{
protected:
    void SetUp() override
    {
        DropboxServiceTest::SetUp();
        // The fake has to report the same account id that linkedProfile() gives its profiles.
        fake->id = QLatin1String(accountId);
        // The factory ignores its arguments and holds its own shared pointer, so each client it
        // makes is this one fake, which lives at least as long as the factory does.
        DropboxClientsManager::setClientFactory([fake = fake](const QString &, const QString &) { return fake; });
    }

    // Links the account on every call, so two calls give two separate profiles with the same user
    // id.
    std::shared_ptr<DropboxProfile> linkedProfile()
    {
        link();
        auto profile = std::make_shared<DropboxProfile>();
        profile->setUserId(QLatin1String(accountId));
        return profile;
    }

    void createFolder(const std::shared_ptr<DropboxProfile> &profile)
    {
        // The counter is shared with the callback, so a completion arriving after this helper has
        // returned still writes to valid memory.
        auto done = std::make_shared<int>(0);
        profile->createVelmarineFolder([done] { ++*done; });
        EXPECT_TRUE(waitUntil([done] { return *done == 1; }, 5000));
        // Keeps the event loop running a little longer, so that a second completion would be
        // counted and fail the next check.
        QTest::qWait(20);
        EXPECT_EQ(*done, 1);
    }

    std::shared_ptr<DropboxFakeClient> fake = std::make_shared<DropboxFakeClient>();
};

TEST(DropboxProfileDictionary, WritesOnlyWhatIsSetAndReadsItBack)
{
    // An empty dictionary leaves the dialog preference off, while the default profile turns it on;
    // the two are not interchangeable.
    EXPECT_TRUE(DropboxProfile(QVariantMap()).serializeToDictionary().isEmpty());
    EXPECT_FALSE(DropboxProfile(QVariantMap()).openDialogPref());
    EXPECT_TRUE(DropboxProfile::defaultProfile()->openDialogPref());
    EXPECT_FALSE(DropboxProfile::defaultProfile()->createdVelmarineFolder());
    EXPECT_FALSE(DropboxProfile::profileWithDictionary(std::nullopt));

    const QVariantMap full{{QStringLiteral("defaultFolderName"), QStringLiteral("/Velmarine")},
                           {QStringLiteral("openDialogPref"), true},
                           {QStringLiteral("createVelmarineFolder"), true},
                           {QStringLiteral("dropboxUserName"), QStringLiteral("Ann")},
                           {QStringLiteral("dropboxUserId"), QStringLiteral("dbid:1")}};
    DropboxProfile profile(full);
    EXPECT_EQ(profile.serializeToDictionary(), full);
    EXPECT_EQ(profile.dictionaryRepresentation(), full);
    EXPECT_TRUE(profile.createdVelmarineFolder());

    profile.setOpenDialogPref(false);
    // False is stored by leaving the key out, not by writing false.
    EXPECT_FALSE(profile.serializeToDictionary().contains(QStringLiteral("openDialogPref")));

    // The guid belongs to the single profile: it is neither copied nor written to the dictionary.
    profile.setGuid(QStringLiteral("G-1"));
    const std::shared_ptr<DropboxProfile> copy = profile.copy();
    EXPECT_EQ(copy->serializeToDictionary(), profile.serializeToDictionary());
    EXPECT_TRUE(copy->guid().isEmpty());
    EXPECT_FALSE(profile.serializeToDictionary().contains(QStringLiteral("guid")));
}

TEST(DropboxPlugin, AnswersTheOutputsClassOperations)
{
    DropboxPlugin plugin;
    EXPECT_EQ(plugin.bundleIdentifier(), QStringLiteral("com.velmarine.shareplugin.Dropbox"));
    EXPECT_EQ(plugin.pluginName(), QStringLiteral("Dropbox"));
    EXPECT_FALSE(plugin.pluginIcon().isNull());
    EXPECT_TRUE(plugin.allowsMultipleInstances());
    EXPECT_EQ(plugin.setOfSupportedUTITypes(), QSet<QString>{QStringLiteral("public.item")});
    // Compares addresses, so the plugin must return the very same class object, not an equal one.
    EXPECT_EQ(&plugin.profileClass(), &DropboxProfile::staticClass());
}

TEST_F(DropboxProfileTest, SignedInOnlyWithAnAuthorizedClientOfItsAccount)
{
    auto profile = std::make_shared<DropboxProfile>();
    EXPECT_FALSE(profile->isSignedIn());
    profile->setUserId(QStringLiteral("dbid:unknown"));
    EXPECT_FALSE(profile->isSignedIn());
    // With no linked account the completion must still run, and without any request, or a caller
    // waiting for it would hang.
    createFolder(profile);   // runs its completion at once
    EXPECT_TRUE(fake->calls.isEmpty());
    profile = linkedProfile();
    EXPECT_TRUE(profile->isSignedIn());
    // Changes the client already in use, which shows that the profile asks for the current
    // authorization instead of remembering the state at linking.
    fake->authorized = false;
    EXPECT_FALSE(profile->isSignedIn());
}

TEST_F(DropboxProfileTest, TheOwnFolderIsCreatedOrFoundOncePerLink)
{
    struct Case
    {
        const char *name;
        bool conflict;
        bool fail;
        bool created;
        std::optional<QString> folder;
    };
    // A folder that already exists counts as created and becomes the default. After a real failure
    // the flag stays false and "/Chosen" is kept.
    const Case cases[] = {
        {"created", false, false, true, QStringLiteral("/Velmarine")},
        {"exists", true, false, true, QStringLiteral("/Velmarine")},
        {"failed", false, true, false, QStringLiteral("/Chosen")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The fake outlives each row, so its calls and both switches are set anew here.
        fake->calls.clear();
        fake->folderConflict = c.conflict;
        fake->failFolder = c.fail;
        const std::shared_ptr<DropboxProfile> profile = linkedProfile();
        profile->setDefaultFolderName(QStringLiteral("/Chosen"));
        createFolder(profile);
        EXPECT_EQ(profile->createdVelmarineFolder(), c.created);
        EXPECT_EQ(profile->defaultFolderName(), c.folder);
        // Stops the test on a mismatch, because first() below needs a non-empty list.
        ASSERT_EQ(fake->operations(), QStringList{QStringLiteral("createFolder")});
        EXPECT_EQ(fake->calls.first().path, QStringLiteral("/Velmarine"));
    }
    // Already done: no request, the chosen folder stays.
    fake->calls.clear();
    // The flag alone suppresses the request: this profile is linked just like those above.
    const std::shared_ptr<DropboxProfile> profile = linkedProfile();
    profile->setCreatedVelmarineFolder(true);
    profile->setDefaultFolderName(QStringLiteral("/Chosen"));
    createFolder(profile);
    EXPECT_TRUE(fake->calls.isEmpty());
    EXPECT_EQ(profile->defaultFolderName(), QStringLiteral("/Chosen"));
}

TEST_F(DropboxProfileTest, SigningOutOneProfileUnlinksEveryProfile)
{
    const std::shared_ptr<DropboxProfile> first = linkedProfile();
    const std::shared_ptr<DropboxProfile> second = linkedProfile();
    first->setDefaultFolderName(QStringLiteral("/Velmarine"));
    first->setCreatedVelmarineFolder(true);
    first->setUserName(QStringLiteral("Ann"));
    // Only the first profile signs out, yet the second loses its sign-in too, since both rely on
    // the same account's link.
    first->signOut();
    EXPECT_FALSE(first->isSignedIn());
    EXPECT_FALSE(second->isSignedIn());
    EXPECT_FALSE(first->defaultFolderName());
    EXPECT_FALSE(first->createdVelmarineFolder());
    EXPECT_FALSE(first->userName());
    // The user id survives, while the folder, its flag and the user name are cleared.
    EXPECT_EQ(first->userId(), QLatin1String(accountId));
}

} // namespace
