// The JSON documents: exact written form, what reads, what is rejected, and the encodings.
#include "installer/records_json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brisk/text/utf.h"

namespace installer {
namespace {

using Text = std::optional<std::u16string>;

TEST(GameInfoJsonTest, WritesCompactMembersInDeclarationOrder) {
    // The written order is fixed per type: an installed bundle puts m_version before m_name, and
    // m_installing closes the record even when it is false.
    GameInfo info(u"2.1.0");
    info.Item(u"core", u"2.1.0");
    EXPECT_EQ(toJson(info),
              R"({"m_version":"2.1.0","m_bundles":[{"m_version":"2.1.0","m_name":"core"}],)"
              R"("m_installing":false})");
}

TEST(GameInfoJsonTest, WritesAnEmptyArrayWithoutBundles) {
    // An empty version is written as "" and not as null or left out, so it reads back as present.
    GameInfo info(u"");
    info.Installing(true);
    EXPECT_EQ(toJson(info), R"({"m_version":"","m_bundles":[],"m_installing":true})");
}

TEST(GameInfoJsonTest, WritesNonAsciiAsUtf8WithoutBom) {
    GameInfo info(u"1");
    info.Item(u"m\u00fcsik \u4e2d", u"1\"\\");
    const std::string written = toJson(info);
    EXPECT_EQ(written,
              "{\"m_version\":\"1\",\"m_bundles\":[{\"m_version\":\"1\\\"\\\\\",\"m_name\":\"m"
              "\xC3\xBCsik \xE4\xB8\xAD\"}],\"m_installing\":false}");
    GameInfo back = fromJson<GameInfo>(written);
    EXPECT_EQ(back.Item(u"m\u00fcsik \u4e2d"), Text(u"1\"\\"));
}

TEST(GameInfoJsonTest, RoundTripsAReadRecordAsRead) {
    const std::string document = R"({"m_version":"3","m_bundles":[{"m_version":"1","m_name":"a"},)"
                                 R"({"m_version":"2","m_name":"a"}],"m_installing":true})";
    // Nothing touches the record between reading and writing, so both entries named "a" survive.
    // Access through Bundles or Item would merge them by version, so a call to either placed here
    // would change what is tested.
    EXPECT_EQ(toJson(fromJson<GameInfo>(document)), document);
}

TEST(GameInfoJsonTest, ReadsWhatTheDocumentSays) {
    struct Case {
        const char* document;
        Text version;
        bool installing;
        std::size_t bundles;
    };
    // Only m_bundles is required at the top level. A missing m_version and a null one both read as
    // absent, a missing m_installing reads as false, and a bundle may lack its version but still
    // counts.
    const Case cases[] = {
        {R"({"m_version":"2.1.0","m_bundles":[],"m_installing":true})", u"2.1.0", true, 0},
        {R"( { "m_installing" : false , "m_bundles" : [ ] , "m_version" : "x" } )", u"x", false, 0},
        {R"({"m_bundles":[]})", std::nullopt, false, 0},
        {R"({"m_version":null,"m_bundles":[{"m_name":"a"}],"unknown":[1,2]})", std::nullopt, false,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        GameInfo info = fromJson<GameInfo>(c.document);
        EXPECT_EQ(info.Version(), c.version);
        EXPECT_EQ(info.Installing(), c.installing);
        EXPECT_EQ(info.Bundles().size(), c.bundles);
    }
}

TEST(GameInfoJsonTest, RejectsDocumentsThatAreNotRecords) {
    struct Case {
        const char* document;
        const char* message;
    };
    // Each message names the member by its path, with indexes from zero: the second bundle without
    // a name is m_bundles[1].m_name. Null is a wrong type for m_bundles rather than a missing
    // member, and 0 does not pass for false.
    const Case cases[] = {
        {"", "malformed JSON"},
        {R"({"m_version":"1","m_bundles":[)", "malformed JSON"},
        {R"({"m_version":"1",})", "malformed JSON"},
        // Numbers beyond what a double holds are refused by the JSON reader itself.
        {R"({"m_bundles":[],"m_extra":1e400})", "malformed JSON"},
        {R"({"m_bundles":[],"m_installing":-1e999})", "malformed JSON"},
        {"[]", "not a JSON object"},
        {R"("text")", "not a JSON object"},
        {R"({"m_version":"1"})", "m_bundles is missing"},
        {R"({"m_bundles":null})", "m_bundles must be an array"},
        {R"({"m_bundles":{}})", "m_bundles must be an array"},
        {R"({"m_version":2,"m_bundles":[]})", "m_version must be a string"},
        {R"({"m_bundles":[],"m_installing":"yes"})", "m_installing must be true or false"},
        {R"({"m_bundles":[],"m_installing":0})", "m_installing must be true or false"},
        {R"({"m_bundles":[3]})", "m_bundles[0] must be an object"},
        {R"({"m_bundles":[{"m_name":"a"},{"m_version":"1"}]})", "m_bundles[1].m_name is missing"},
        {R"({"m_bundles":[{"m_name":7}]})", "m_bundles[0].m_name must be a string"},
        {R"({"m_bundles":[{"m_name":"a","m_version":1.5}]})",
         "m_bundles[0].m_version must be a string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        try {
            (void)fromJson<GameInfo>(c.document);
            // Reached only when no exception was thrown. It records a failure without ending the
            // test, so the remaining documents are still tried.
            ADD_FAILURE() << "read without error";
        } catch (const DocumentError& error) {
            // The expected text is matched as a part of the message, so the reader may add a
            // prefix or details without breaking this test.
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

// A member given twice keeps its last value, even when an earlier one had the wrong type; members
// the records do not have are skipped, whatever they hold.
TEST(GameInfoJsonTest, RepeatedMembersKeepTheLastAndUnknownOnesAreSkipped) {
    struct Case {
        const char* document;
        Text version;
        bool installing;
        std::vector<std::u16string> bundles;
    };
    // Type checks apply to the value that remains: m_version 5 alone would be rejected, but a
    // later null makes it absent. A repeated m_bundles replaces the earlier array and does not
    // extend it. In the last document the m_bundles inside "x" is no part of the record, and
    // 18446744073709551615, too large for a signed 64-bit integer, does no harm in a skipped
    // member.
    const Case cases[] = {
        {R"({"m_version":"1","m_version":"2","m_bundles":[]})", u"2", false, {}},
        {R"({"m_version":5,"m_bundles":[],"m_version":null})", std::nullopt, false, {}},
        {R"({"m_bundles":[{"m_name":"a"}],"m_installing":"x","m_bundles":[],)"
         R"("m_installing":true})",
         std::nullopt,
         true,
         {}},
        {R"({"m_bundles":[{"m_name":1,"m_name":"b"},{"m_name":"c","m_version":"1",)"
         R"("m_version":"2"}]})",
         std::nullopt,
         false,
         {u"b", u"c"}},
        {R"({"x":{"m_bundles":[1,{"m_name":[{}]}]},"m_bundles":[{"y":[[{"m_name":1}]],)"
         R"("m_name":"a","z":18446744073709551615,"w":-1.5e3}],"m_version":"1"})",
         u"1",
         false,
         {u"a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        GameInfo info = fromJson<GameInfo>(c.document);
        EXPECT_EQ(info.Version(), c.version);
        EXPECT_EQ(info.Installing(), c.installing);
        // The names are copied out so that one comparison covers the count, the order and the
        // spelling, and a mismatch prints both lists.
        std::vector<std::u16string> read;
        for (const InstalledBundleInfo& bundle : info.Bundles()) {
            read.push_back(bundle.Name());
        }
        EXPECT_EQ(read, c.bundles);
    }
}

// Arrays nested `depth` levels deep, closed or cut short.
std::string nested(int depth, bool closed = true) {
    // nested(3) gives "[[[]]]" and nested(3, false) gives "[[[", a document that stops at its
    // deepest point.
    return std::string(static_cast<std::size_t>(depth), '[') +
           (closed ? std::string(static_cast<std::size_t>(depth), ']') : "");
}

// Nesting is bounded in both readers: the streaming one (which reads a sound document) and the
// tree one (which words the errors, here reached by a wrong member before the deep one). Beyond
// the bound a document is malformed; nothing deep exhausts the stack.
TEST(RecordsJsonTest, NestingDeeperThanTheBoundIsMalformed) {
    struct Case {
        const char* what;
        std::string document;
        bool reads;
    };
    // Each prefix stops right after the key "x", so that a nested array and a closing brace
    // complete the document. The records have no member "x"; its value is skipped, yet its depth
    // counts.
    const std::string game = R"({"m_bundles":[],"x":)";
    // The 7 is a wrong type for m_bundles and comes before the deep member. The error expected is
    // still the one about nesting, not the one about the array.
    const std::string wrongFirst = R"({"m_bundles":7,"x":)";
    const std::string description =
        R"({"m_installerPackages":[],"m_currentPackage":{"m_name":"P","m_bundles":[]},"x":)";
    // The document's own object is one level.
    const int inside = kMaxNestingDepth - 1;
    const Case cases[] = {
        {"record at the bound", game + nested(inside) + "}", true},
        {"record beyond the bound", game + nested(inside + 1) + "}", false},
        {"tree reader beyond the bound", wrongFirst + nested(inside + 1) + "}", false},
        {"description at the bound", description + nested(inside) + "}", true},
        {"description beyond the bound", description + nested(inside + 1) + "}", false},
        {"a hundred thousand levels", nested(100'000), false},
        {"a hundred thousand levels cut short", game + nested(100'000, false), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Picks the record type from the prefix. Only the description documents start with
        // m_installerPackages; the others, including the bare arrays, are read as a GameInfo.
        const bool isDescription = c.document.starts_with(description);
        try {
            if (isDescription) {
                (void)fromJson<InstallerInfo>(c.document);
            } else {
                (void)fromJson<GameInfo>(c.document);
            }
            // Runs only when the read did not throw, so a document beyond the bound that is
            // accepted fails here. The catch below covers the opposite slip, a rejected document
            // that should read.
            EXPECT_TRUE(c.reads);
        } catch (const DocumentError& error) {
            EXPECT_FALSE(c.reads) << error.what();
            // The same wording is required of each rejected document, also of the one that is cut
            // short: the depth is what gets reported, not the missing end.
            EXPECT_NE(std::string(error.what()).find("nested deeper than 256 levels"),
                      std::string::npos)
                << error.what();
        }
    }
}

// The shared fixture for the writing and round-trip tests. The constructor takes the version, the
// current package, the runtime size and then the package list, which differs from the order in the
// JSON. "Part 1" is given twice, as the current package and as the first of the list. The music
// bundle has no minimum version, so the constructor fills in its version, 1.4.
InstallerInfo sampleDescription() {
    return InstallerInfo(
        u"2.0",
        PackageInfo(u"Part 1", {BundleInfo(u"core", u"2.0", u"1.0", 10)}, PackageType::Installer),
        4096,
        {PackageInfo(u"Part 1", {BundleInfo(u"core", u"2.0", u"1.0", 10)}, PackageType::Installer),
         PackageInfo(u"Part 2", {BundleInfo(u"music", u"1.4", std::nullopt, 20)},
                     PackageType::Update)});
}

TEST(InstallerInfoJsonTest, WritesMembersInDeclarationOrder) {
    // Package types are written as numbers, 0 for Installer and 1 for Update. The minimum version
    // of music appears as "1.4", the filled-in value, so a reader of the document cannot tell that
    // it was not given. Bundles here start with m_name, unlike the installed bundles of a
    // GameInfo, which start with m_version.
    EXPECT_EQ(toJson(sampleDescription()),
              R"({"m_version":"2.0","m_installerPackages":[)"
              R"({"m_type":0,"m_name":"Part 1","m_bundles":[{"m_name":"core","m_version":"2.0",)"
              R"("m_minVersion":"1.0","m_size":10}]},)"
              R"({"m_type":1,"m_name":"Part 2","m_bundles":[{"m_name":"music","m_version":"1.4",)"
              R"("m_minVersion":"1.4","m_size":20}]}],)"
              R"("m_currentPackage":{"m_type":0,"m_name":"Part 1","m_bundles":[{"m_name":"core",)"
              R"("m_version":"2.0","m_minVersion":"1.0","m_size":10}]},"m_runtimeSize":4096})");
}

TEST(InstallerInfoJsonTest, RoundTripsAlsoIndented) {
    const InstallerInfo info = sampleDescription();
    // Compares whole descriptions with ==, so a member lost or altered on either way would show as
    // long as the comparison covers it.
    EXPECT_EQ(fromJson<InstallerInfo>(toJson(info)), info);
    EXPECT_EQ(fromJson<InstallerInfo>(toJson(info, 2)), info);
    // Shows that the indent argument has an effect; without this check the second round trip could
    // pass on the same compact text as the first.
    EXPECT_NE(toJson(info, 2).find('\n'), std::string::npos);
}

TEST(InstallerInfoJsonTest, MissingTextsReadAsAbsentAndNumbersAsZero) {
    const InstallerInfo info = fromJson<InstallerInfo>(
        R"({"m_installerPackages":[{"m_name":"P","m_bundles":[{"m_name":"b"}]}],)"
        R"("m_currentPackage":{"m_type":1,"m_name":"P","m_bundles":[]}})");
    // Reading keeps a missing text as absent, whereas the constructors turn it into the empty
    // text. The same holds for the bundle's version and minimum version below: the constructor's
    // fallbacks are not applied to a document.
    EXPECT_EQ(info.Version(), std::nullopt);
    EXPECT_EQ(info.RuntimeSize(), 0);
    ASSERT_EQ(info.InstallerPackages().size(), 1u);
    const PackageInfo& package = info.InstallerPackages()[0];
    // The listed package has no m_type, and the default of zero is the value of Installer. The
    // current package gives 1 and so reads as Update.
    EXPECT_EQ(package.Type(), PackageType::Installer);
    ASSERT_EQ(package.Bundles().size(), 1u);
    EXPECT_EQ(package.Bundles()[0].Version(), std::nullopt);
    EXPECT_EQ(package.Bundles()[0].MinVersion(), std::nullopt);
    EXPECT_EQ(package.Bundles()[0].Size(), 0);
    EXPECT_EQ(info.CurrentPackage().Type(), PackageType::Update);
}

TEST(InstallerInfoJsonTest, RejectsDocumentsThatAreNotDescriptions) {
    // A sound current package, spliced into the documents that test another member, so that the
    // message can only come from the faulty one.
    const std::string current = R"("m_currentPackage":{"m_name":"P","m_bundles":[]})";
    struct Case {
        std::string document;
        const char* message;
    };
    // The paths go through all levels, as in m_installerPackages[0].m_bundles[0].m_size. The two
    // range cases lie one past the limit: 9223372036854775808 is one more than a signed 64-bit
    // integer holds, and 2147483648 one more than a 32-bit one. A fraction such as 1.5 is refused
    // as a size and not rounded.
    const Case cases[] = {
        {"{", "malformed JSON"},
        {"{" + current + "}", "m_installerPackages is missing"},
        {R"({"m_installerPackages":[]})", "m_currentPackage is missing"},
        {R"({"m_installerPackages":[],"m_currentPackage":[]})",
         "m_currentPackage must be an object"},
        {R"({"m_installerPackages":[],"m_currentPackage":{"m_name":"P"}})",
         "m_currentPackage.m_bundles is missing"},
        {R"({"m_installerPackages":[{"m_name":"P"}],)" + current + "}",
         "m_installerPackages[0].m_bundles is missing"},
        {R"({"m_installerPackages":[{"m_bundles":[]}],)" + current + "}",
         "m_installerPackages[0].m_name is missing"},
        {R"({"m_installerPackages":[{"m_name":"P","m_bundles":[{"m_name":"b","m_size":"1"}]}],)" +
             current + "}",
         "m_installerPackages[0].m_bundles[0].m_size must be an integer"},
        {R"({"m_installerPackages":[{"m_name":"P","m_bundles":[{"m_name":"b","m_size":1.5}]}],)" +
             current + "}",
         "m_size must be an integer"},
        {R"({"m_installerPackages":[{"m_name":"P","m_bundles":[{"m_name":"b",)"
         R"("m_size":9223372036854775808}]}],)" +
             current + "}",
         "m_size must be a 64-bit signed integer"},
        {R"({"m_installerPackages":[{"m_type":2147483648,"m_name":"P","m_bundles":[]}],)" +
             current + "}",
         "m_installerPackages[0].m_type must be a 32-bit integer"},
        {R"({"m_runtimeSize":true,"m_installerPackages":[],)" + current + "}",
         "m_runtimeSize must be an integer"},
        {R"({"m_version":[],"m_installerPackages":[],)" + current + "}",
         "m_version must be a string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        try {
            (void)fromJson<InstallerInfo>(c.document);
            ADD_FAILURE() << "read without error";
        } catch (const DocumentError& error) {
            // Some expected texts leave out the path and give only the member and the rule, which
            // a search for a part of the message allows.
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

// The rule holds at each level of the document. The second m_currentPackage replaces the first,
// and within it m_name goes from "B" to "C". The size 1.5 and the runtime size "x" would be
// rejected if they were last, but 3 and 9 follow them. The m_size inside "extra" belongs to an
// unknown member and does not touch the bundle's size, and the type 7 gives way to 1, which is
// Update.
TEST(InstallerInfoJsonTest, RepeatedMembersKeepTheLastAndUnknownOnesAreSkipped) {
    const InstallerInfo info = fromJson<InstallerInfo>(
        R"({"m_currentPackage":{"m_name":"A","m_bundles":[]},"m_runtimeSize":"x",)"
        R"("m_installerPackages":[{"m_type":7,"m_name":"P","m_bundles":[{"m_name":"b",)"
        R"("m_size":1.5,"m_size":3,"extra":{"m_size":[4]}}],"m_type":1}],"m_runtimeSize":9,)"
        R"("m_currentPackage":{"m_name":"B","m_bundles":[],"m_name":"C"},"m_version":"2"})");
    EXPECT_EQ(info.Version(), Text(u"2"));
    EXPECT_EQ(info.RuntimeSize(), 9);
    EXPECT_EQ(info.CurrentPackage().Name(), u"C");
    ASSERT_EQ(info.InstallerPackages().size(), 1u);
    const PackageInfo& package = info.InstallerPackages()[0];
    EXPECT_EQ(package.Type(), PackageType::Update);
    ASSERT_EQ(package.Bundles().size(), 1u);
    EXPECT_EQ(package.Bundles()[0].Size(), 3);
}

// The reader checks the range of a type but not whether PackageType names it, so 2 and -1 are kept
// as they are. Code that switches on a type read from a document must therefore expect values
// other than Installer and Update.
TEST(InstallerInfoJsonTest, AnyThirtyTwoBitPackageTypeReads) {
    for (const std::int64_t type : {2LL, -1LL, 2147483647LL, -2147483648LL}) {
        const InstallerInfo info =
            fromJson<InstallerInfo>(R"({"m_installerPackages":[],"m_currentPackage":{"m_type":)" +
                                    std::to_string(type) + R"(,"m_name":"P","m_bundles":[]}})");
        EXPECT_EQ(static_cast<std::int64_t>(info.CurrentPackage().Type()), type);
    }
}

// The largest signed 64-bit value must arrive exactly. A double cannot hold it, so a reader that
// went through one would fail here.
TEST(InstallerInfoJsonTest, ReadsLargeSizes) {
    const InstallerInfo info = fromJson<InstallerInfo>(
        R"({"m_installerPackages":[],"m_currentPackage":{"m_name":"P","m_bundles":[]},)"
        R"("m_runtimeSize":9223372036854775807})");
    EXPECT_EQ(info.RuntimeSize(), INT64_MAX);
}

TEST(DecodeTextTest, Utf16DocumentsRead) {
    const std::u16string document =
        u"{\"m_bundles\":[{\"m_version\":\"1\",\"m_name\":\"\u00e9\"}]}";
    // Each string starts with the byte order mark of its encoding, which tells the decoder how to
    // pair the bytes that follow.
    std::string littleEndian = "\xFF\xFE";
    std::string bigEndian = "\xFE\xFF";
    for (char16_t unit : document) {
        littleEndian += static_cast<char>(unit & 0xFF);
        littleEndian += static_cast<char>(unit >> 8);
        bigEndian += static_cast<char>(unit >> 8);
        bigEndian += static_cast<char>(unit & 0xFF);
    }
    for (const std::string& bytes : {littleEndian, bigEndian}) {
        // Decoding is a separate step that comes before the JSON is read. Finding the non-ASCII
        // name proves that the bytes were paired in the right order.
        GameInfo info = fromJson<GameInfo>(brisk::text::decodeText(bytes));
        EXPECT_EQ(info.Item(u"\u00e9"), Text(u"1"));
    }
}

}  // namespace
}  // namespace installer
