/*
 * Checks what survives when a capture record is copied or sent through the keyed archive, and when
 * two records count as equal. A fixture builds one fully filled record for each test; copies and
 * decoded objects are compared with it through one shared helper. Equality rests on the guid and
 * the exact class, so the tests also follow the guid through construction, copying, archiving and
 * decoding. Smaller tests cover the user record and the form of a new guid.
 */
#include <QRXSharing/Platform/QRXClassRegistry.h>
#include <QRXSharing/Platform/QRXKeyedArchiver.h>
#include <QRXSharing/Platform/QRXPropertyList.h>
#include <QRXSharing/PluginFramework/QRXGuid.h>
#include <QRXSharing/PluginFramework/QRXSharingCaptureInfo.h>
#include <QRXSharing/PluginFramework/QRXSharingUserInfo.h>

#include <QRegularExpression>
#include <QTimeZone>

#include <tests/support/QRXTestPrinters.h>

#include <gtest/gtest.h>

using namespace qrx;

namespace {

// A host document stand-in: any object the host hangs on the capture.
class FakeDocument : public QRXObject
{
    QRX_OBJECT(FakeDocument)
};
QRX_DEFINE_CLASS(FakeDocument)

// A subclass, to show that equality asks for exactly the same class.
class DerivedCaptureInfo : public QRXSharingCaptureInfo
{
    // Adds no state or behaviour of its own, so in the equality test only the class can make the
    // difference.
    QRX_OBJECT(DerivedCaptureInfo)
};
QRX_DEFINE_CLASS(DerivedCaptureInfo)

const QSet<QString> kAllowed{QStringLiteral("QRXSharingCaptureInfo"), QStringLiteral("QRXSharingUserInfo")};

// Every test gets its own filled object, so a test may change it without affecting the others.
class CaptureInfoTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Archives name their classes as text, and these two are the ones the tests decode. This
        // runs before each test of the fixture, so the registry meets the same classes repeatedly.
        QRXClassRegistry::shared().registerClass(QRXSharingCaptureInfo::staticClass());
        QRXClassRegistry::shared().registerClass(QRXSharingUserInfo::staticClass());
        full = std::make_shared<QRXSharingCaptureInfo>();
        full->setTitle(QStringLiteral("Quarterly review"));
        full->setFileURL(QUrl::fromLocalFile(QStringLiteral("/tmp/capture one.mp4")));
        // Set along with the document below so that their absence after copying or decoding shows
        // they were dropped, not that they were never there.
        full->setSourceFileURL(QUrl::fromLocalFile(QStringLiteral("/tmp/capture one.framix")));
        // The escaped space in the query shows whether the URL's encoding comes through unchanged.
        full->setUploadURL(QUrl(QStringLiteral("https://example.com/v/1?x=%20y")));
        // Fixed in UTC, so the expected moment does not depend on the machine's time zone.
        full->setCreationDate(QDateTime(QDate(2026, 12, 24), QTime(18, 30, 5), QTimeZone::utc()));
        // A map inside the map with a negative 64-bit number exercises nesting and signed integers
        // in the archive.
        full->setProfileSpecificInfo({{QStringLiteral("shareURL"), QStringLiteral("https://example.com/s")},
                                      {QStringLiteral("nested"), QVariantMap{{QStringLiteral("n"), qint64(-3)}}}});
        full->setIsAlreadyShared(true);
        full->setDocument(std::make_shared<FakeDocument>());
    }

    // Compares the fields that both a copy and an archive must keep. The source file URL and the
    // document are left out because they are not carried over; the tests check those two
    // separately. The checks are non-fatal, so one run reports every field that differs.
    static void expectSameSharedFields(const QRXSharingCaptureInfo &a, const QRXSharingCaptureInfo &b)
    {
        EXPECT_EQ(a.title(), b.title());
        EXPECT_EQ(a.fileURL(), b.fileURL());
        EXPECT_EQ(a.uploadURL(), b.uploadURL());
        EXPECT_EQ(a.creationDate(), b.creationDate());
        EXPECT_EQ(a.guid(), b.guid());
        EXPECT_EQ(a.profileSpecificInfo(), b.profileSpecificInfo());
        EXPECT_EQ(a.isAlreadyShared(), b.isAlreadyShared());
    }

    std::shared_ptr<QRXSharingCaptureInfo> full;
};

TEST_F(CaptureInfoTest, CopyKeepsTheSharedFieldsAndDropsSourceAndDocument)
{
    const auto copy = full->copy();
    expectSameSharedFields(*copy, *full);
    EXPECT_TRUE(copy->sourceFileURL().isEmpty());
    EXPECT_EQ(copy->document(), nullptr);
    // A copy keeps the guid, and that makes it equal to its source even though two fields were
    // dropped.
    EXPECT_TRUE(copy->isEqualTo(full.get()));
    // The copy is independent of its source.
    copy->setTitle(QStringLiteral("changed"));
    EXPECT_EQ(full->title(), QLatin1String("Quarterly review"));
}

TEST_F(CaptureInfoTest, ArchiveRoundTripLosesSourceAndDocumentLikeACopy)
{
    const auto data = QRXKeyedArchiver::archivedData(*full);
    // Fatal, because value() is read next; on failure the archiver's own reason is printed.
    ASSERT_TRUE(data.ok()) << qPrintable(data.error().localizedFailureReason());
    const auto decoded = QRXKeyedUnarchiver::unarchivedObjectOfClass<QRXSharingCaptureInfo>(data.value(), kAllowed);
    ASSERT_TRUE(decoded.ok()) << qPrintable(decoded.error().localizedFailureReason());
    expectSameSharedFields(*decoded.value(), *full);
    EXPECT_TRUE(decoded.value()->sourceFileURL().isEmpty());
    EXPECT_EQ(decoded.value()->document(), nullptr);
}

TEST_F(CaptureInfoTest, EmptyCaptureInfoRoundTripsEmpty)
{
    const QRXSharingCaptureInfo empty;
    const auto decoded = QRXKeyedUnarchiver::unarchivedObjectOfClass<QRXSharingCaptureInfo>(
        QRXKeyedArchiver::archivedData(empty).value(), kAllowed);
    ASSERT_TRUE(decoded.ok());
    EXPECT_TRUE(decoded.value()->title().isEmpty());
    EXPECT_TRUE(decoded.value()->fileURL().isEmpty());
    // A date that was never set has to come back invalid, not as some default moment.
    EXPECT_FALSE(decoded.value()->creationDate().isValid());
    EXPECT_TRUE(decoded.value()->profileSpecificInfo().isEmpty());
    EXPECT_FALSE(decoded.value()->isAlreadyShared());
    // A newly made record already has a guid of its own, so decoding has to replace the one made
    // for the new object with the archived one.
    EXPECT_EQ(decoded.value()->guid(), empty.guid());
}

TEST_F(CaptureInfoTest, DecodingWithoutAGuidMakesNoNewOne)
{
    // Clears the guid the constructor made. If decoding left a newly generated one in place, the
    // result would claim an identity the archive never had.
    full->setGuid(QString());
    const auto decoded = QRXKeyedUnarchiver::unarchivedObjectOfClass<QRXSharingCaptureInfo>(
        QRXKeyedArchiver::archivedData(*full).value(), kAllowed);
    ASSERT_TRUE(decoded.ok());
    EXPECT_TRUE(decoded.value()->guid().isEmpty());
    EXPECT_EQ(decoded.value()->title(), full->title());
}

TEST_F(CaptureInfoTest, EqualityIsByExactClassAndGuid)
{
    const QRXSharingCaptureInfo a;
    QRXSharingCaptureInfo b;
    // Having the same file is not enough to make two records equal.
    b.setFileURL(a.fileURL());
    EXPECT_FALSE(a.isEqualTo(&b));   // made separately: different guids
    b.setGuid(a.guid());
    EXPECT_TRUE(a.isEqualTo(&b));
    b.setGuid(a.guid().toLower());
    EXPECT_FALSE(a.isEqualTo(&b));   // character for character

    DerivedCaptureInfo derived;
    // With the guid shared, only the class differs; both directions are asked so that neither side
    // accepts the other.
    derived.setGuid(a.guid());
    EXPECT_FALSE(a.isEqualTo(&derived));
    EXPECT_FALSE(derived.isEqualTo(&a));
    FakeDocument other;
    EXPECT_FALSE(a.isEqualTo(&other));
    EXPECT_FALSE(a.isEqualTo(nullptr));

    // Without guids (decoded from an archive that had none, say) two captures are still two.
    QRXSharingCaptureInfo c;
    QRXSharingCaptureInfo d;
    // A null string and an empty one that is not null both count as having no guid. Comparing the
    // two as plain strings would find them equal, so the missing guid needs handling of its own.
    for (const QString &none : {QString(), QString(QLatin1String(""))}) {
        c.setGuid(none);
        d.setGuid(none);
        EXPECT_FALSE(c.isEqualTo(&d));
        EXPECT_FALSE(d.isEqualTo(&c));
        // An object still equals itself when it has no guid.
        EXPECT_TRUE(c.isEqualTo(&c));
    }
}

TEST_F(CaptureInfoTest, DecodingRefusesClassesNotAllowedAndWrongTypes)
{
    const QByteArray data = QRXKeyedArchiver::archivedData(*full).value();
    // The allowed set lacks the root's class, so decoding must fail, and the reason must name the
    // class that was refused.
    const auto refused = QRXKeyedUnarchiver::unarchivedValue(data, {QStringLiteral("QRXSharingUserInfo")});
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().localizedFailureReason().contains(QLatin1String("QRXSharingCaptureInfo")));

    // An archive whose "title" holds a number is not a capture info.
    const QVariantMap archive{
        {QStringLiteral("$archiver"), QStringLiteral("QRXKeyedArchiver")},
        {QStringLiteral("$top"),
         QVariantMap{{QStringLiteral("root"), QVariantMap{{QStringLiteral("$class"), QStringLiteral("QRXSharingCaptureInfo")},
                                                          {QStringLiteral("title"), qint64(5)}}}}}};
    // The archive is built by hand as a property list because the archiver would not put a number
    // under this key. The class is allowed here, so the failure has to come from the field's type,
    // and its reason names the key.
    const auto wrongType = QRXKeyedUnarchiver::unarchivedValue(
        QRXPropertyList::serialize(archive, QRXPropertyList::Format::Binary).value(), kAllowed);
    ASSERT_FALSE(wrongType.ok());
    EXPECT_TRUE(wrongType.error().localizedFailureReason().contains(QLatin1String("title")));

    // Both classes are in the allowed set, so it is the requested type that rejects the result.
    const auto asUser = QRXKeyedUnarchiver::unarchivedObjectOfClass<QRXSharingUserInfo>(data, kAllowed);
    EXPECT_FALSE(asUser.ok());   // the root is a capture info, not a user info
    EXPECT_FALSE(QRXKeyedUnarchiver::unarchivedValue(QByteArray("garbage"), kAllowed).ok());
}

TEST(UserInfo, CopyAndArchiveKeepAllThreeFields)
{
    // Registered here because this test does not use the fixture, whose set-up would otherwise do
    // it; the test can then run alone.
    QRXClassRegistry::shared().registerClass(QRXSharingUserInfo::staticClass());
    QRXSharingUserInfo user;
    user.setAccessToken(QStringLiteral("token"));
    user.setUserName(QStringLiteral("Ada"));
    user.setEmailAddress(QStringLiteral("ada@example.com"));
    const auto copy = user.copy();
    const auto decoded = QRXKeyedUnarchiver::unarchivedObjectOfClass<QRXSharingUserInfo>(
        QRXKeyedArchiver::archivedData(user).value(), kAllowed);
    ASSERT_TRUE(decoded.ok());
    // The copy and the decoded object go through the same checks, each against the original's
    // values.
    for (const auto &other : {copy, decoded.value()}) {
        EXPECT_EQ(other->accessToken(), user.accessToken());
        EXPECT_EQ(other->userName(), user.userName());
        EXPECT_EQ(other->emailAddress(), user.emailAddress());
    }
}

TEST(Guid, IsANewUpperCaseUuidEachTime)
{
    // Anchored at both ends, so extra braces or spaces fail, as do lower-case letters. The version
    // and variant digits are not checked.
    static const QRegularExpression form(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const QString first = QRXGuid::guid();
    const QString second = QRXGuid::guid();
    EXPECT_NE(first, second);
    EXPECT_TRUE(form.match(first).hasMatch()) << qPrintable(first);
    EXPECT_TRUE(form.match(second).hasMatch()) << qPrintable(second);
    // Two default-made records must not share a guid, or equality would take them for the same
    // capture.
    EXPECT_NE(QRXSharingCaptureInfo().guid(), QRXSharingCaptureInfo().guid());
}

} // namespace
