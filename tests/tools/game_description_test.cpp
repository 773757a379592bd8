/*
 * Builds small JSON game descriptions, parses them against a scratch directory of tiny files, and
 * compares the result or the error text with what is expected. Most tests go through one helper
 * that parses and then validates, so a case need not say which of the two steps rejects it. The
 * fixture's string builders assemble valid JSON from parts, and each bad case swaps one part for a
 * faulty one. File contents matter too, because one bundle version may not stand for two different
 * contents.
 */
#include "tools/game_description.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "engine/content/content_test_support.h"

namespace {

using content_test::ScratchDir;
using tools::PackError;

class GameDescriptionTest : public ::testing::Test {
protected:
    // The contents are chosen for the comparison of bundles: same.bin equals core.bin byte for
    // byte, while other.bin has the same size and differs only in its last byte, so a check by
    // size alone would miss it.
    GameDescriptionTest() {
        content_test::writeFile(dir / "Game.apk", {1, 2, 3});
        content_test::writeFile(dir / "core.bin", {4, 5});
        content_test::writeFile(dir / "other.bin", {4, 6});
        content_test::writeFile(dir / "same.bin", {4, 5});
    }

    // A description with one package and one bundle, where `package` and `bundle` replace
    // parts of it.
    std::string describe(const std::string& packages) const {
        // The argument is pasted between the brackets as it is, so several packages are joined
        // with a comma and an empty string gives an empty list.
        return R"({"version":"1.0","runtime":"Game.apk","packages":[)" + packages + "]}";
    }
    // Nothing is escaped, so a name must already be valid inside a JSON string. The C++ literal
    // "a\\\\b" reaches the parser as a\\b and is read as the name a\b.
    static std::string bundle(const std::string& name, const std::string& source = "core.bin") {
        return R"({"name":")" + name + R"(","version":"1.0","source":")" + source + R"("})";
    }
    static std::string bundleOfVersion(const std::string& version) {
        return R"({"name":"core","version":")" + version + R"(","source":"core.bin"})";
    }
    // No "type" is written, and such a package counts as an Installer: the valid cases built with
    // this helper pass although at least one Installer package is required.
    static std::string package(const std::string& name, const std::string& bundles) {
        return R"({"name":")" + name + R"(","bundles":[)" + bundles + "]}";
    }

    // Returns the message of the PackError from either step, or an empty string when the
    // description is accepted. Any other exception escapes and fails the test, so bad input has to
    // surface as a PackError.
    std::string errorOf(const std::string& json) const {
        try {
            tools::validate(tools::parseGameDescription(json, dir.path()));
        } catch (const PackError& error) {
            return error.what();
        }
        return "";
    }

    // GoogleTest builds a new fixture for each test, so files added by one test are not seen by
    // another.
    ScratchDir dir;
};

TEST_F(GameDescriptionTest, ReadsEveryField) {
    // The two packages use both spellings of "type", a name and a number, and the two bundles use
    // both forms of "source", a bare file name and a path that already includes the directory.
    std::string json = R"({"version":"2.1.0","runtime":"Game.apk","packages":[
        {"name":"Forest","type":"Update","bundles":[
            {"name":"core","version":"2.1","minVersion":"2.0","source":"core.bin"},
            {"name":"ui","version":"1.0","source":")" +
                       (dir / "core.bin").string() + R"("}]},
        {"name":"Second","type":0,"bundles":[]}]})";
    tools::GameDescription game = tools::parseGameDescription(json, dir.path());
    EXPECT_EQ(game.version, "2.1.0");
    // A relative path is resolved against the directory passed to the parser, not the process's
    // working directory.
    EXPECT_EQ(game.runtime, dir / "Game.apk");
    ASSERT_EQ(game.packages.size(), 2u);
    EXPECT_EQ(game.packages[0].name, "Forest");
    EXPECT_EQ(game.packages[0].kind, tools::PackageKind::Update);
    // The number 0 stands for Installer, the same value the packer writes as m_type.
    EXPECT_EQ(game.packages[1].kind, tools::PackageKind::Installer);
    ASSERT_EQ(game.packages[0].bundles.size(), 2u);
    const tools::BundleSource& core = game.packages[0].bundles[0];
    EXPECT_EQ(core.name, "core");
    EXPECT_EQ(core.version, "2.1");
    EXPECT_EQ(core.minVersion, "2.0");
    EXPECT_EQ(core.source, dir / "core.bin");
    // Parsing keeps a missing minVersion empty; the bundle's own version is filled in only when
    // the package is written.
    EXPECT_EQ(game.packages[0].bundles[1].minVersion, "");
    EXPECT_EQ(game.packages[0].bundles[1].source, dir / "core.bin");
    // This also shows that a package with an empty bundle list is valid, as long as the "bundles"
    // key is present.
    EXPECT_NO_THROW(tools::validate(game));
}

TEST_F(GameDescriptionTest, GivesAClearErrorForEachBadDescription) {
    struct Case {
        std::string json;
        // A part of the expected message, not all of it, so that cases can leave out paths and
        // parser details.
        std::string message;
    };
    const std::string good = bundle("core");
    const Case cases[] = {
        {describe(package("P", bundle("core", "missing.bin"))),
         "Missing source file for bundle 'core' of package 'P'"},
        {describe(package("P", good) + "," + package("P", good)), "Duplicate package name 'P'"},
        {describe(package("P", bundle("a/b"))), "Bundle name 'a/b' of package 'P' is not a plain"},
        {describe(package("P", bundle("a\\\\b"))), "is not a plain file name"},
        {describe(package("P", bundle("."))), "Bundle name '.' of package 'P' is not a plain"},
        {describe(package("P", bundle(".."))), "Bundle name '..' of package 'P' is not a plain"},
        {describe(package("P", bundle("/etc/passwd"))), "Bundle name '/etc/passwd'"},
        {describe(package("P", bundle(""))), "Bundle name '' of package 'P' is not a plain"},
        {describe(package("P", good + "," + good)), "Duplicate bundle 'core' of package 'P'"},
        // The installer's legacy record, in any case: the phone's storage ignores case.
        {describe(package("P", bundle("version.dat"))),
         "Bundle name 'version.dat' of package 'P' is reserved"},
        {describe(package("P", bundle("Version.DAT"))), "Bundle name 'Version.DAT'"},
        {describe(package("P", bundle("ver\u017Fion.dat"))), "is reserved"},
        {describe(package("../up", good)), "Package name '../up' is not a plain file name"},
        {describe(""), "lists no packages"},
        {R"({"version":"1.0","runtime":"nope.apk","packages":[)" + package("P", good) + "]}",
         "Missing source file for the runtime"},
        {R"({"runtime":"Game.apk","packages":[]})", "has no \"version\""},
        {describe(R"({"name":"P"})"), "package 'P' has no \"bundles\""},
        {describe(R"({"name":"P","type":"Patch","bundles":[]})"), "\"type\" must be"},
        {describe(package("P", R"({"name":"core","source":"core.bin"})")),
         "bundle 'core' of package 'P' has no \"version\""},
        {describe(package("P", R"({"name":7})")), "\"name\" must be a text"},
        {"{\"version\":", "Malformed game description"},
        {"[]", "must be a JSON object"},
        {describe(package("A", good) + "," + package("B", bundle("Core"))),
         "Bundle names 'core' and 'Core' (package 'B') are equal ignoring case"},
        {describe(package("Forest", good) + "," + package("forest", good)),
         "Package names 'Forest' and 'forest' are equal ignoring case"},
        {R"({"version":"","runtime":"Game.apk","packages":[)" + package("P", good) + "]}",
         "The game version '' is not a version: one to three whole numbers"},
        {R"({"version":"0.0","runtime":"Game.apk","packages":[)" + package("P", good) + "]}",
         "The game version '0.0' is not a version"},
        {R"({"version":"1..0","runtime":"Game.apk","packages":[)" + package("P", good) + "]}",
         "The game version '1..0' is not a version"},
        {describe(package("P", bundleOfVersion("abc"))),
         "The version of bundle 'core' of package 'P' 'abc' is not a version"},
        {describe(package("P", bundleOfVersion("-1"))), "'-1' is not a version"},
        {describe(package("P", bundleOfVersion("0"))), "'0' is not a version"},
        {describe(package("P", bundleOfVersion("1.2.3.4"))), "'1.2.3.4' is not a version"},
        {describe(package("P", bundleOfVersion("1. 2"))), "'1. 2' is not a version"},
        {describe(package(
             "P", R"({"name":"core","version":"1.0","minVersion":"x","source":"core.bin"})")),
         "The minVersion of bundle 'core' of package 'P' 'x' is not a version"},
        // A misspelt key would be ignored, and its default used.
        {describe(R"({"name":"P","typ":"Update","bundles":[]})"),
         "package 'P' has an unknown key 'typ'; did you mean \"type\"?"},
        {describe(package(
             "P", R"({"name":"core","version":"1.0","minversion":"0.5","source":"core.bin"})")),
         "bundle 'core' of package 'P' has an unknown key 'minversion'; did you mean "
         "\"minVersion\"?"},
        {R"({"version":"1.0","runtime":"Game.apk","pakages":[]})",
         "The game description has an unknown key 'pakages'; did you mean \"packages\"?"},
        {describe(package("P", bundle("core", "."))),
         "The source of bundle 'core' of package 'P' is a directory"},
        {describe(package("P", bundle("core", "/dev/zero"))),
         "The source of bundle 'core' of package 'P' is not a regular file: /dev/zero"},
        {describe(package("A", good) + "," + package("B", bundle("core", "other.bin"))),
         "Bundle 'core' version '1.0' has two contents"},
        {describe(package(
             "P", R"({"name":"core","version":"1.0","minVersion":"1.1","source":"core.bin"})")),
         "The minVersion '1.1' of bundle 'core' of package 'P' is above its version '1.0'"},
        {describe(package("P", bundle("a\\u0007b"))),
         "Bundle name 'a\\u0007b' of package 'P' holds a control character"},
        {describe(package("P\\u009b", good)), "Package name 'P\\u009B' holds a control character"},
        {describe(package("P", bundle("   "))),
         "Bundle name '   ' of package 'P' is made only of spaces"},
        {describe(package("  ", good)), "Package name '  ' is made only of spaces"},
        {describe(R"({"name":"U","type":"Update","bundles":[]})"), "lists no Installer package"},
    };
    for (const Case& c : cases) {
        // If a bad description were accepted, this would be empty, the search below would find
        // nothing, and the case would fail.
        std::string error = errorOf(c.json);
        EXPECT_NE(error.find(c.message), std::string::npos)
            << "json: " << c.json << "\nerror: " << error;
    }
}

TEST_F(GameDescriptionTest, ABaseIsAFileOfAnUpdateWithinTheLimit) {
    content_test::writeFile(dir / "core-1.0.bin", {4});
    std::filesystem::create_directory(dir / "folder");
    { std::ofstream big(dir / "big.bin"); }
    // One byte over the limit: 4 << 30 is 4,294,967,296. The shift is done in 64 bits because it
    // would overflow a 32-bit int. Resizing sets the length without writing the data, so on file
    // systems with sparse files this takes almost no space.
    std::filesystem::resize_file(dir / "big.bin", (std::uint64_t{4} << 30) + 1);
    // Puts a plain Installer package with core 1.0 before the package under test, so that the rule
    // requiring an Installer package never hides the error a case is after. `fields` is raw JSON
    // placed between "version" and "source", and therefore must not be empty or end in a comma.
    const auto update = [&](const std::string& type, const std::string& fields) {
        return describe(package("Full", bundle("core")) + R"(,{"name":"Patch","type":")" + type +
                        R"(","bundles":[{"name":"core","version":"1.1",)" + fields +
                        R"(,"source":"core.bin"}]})");
    };
    struct Case {
        std::string json;
        std::string message;  // empty: valid
    };
    // The first row is valid and each later row changes one thing in it: the package type, the
    // presence of minVersion, or the base itself.
    const Case cases[] = {
        {update("Update", R"("minVersion":"1.0","base":"core-1.0.bin")"), ""},
        {update("Installer", R"("minVersion":"1.0","base":"core-1.0.bin")"),
         "The base of bundle 'core' of package 'Patch' is given, but only an Update package "
         "carries a delta"},
        {update("Update", R"("base":"core-1.0.bin")"),
         "The base of bundle 'core' of package 'Patch' is given without a minVersion"},
        {update("Update", R"("minVersion":"1.0","base":"gone.bin")"),
         "The base of bundle 'core' of package 'Patch' is missing: "},
        {update("Update", R"("minVersion":"1.0","base":"folder")"),
         "The base of bundle 'core' of package 'Patch' is not a regular file: "},
        {update("Update", R"("minVersion":"1.0","base":"big.bin")"),
         "The base of bundle 'core' of package 'Patch' is larger than 4 GiB, the most a delta's "
         "base may be: "},
        {update("Update", R"("minVersion":"1.0","base":7)"), "\"base\" must be a text"},
    };
    for (const Case& c : cases) {
        const std::string error = errorOf(c.json);
        // An accepted description needs its own check: searching for an empty message succeeds in
        // any string, so a real error would go unnoticed.
        if (c.message.empty()) {
            EXPECT_EQ(error, "") << c.json;
        } else {
            EXPECT_NE(error.find(c.message), std::string::npos)
                << "json: " << c.json << "\nerror: " << error;
        }
    }
    // The table proves only that a base is accepted; this shows that its path is resolved like a
    // source and that a bundle without one keeps an empty path.
    const auto game = tools::parseGameDescription(
        update("Update", R"("minVersion":"1.0","base":"core-1.0.bin")"), dir.path());
    EXPECT_EQ(game.packages[1].bundles[0].base, dir / "core-1.0.bin");
    EXPECT_TRUE(game.packages[0].bundles[0].base.empty());
}

// A bundle that needs no older version than itself is the plainest case, not a mistake.
TEST_F(GameDescriptionTest, AcceptsAMinVersionEqualToTheVersion) {
    // Only a greater minVersion is refused: 1.1 over version 1.0 is an error in the table of bad
    // descriptions.
    EXPECT_EQ(
        errorOf(describe(package(
            "P", R"({"name":"core","version":"1.0","minVersion":"1.0","source":"core.bin"})"))),
        "");
}

// One bundle version in several packages is fine when it is the same content, from one file or
// from two.
TEST_F(GameDescriptionTest, ABundleMayBeCarriedTwiceWithOneContent) {
    // The first round names one path twice, the second names two paths with equal bytes, so
    // neither the path nor the file's identity may decide.
    for (const char* source : {"core.bin", "same.bin"}) {
        EXPECT_EQ(errorOf(describe(package("A", bundle("core")) + "," +
                                   package("B", bundle("core", source)))),
                  "")
            << source;
    }
}

TEST_F(GameDescriptionTest, ReadsAFileRelativeToItsDirectory) {
    std::filesystem::create_directory(dir / "sub");
    // The scratch directory already holds files with these names one level up, so the path check
    // below can tell which directory was used.
    content_test::writeFile(dir / "sub" / "Game.apk", {1});
    content_test::writeFile(dir / "sub" / "core.bin", {1});
    std::string json = describe(package("P", bundle("core")));
    content_test::writeFile(dir / "sub" / "game.json", {json.begin(), json.end()});
    tools::GameDescription game = tools::readGameDescription(dir / "sub" / "game.json");
    EXPECT_EQ(game.packages.at(0).bundles.at(0).source, dir / "sub" / "core.bin");
    try {
        // The error must name the file that could not be read, since the caller may have no other
        // hint. Returning normally is reported as a failure.
        tools::readGameDescription(dir / "absent.json");
        ADD_FAILURE();
    } catch (const PackError& error) {
        EXPECT_NE(std::string(error.what()).find("absent.json"), std::string::npos);
    }
}

}  // namespace
