/*
 * Checks the conversion between QVariant trees and property list bytes, in XML and binary form, in
 * both directions. One table of values feeds two suites: a round trip through the bridge itself,
 * and a reading of its binary output by libplist. A second table holds malformed or hostile
 * inputs, built byte by byte with the small helpers here, and expects an error value for each.
 * Single tests cover what does not fit a table, such as date rounding, NUL characters, sharing of
 * equal values and file replacement.
 */
#include <QRXSharing/Platform/QRXPropertyList.h>

#include <QDateTime>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUrl>
#include <QtEndian>

#include <tests/support/QRXTestPrinters.h>

#include <gtest/gtest.h>

#include <plist/plist.h>

#include <bit>

using qrx::QRXPropertyList;
using Format = QRXPropertyList::Format;

namespace {

// Fixes the time zone to UTC, so that comparisons do not depend on the zone of the machine running
// the tests.
QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

// One value of the shared table. The name becomes part of the test's name, so it must be unique
// and hold just letters, digits or underscores.
struct RoundTripCase
{
    const char *name;
    QVariant value;
    QVariant expected;   // when the bridge's reading differs from what went in (invalid: same)
};

// Used by both the round-trip suite and the libplist suite, so a row added here is tested against
// both readers and in both forms.
std::vector<RoundTripCase> roundTripCases()
{
    // Mixes dictionaries and arrays three levels deep, with a boolean in the innermost array, to
    // show that types survive below the top level.
    QVariantMap nested{{QStringLiteral("inner"),
                        QVariantMap{{QStringLiteral("list"),
                                     QVariantList{qint64(1), QStringLiteral("two"), QVariantList{true}}}}}};
    // The limits matter here: the date bridge has to work on both sides of 32-bit seconds, where
    // 2069-01-19 03:14:07 is the last that fits and 03:14:08 the first that does not. Byte data is
    // given an explicit length of 10 because it starts with a NUL. Rows with a third value are
    // those whose type changes on the way, such as int to qint64 or a string list to a variant
    // list.
    return {
        {"ascii", QStringLiteral("plain text"), {}},
        {"unicode", QStringLiteral("Grüße, 世界 — 😀 \u00e9"), {}},
        {"emptyString", QString(QLatin1String("")), {}},
        {"markup", QStringLiteral("<key>&amp;</key> \"quoted\""), {}},
        {"true", true, {}},
        {"false", false, {}},
        {"zero", qint64(0), {}},
        {"negative", qint64(-42), {}},
        {"int64Min", qint64(std::numeric_limits<qint64>::min()), {}},
        {"int64Max", qint64(std::numeric_limits<qint64>::max()), {}},
        {"past32Bits", qint64(1) << 40, {}},
        {"plainInt", int(7), qint64(7)},
        {"double", 3.25, {}},
        {"negativeDouble", -1e-9, {}},
        {"data", QByteArray("\x00\x01\xff binary", 10), {}},
        {"emptyData", QByteArray(), {}},
        {"dateBefore2001", utc(1969, 7, 20, 20, 17, 40), {}},
        {"dateAfter2038", utc(2051, 3, 4, 5, 6, 7), {}},
        {"dateAtEpoch", utc(2001, 1, 1, 0, 0, 0), {}},
        // Beyond libplist's 32-bit seconds around 2001 (1932-12-13 to 2069-01-19).
        {"dateIn2070", utc(2070, 6, 1, 12, 0, 0), {}},
        {"dateIn1900", utc(1900, 2, 3, 4, 5, 6), {}},
        {"dateJustPast32Bits", utc(2069, 1, 19, 3, 14, 8), {}},
        {"dateAt32BitMinimum", utc(1932, 12, 13, 20, 45, 52), {}},
        {"dateInYear1", utc(1, 1, 1, 0, 0, 0), {}},
        {"dateInYear9999", utc(9999, 12, 31, 23, 59, 59), {}},
        {"emptyArray", QVariantList{}, {}},
        {"emptyDictionary", QVariantMap{}, {}},
        {"nested", nested, {}},
        {"stringList", QStringList{QStringLiteral("a"), QStringLiteral("b")},
         QVariantList{QStringLiteral("a"), QStringLiteral("b")}},
        {"unicodeKeys", QVariantMap{{QStringLiteral("ключ"), QStringLiteral("значение")}, {QString(), qint64(1)}}, {}},
    };
}

// googletest finds this overload by argument type and prints the short name in place of the raw
// bytes of the struct.
void PrintTo(const RoundTripCase &testCase, std::ostream *os) { *os << testCase.name; }

// Each test instance gets one table row paired with one format, so a failure in XML is reported
// apart from one in binary.
class PropertyListRoundTrip : public testing::TestWithParam<std::tuple<RoundTripCase, Format>>
{
};

TEST_P(PropertyListRoundTrip, ReadsBackWhatWasWritten)
{
    // Both halves of the parameter are bound by reference to the object googletest holds, so
    // nothing is copied.
    const auto &[testCase, format] = GetParam();
    // Wrapping in a dictionary makes every value a child, as in profile files.
    const QVariantMap root{{QStringLiteral("value"), testCase.value}};
    const auto bytes = QRXPropertyList::serialize(root, format);
    ASSERT_TRUE(bytes.ok()) << qPrintable(bytes.error().localizedFailureReason());
    const auto back = QRXPropertyList::deserialize(bytes.value());
    ASSERT_TRUE(back.ok()) << qPrintable(back.error().localizedFailureReason());
    // An empty third column means the value must come back as it went in.
    const QVariant expected = testCase.expected.isValid() ? testCase.expected : testCase.value;
    const QVariant actual = back.value().toMap().value(QStringLiteral("value"));
    EXPECT_EQ(actual, expected) << testCase.name << ": got " << qPrintable(actual.toString());
    // QVariant compares numbers across types, so int 7 equals qint64 7. The type is checked
    // separately to catch such a silent change.
    EXPECT_EQ(actual.typeId(), expected.typeId()) << testCase.name;
}

INSTANTIATE_TEST_SUITE_P(Values, PropertyListRoundTrip,
                         testing::Combine(testing::ValuesIn(roundTripCases()), testing::Values(Format::XML, Format::Binary)),
                         [](const auto &testInfo) {
                             // Joins row name and format, as in "ascii_xml" and "ascii_binary",
                             // which keeps the names unique across the two formats.
                             return std::string(std::get<0>(testInfo.param).name)
                                  + (std::get<1>(testInfo.param) == Format::XML ? "_xml" : "_binary");
                         });

// What the bridge writes in binary, libplist (the reader of earlier builds) reads as the same
// values: its reading, written out as XML, reads back equal to the bridge's own reading.
class PropertyListLibplistReading : public testing::TestWithParam<RoundTripCase>
{
};

// Takes the detour bridge binary, libplist tree, libplist XML, bridge reading. Any step that lost
// or changed a value would make the final comparison fail.
TEST_P(PropertyListLibplistReading, ReadsTheBinaryFormAsTheBridgeDoes)
{
    const RoundTripCase &testCase = GetParam();
    const QVariantMap root{{QStringLiteral("value"), testCase.value}};
    const QByteArray bytes = QRXPropertyList::serialize(root, Format::Binary).value();
    plist_t node = nullptr;
    // On success the caller owns the tree and must free it; node starts as null so that a failed
    // parse is noticed by the assertion.
    plist_from_bin(bytes.constData(), static_cast<uint32_t>(bytes.size()), &node);
    ASSERT_TRUE(node);
    char *xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(node, &xml, &length);
    plist_free(node);
    ASSERT_TRUE(xml);
    // Copies the text before libplist's buffer is released on the next line, because the
    // deserializer works on it afterwards.
    const QByteArray xmlBytes(xml, static_cast<qsizetype>(length));
    plist_to_xml_free(xml);
    const auto viaLibplist = QRXPropertyList::deserialize(xmlBytes);
    ASSERT_TRUE(viaLibplist.ok()) << qPrintable(viaLibplist.error().localizedFailureReason());
    // The other side is the bridge's reading of the same bytes and not the table value, so rows
    // whose type changes need no special case here.
    EXPECT_EQ(viaLibplist.value(), QRXPropertyList::deserialize(bytes).value()) << testCase.name;
}

INSTANTIATE_TEST_SUITE_P(Values, PropertyListLibplistReading, testing::ValuesIn(roundTripCases()),
                         [](const auto &testInfo) { return std::string(testInfo.param.name); });

TEST(PropertyList, DatesKeepWholeSecondsRoundedDown)
{
    // The first date lies before 2001 and is therefore negative: about -31622400.25 seconds.
    // Cutting towards zero would give 2000-01-01 00:00:00, while rounding down gives the expected
    // 23:59:59. The second date checks that .999 is not rounded up on the positive side.
    for (const Format format : {Format::XML, Format::Binary}) {
        for (const auto &[date, expected] : {std::pair{utc(1999, 12, 31, 23, 59, 59, 750), utc(1999, 12, 31, 23, 59, 59)},
                                            std::pair{utc(2040, 1, 1, 0, 0, 0, 999), utc(2040, 1, 1, 0, 0, 0)}}) {
            const QVariantMap root{{QStringLiteral("d"), date}};
            const auto back = QRXPropertyList::deserialize(QRXPropertyList::serialize(root, format).value());
            EXPECT_EQ(back.value().toMap().value(QStringLiteral("d")).toDateTime(), expected)
                << qPrintable(date.toString(Qt::ISODateWithMs));
        }
    }
}

TEST(PropertyList, RefusesValuesWithoutAPropertyListForm)
{
    // The two valid dates sit one second outside the range the round-trip table accepts: after
    // 9999-12-31 23:59:59 and before 0001-01-01 00:00:00. Qt has no year 0, so the year before 1
    // is -1.
    for (const QVariant &value : {QVariant(QUrl(QStringLiteral("file:///tmp"))), QVariant(),
                                  QVariant(QDateTime()), QVariant(utc(10000, 1, 1, 0, 0, 0)),
                                  QVariant(utc(-1, 12, 31, 23, 59, 59))}) {
        const auto bytes = QRXPropertyList::serialize(QVariantMap{{QStringLiteral("k"), value}}, Format::XML);
        ASSERT_FALSE(bytes.ok()) << value.typeName();
        EXPECT_EQ(bytes.error().code(), QRXPropertyList::UnsupportedType);
        // The reason names the place of the bad value as a path, which is what lets a user find it
        // in a large tree.
        EXPECT_TRUE(bytes.error().localizedFailureReason().contains(QLatin1String("/k")));
    }
}

// A NUL in a string or a key is refused with an error, in both forms, never written as a shortened
// value (which would read back as another value, or a key "k\0x" replacing "k").
TEST(PropertyList, RefusesNulInStringsAndKeys)
{
    // QString carries its length, so the NUL is an ordinary character here; C-style text handling
    // would stop after "Team".
    const QString withNul = QStringLiteral("Team") + QChar(u'\0') + QStringLiteral("Drive");
    // Each path is the location expected in the message. Array positions count from zero, so
    // "/a[1]" is the second item, and a bad key is reported at the dictionary that contains it,
    // here the root.
    const struct
    {
        const char *name;
        QVariant root;
        const char *path;
    } cases[] = {
        {"string", QVariantMap{{QStringLiteral("title"), withNul}}, "/title"},
        {"key", QVariantMap{{QStringLiteral("k"), qint64(1)}, {QStringLiteral("k") + QChar(u'\0') + QStringLiteral("x"), qint64(2)}}, "at /"},
        {"nestedString", QVariantMap{{QStringLiteral("a"), QVariantList{QStringLiteral("ok"), withNul}}}, "/a[1]"},
        {"onlyNul", QVariantList{QString(QChar(u'\0'))}, "[0]"},
    };
    for (const auto &testCase : cases) {
        for (const Format format : {Format::XML, Format::Binary}) {
            const auto bytes = QRXPropertyList::serialize(testCase.root, format);
            ASSERT_FALSE(bytes.ok()) << testCase.name << (format == Format::XML ? " xml" : " binary");
            EXPECT_EQ(bytes.error().code(), QRXPropertyList::UnsupportedType) << testCase.name;
            EXPECT_TRUE(bytes.error().localizedFailureReason().contains(QLatin1String("NUL")))
                << qPrintable(bytes.error().localizedFailureReason());
            EXPECT_TRUE(bytes.error().localizedFailureReason().contains(QLatin1String(testCase.path)))
                << qPrintable(bytes.error().localizedFailureReason());
        }
    }
    // Writing a file with one keeps the file as it was.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("keep.plist"));
    // writeFile returns an error that tests as false when there is none, so ASSERT_FALSE means the
    // write succeeded and the EXPECT_TRUE below means it was refused.
    ASSERT_FALSE(QRXPropertyList::writeFile(path, QVariantMap{{QStringLiteral("title"), QStringLiteral("Team")}}, Format::XML));
    EXPECT_TRUE(QRXPropertyList::writeFile(path, QVariantMap{{QStringLiteral("title"), withNul}}, Format::XML));
    EXPECT_EQ(QRXPropertyList::readFile(path).value().toMap().value(QStringLiteral("title")).toString(), QStringLiteral("Team"));
}

// Equal values are one object of a binary property list, however many places hold them, and read
// back in every place.
TEST(PropertyList, BinaryFormStoresEqualValuesOnce)
{
    // Large enough that a second copy would stand out: 500 separate copies would take 1,220,000
    // bytes.
    const QByteArray icon(2440, 'i');
    QVariantList items;
    for (int i = 0; i < 500; ++i)
        items.append(QVariantMap{{QStringLiteral("icon"), icon},
                                 {QStringLiteral("name"), QStringLiteral("Folder")},
                                 {QStringLiteral("date"), utc(2024, 1, 1, 0, 0, 0)},
                                 {QStringLiteral("index"), qint64(i)}});
    const auto bytes = QRXPropertyList::serialize(items, Format::Binary);
    ASSERT_TRUE(bytes.ok()) << qPrintable(bytes.error().localizedFailureReason());
    // The bound is 2 * 2440 + 500 * 64 = 36,880 bytes. It leaves room for the per-item
    // dictionaries and indexes, which do differ, but not for repeated icons.
    EXPECT_LT(bytes.value().size(), 2 * icon.size() + 500 * 64) << bytes.value().size();
    EXPECT_EQ(bytes.value().count(icon), 1);
    const auto back = QRXPropertyList::deserialize(bytes.value());
    ASSERT_TRUE(back.ok()) << qPrintable(back.error().localizedFailureReason());
    // Sharing must stay invisible to readers: the full list of 500 items has to compare equal.
    EXPECT_EQ(back.value(), QVariant(items));

    // libplist reads every place's copy.
    plist_t node = nullptr;
    plist_from_bin(bytes.value().constData(), static_cast<uint32_t>(bytes.value().size()), &node);
    ASSERT_TRUE(node);
    ASSERT_EQ(plist_array_get_size(node), 500u);
    // Samples items 0, 99, 198, 297, 396 and 495, which covers both ends of the list without
    // walking through it all.
    for (uint32_t i = 0; i < 500; i += 99) {
        uint64_t length = 0;
        // The pointer refers to memory inside the tree, so it is copied into a QByteArray at once
        // and the tree is freed after the loop.
        const char *data = plist_get_data_ptr(plist_dict_get_item(plist_array_get_item(node, i), "icon"), &length);
        EXPECT_EQ(QByteArray(data, static_cast<qsizetype>(length)), icon) << i;
    }
    plist_free(node);
}

TEST(PropertyList, FileWriteIsAtomicAndReadable)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.plist"));
    ASSERT_FALSE(QRXPropertyList::writeFile(path, QVariantMap{{QStringLiteral("x"), qint64(1)}}, Format::XML));
    EXPECT_EQ(QRXPropertyList::readFile(path).value().toMap().value(QStringLiteral("x")), QVariant(qint64(1)));
    // A value that cannot be written leaves the old file as it was.
    EXPECT_TRUE(QRXPropertyList::writeFile(path, QVariantMap{{QStringLiteral("x"), QVariant()}}, Format::XML));
    EXPECT_EQ(QRXPropertyList::readFile(path).value().toMap().value(QStringLiteral("x")), QVariant(qint64(1)));
    // A missing file must be reported through the error value with its own code, so callers can
    // tell it from content that does not parse.
    EXPECT_EQ(QRXPropertyList::readFile(dir.filePath(QStringLiteral("missing"))).error().code(),
              QRXPropertyList::ReadFailed);
}

// ---- untrusted input --------------------------------------------------------------------------

// A binary property list made of raw objects, with 2-byte references and 4-byte offsets.
QByteArray binaryPlist(const std::vector<QByteArray> &objects, quint64 top = 0)
{
    // The header is 8 bytes long, so the first object always starts at offset 8. Objects are
    // appended as given, without checks, which is what lets the tests describe broken files.
    QByteArray data("bplist00");
    std::vector<quint32> offsets;
    for (const QByteArray &object : objects) {
        offsets.push_back(static_cast<quint32>(data.size()));
        data += object;
    }
    const quint64 tableOffset = static_cast<quint64>(data.size());
    // Offsets are written in object order, so a reference of n means the n-th entry here. The
    // format is big-endian, hence the swap before the raw bytes are copied.
    for (quint32 offset : offsets) {
        const quint32 be = qToBigEndian(offset);
        data.append(reinterpret_cast<const char *>(&be), 4);
    }
    // The trailer is a fixed 32 bytes at the end. Bytes 6 and 7 hold the widths of offsets and
    // references and must agree with the 4 bytes written above and the 2 bytes written by arrayOf.
    // Then follow object count, top object and table position as 64-bit numbers.
    QByteArray trailer(32, '\0');
    trailer[6] = 4;
    trailer[7] = 2;
    const quint64 count = qToBigEndian(static_cast<quint64>(objects.size()));
    const quint64 topBe = qToBigEndian(top);
    const quint64 tableBe = qToBigEndian(tableOffset);
    memcpy(trailer.data() + 8, &count, 8);
    memcpy(trailer.data() + 16, &topBe, 8);
    memcpy(trailer.data() + 24, &tableBe, 8);
    return data + trailer;
}

QByteArray arrayOf(std::initializer_list<quint16> refs)
{
    // The count shares a byte with the array marker, so this works for up to 14 references; 15 is
    // reserved for longer arrays. arrayOf({7}) gives the bytes A1 00 07.
    QByteArray object(1, char(0xA0 | refs.size()));
    for (quint16 ref : refs) {
        object.append(char(ref >> 8));
        object.append(char(ref & 0xff));
    }
    return object;
}

QByteArray nestedXml(int depth)
{
    // Builds well-formed XML, so that depth is the one thing a parser can object to.
    QByteArray xml("<?xml version=\"1.0\"?><plist version=\"1.0\">");
    for (int i = 0; i < depth; ++i)
        xml += "<array>";
    for (int i = 0; i < depth; ++i)
        xml += "</array>";
    return xml + "</plist>";
}

// A named input that must be refused; the name also becomes the test name.
struct BadInputCase
{
    const char *name;
    QByteArray data;
};

std::vector<BadInputCase> badInputCases()
{
    // Real output of the bridge is used as the base for the truncated rows, so the cut is what
    // makes them invalid.
    const QByteArray good = QRXPropertyList::serialize(QVariantMap{{QStringLiteral("key"), QStringLiteral("value")}},
                                                       Format::Binary)
                                .value();
    const QByteArray goodXml = QRXPropertyList::serialize(QVariantMap{{QStringLiteral("key"), QStringLiteral("value")}},
                                                          Format::XML)
                                   .value();
    // Object i refers to i + 1 and the last one is empty. 60000 still fits the 16-bit references.
    // A reader that recurses once per level would risk running out of stack.
    std::vector<QByteArray> chain;   // a 60000-deep chain of one-element arrays
    for (int i = 0; i < 60000; ++i)
        chain.push_back(i + 1 < 60000 ? arrayOf({quint16(i + 1)}) : arrayOf({}));
    // The 40 arrays of 5 bytes and one empty array make a file of 405 bytes, so its size gives no
    // hint of the cost of expanding it.
    std::vector<QByteArray> bomb;   // each array refers twice to the next: 2^40 nodes once expanded
    for (int i = 0; i < 40; ++i)
        bomb.push_back(arrayOf({quint16(i + 1), quint16(i + 1)}));
    bomb.push_back(arrayOf({}));
    // The file is 45 bytes long and the last byte of its offset sits just before the 32-byte
    // trailer. Changing it turns offset 8 into 127, well outside the data.
    QByteArray badOffset = binaryPlist({arrayOf({})});
    badOffset[badOffset.size() - 33] = char(0x7f);   // the only offset points past the data

    // Strings and keys with a NUL inside, in every form a file can hold them.
    const QByteArray xmlHead("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>");
    // The low digit of the marker is the length in UTF-16 units, so 3 units follow in 6 bytes. The
    // middle unit is the NUL.
    const QByteArray utf16Nul("\x63\x00\xe9\x00\x00\x00\x62", 7);   // UTF-16 "é", NUL, "b"
    const QByteArray dict("\xD1\x00\x01\x00\x02", 5);                  // { object 1: object 2 }
    // The literal is split after the marker because a hex escape takes in as many hex digits as
    // follow, and "a" is one.
    const QByteArray asciiNul("\x53" "a\0b", 4);
    const QByteArray plainKey("\x52" "ab", 3);

    // Literals with a raw NUL are given an explicit length, 48 or 59 bytes, since the text would
    // otherwise end at the NUL. In the binary rows, the order of the objects decides whether the
    // NUL string serves as key or as value. The cycle rows refer back to an object that is still
    // being read.
    return {
        {"xmlNulInString", xmlHead + QByteArray("<key>ab</key><string>a\0b</string></dict></plist>", 48)},
        {"xmlNulInKey", xmlHead + QByteArray("<key>a\0b</key><string>ab</string></dict></plist>", 48)},
        {"xmlNulInCdata", xmlHead + QByteArray("<key>k</key><string><![CDATA[a\0b]]></string></dict></plist>", 59)},
        {"xmlEscapedNul", xmlHead + "<key>k</key><string>a&#0;b</string></dict></plist>"},
        {"binaryUtf16NulInString", binaryPlist({dict, plainKey, utf16Nul})},
        {"binaryUtf16NulInKey", binaryPlist({dict, utf16Nul, plainKey})},
        {"binaryAsciiNulInString", binaryPlist({dict, plainKey, asciiNul})},
        {"binaryAsciiNulInKey", binaryPlist({dict, asciiNul, plainKey})},
        {"empty", QByteArray()},
        {"garbage", QByteArray("this is not a property list at all")},
        {"nulBytes", QByteArray(64, '\0')},
        {"truncatedXml", goodXml.left(goodXml.size() / 2)},
        {"truncatedBinary", good.left(good.size() - 5)},
        {"binaryHeaderOnly", QByteArray("bplist00")},
        {"binaryGarbageAfterHeader", QByteArray("bplist00") + QByteArray(40, '\xff')},
        {"binaryOffsetOutsideData", badOffset},
        {"binaryReferenceOutsideTable", binaryPlist({arrayOf({7})})},
        {"binaryCycle", binaryPlist({arrayOf({1}), arrayOf({0})})},
        {"binarySelfReference", binaryPlist({arrayOf({0})})},
        {"binaryDeepChain", binaryPlist(chain)},
        {"binaryExpansionBomb", binaryPlist(bomb)},
        {"xmlDeepNesting", nestedXml(1'000'000)},
        {"xmlUnbalanced", QByteArray("<?xml version=\"1.0\"?><plist><dict><key>a</key></plist>")},
        {"tooLarge", QByteArray(65 * 1024 * 1024, ' ')},
    };
}

void PrintTo(const BadInputCase &testCase, std::ostream *os) { *os << testCase.name; }

// These inputs run one per test, so a crash or hang points to a single row by name.
class PropertyListBadInput : public testing::TestWithParam<BadInputCase>
{
};

TEST_P(PropertyListBadInput, GivesAnErrorValue)
{
    const auto result = QRXPropertyList::deserialize(GetParam().data);
    // Besides being refused, the input must produce a usable error: the bridge's own domain and a
    // description that can be shown.
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().domain(), QLatin1String(QRXPropertyList::ErrorDomain));
    EXPECT_FALSE(result.error().localizedDescription().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, PropertyListBadInput, testing::ValuesIn(badInputCases()),
                         [](const auto &testInfo) { return std::string(testInfo.param.name); });

TEST(PropertyList, AFailureSaysWhatTheDataWas)
{
    // The reason explains the failure and the kind describes how the data looks from its start, so
    // truncated data can still be called a binary property list.
    const struct
    {
        QByteArray data;
        const char *reason;
        const char *kind;
    } cases[] = {
        {QByteArray("\x89\x01\xff garbage", 11), "neither an XML nor a binary property list",
         "data that is neither XML nor a binary property list"},
        {QByteArray("bplist17 later"), "a binary property list of an unknown version", "a binary property list"},
        {QByteArray("bplist00 truncated"), "binary", "a binary property list"},
        {QByteArray("\xEF\xBB\xBF  <plist><array>"), "XML", "XML"},
    };
    // The last row begins with a UTF-8 byte order mark and spaces, which must not stop it from
    // being recognised as XML.
    for (const auto &testCase : cases) {
        const auto result = QRXPropertyList::deserialize(testCase.data);
        ASSERT_FALSE(result.ok()) << testCase.data.constData();
        EXPECT_TRUE(result.error().localizedFailureReason().contains(QLatin1String(testCase.reason)))
            << qPrintable(result.error().localizedFailureReason());
        EXPECT_EQ(QRXPropertyList::kindOf(testCase.data), QLatin1String(testCase.kind));
    }
}

TEST(PropertyList, EveryDateReadCanBeWrittenAgain)
{
    // Binary dates are seconds since 2001 as doubles; libplist holds them as 32-bit seconds.
    // Dates are written in whole seconds, so what reads back is the same to the second.
    for (const double seconds : {-2147483648.5, -2147483648.0, 2147483647.75, -0.25, 0.5, -3e9, 3e9, 1e300}) {
        const quint64 bits = qToBigEndian(std::bit_cast<quint64>(seconds));
        // Marker 0x33 announces a date, followed by the 8 bytes of the double, highest first. The
        // date is the top object, without a dictionary around it.
        const auto read = QRXPropertyList::deserialize(binaryPlist({QByteArray("\x33", 1) + QByteArray(reinterpret_cast<const char *>(&bits), 8)}));
        ASSERT_TRUE(read.ok()) << seconds;
        const auto written = QRXPropertyList::serialize(read.value(), Format::Binary);
        ASSERT_TRUE(written.ok()) << seconds << ": " << qPrintable(written.error().localizedFailureReason());
        const QDateTime again = QRXPropertyList::deserialize(written.value()).value().toDateTime();
        // The comparison is with the date that was read, not with the raw number, so even 1e300
        // just has to survive the second pass. Less than a second may be lost to the dropped
        // fraction.
        EXPECT_LT(std::abs(again.msecsTo(read.value().toDateTime())), 1000) << seconds;
    }
}

TEST(PropertyList, SharedSubtreesWithinTheLimitAreRead)
{
    // Two references to one string: a legal plist that libplist expands into two nodes.
    const QByteArray data = binaryPlist({arrayOf({1, 1}), QByteArray("\x51x", 2)});
    const auto result = QRXPropertyList::deserialize(data);
    ASSERT_TRUE(result.ok()) << qPrintable(result.error().localizedFailureReason());
    EXPECT_EQ(result.value(), QVariant(QVariantList{QStringLiteral("x"), QStringLiteral("x")}));
}

} // namespace
