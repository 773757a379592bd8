/*
 * Pins down two value types for case-insensitive identifiers. Name::from lower-cases its text,
 * while Name::fromLower takes the text as already lower case, so names match when their stored
 * texts are equal. QualifiedName splits a dotted text into a storage part and a Name, or takes the
 * two separately, and ToString joins them again. Both types keep absent text apart from empty
 * text.
 */
#include "brisk/text/name.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "brisk/text/errors.h"

namespace brisk::text {
namespace {

TEST(Name, CaseInsensitiveThroughLowerCase) {
    const Name speed = Name::from(u"Speed");
    const Name shout = Name::from(std::u16string(u"SPEED"));
    const Name lower = Name::fromLower(u"speed");
    EXPECT_EQ(speed, shout);
    EXPECT_EQ(speed, lower);
    EXPECT_EQ(speed.GetHashCode(), lower.GetHashCode());
    EXPECT_EQ(speed.GetHashCode(), Util::hashCode(u"speed"));
    EXPECT_EQ(speed.value(), std::u16string(u"speed"));
    // fromLower does not convert, so the capital S survives and the names differ; callers must
    // pass lower-case text for names to match.
    EXPECT_NE(Name::fromLower(u"Speed"), speed);
    const std::u16string text = u"[Speed]";
    // The range from 1 to -1 drops the brackets and leaves "Speed".
    EXPECT_EQ(Name::from(Slice::create(text, 1, -1)), speed);
    EXPECT_EQ(Name::fromLower(Slice::create(text, 1, -1)).value(), std::u16string(u"Speed"));
    EXPECT_EQ(std::hash<Name>()(speed), static_cast<size_t>(Util::hashCode(u"speed")));
    std::unordered_set<Name> set{speed, shout, Name::from(u"other")};
    EXPECT_EQ(set.size(), 2U);
}

TEST(Name, ThreeKindsStayDistinct) {
    const std::optional<std::u16string> absent;
    const Name null = Name::from(absent);
    EXPECT_TRUE(null.isNull());
    EXPECT_TRUE(null.isEmpty());
    EXPECT_EQ(null.ToString(), u"");
    EXPECT_EQ(null.GetHashCode(), 0);
    EXPECT_NE(null, Name::none);
    EXPECT_EQ(null, Name());
    EXPECT_EQ(Name::fromLower(absent), Name());

    const std::u16string empty;
    // An empty slice, even a default one, gives Name::none; the null name comes from an absent
    // optional or the default constructor.
    for (const Name& n : {Name::from(u""), Name::from(Slice()), Name::from(Slice(empty)),
                          Name::fromLower(Slice()), Name::fromLower(empty), Name::none}) {
        EXPECT_EQ(n, Name::none);
        EXPECT_EQ(n.GetHashCode(), 371857150);
        EXPECT_FALSE(n.isNull());
        EXPECT_TRUE(n.isEmpty());
    }
    EXPECT_FALSE(Name::from(u"x").isEmpty());
}

TEST(Name, OrdersByText) {
    EXPECT_LT(Name::from(u"a").CompareTo(Name::from(u"b")), 0);
    EXPECT_GT(Name::from(u"ab").CompareTo(Name::from(u"a")), 0);
    // The null name sorts before the empty one.
    EXPECT_LT(Name().CompareTo(Name::none), 0);
    EXPECT_EQ(Name().CompareTo(Name()), 0);
    EXPECT_LT(Name::from(u"a"), Name::from(u"b"));
    // An empty any holds no object and sorts before the name, hence 1.
    EXPECT_EQ(Name::from(u"a").CompareTo(std::any()), 1);
    EXPECT_EQ(Name::from(u"a").CompareTo(std::any(Name::from(u"a"))), 0);
    EXPECT_TRUE(Name::from(u"a").Equals(std::any(Name::from(u"A"))));
    EXPECT_FALSE(Name::from(u"a").Equals(std::any(std::u16string(u"a"))));
}

TEST(Name, CompareWithAnotherObjectFails) {
    try {
        static_cast<void>(Name::from(u"a").CompareTo(std::any(std::u16string(u"a"))));
        FAIL() << "no error";
    } catch (const ArgumentError& error) {
        EXPECT_EQ(error.message(), "Object is not a Name");
        EXPECT_EQ(error.paramName(), "obj");
    }
}

TEST(QualifiedName, SplitsAtTheLastDot) {
    struct Case {
        const char16_t* text;
        std::optional<std::u16string> storage;
        std::optional<std::u16string> name;
        std::optional<std::u16string> shown;
    };
    // In the first row the last dot is at index 13, so the storage keeps its inner dot and the
    // name is "volume". Without a dot the storage is absent; with a leading dot it is present but
    // empty, and ToString keeps the dot.
    const Case cases[] = {
        {u"Game.Settings.Volume", u"game.settings", u"volume", u"game.settings.volume"},
        {u"Volume", std::nullopt, u"volume", u"volume"},
        {u".x", u"", u"x", u".x"},
        {u"x.", u"x", u"", u"x."},
        {u"", std::nullopt, u"", u""},
    };
    for (const auto& c : cases) {
        const QualifiedName q = QualifiedName::create(Slice(c.text));
        EXPECT_EQ(q.storage(), c.storage);
        EXPECT_EQ(q.name().value(), c.name);
        EXPECT_EQ(q.ToString(), c.shown);
    }
    EXPECT_EQ(QualifiedName::create(Slice(u"x.")).name(), Name::none);
    EXPECT_EQ(QualifiedName().ToString(), std::nullopt);
}

TEST(QualifiedName, FromStorageAndName) {
    const Name volume = Name::from(u"Volume");
    const QualifiedName q = QualifiedName::from(u"Audio", volume);
    EXPECT_EQ(q.storage(), std::u16string(u"audio"));
    EXPECT_EQ(q.name(), volume);
    EXPECT_EQ(q.ToString(), std::u16string(u"audio.volume"));
    const QualifiedName bare = QualifiedName::from(std::nullopt, volume);
    EXPECT_FALSE(bare.storage().has_value());
    EXPECT_EQ(bare.ToString(), std::u16string(u"volume"));
    // With a storage present the dot is written even when the name is null.
    EXPECT_EQ(QualifiedName::from(u"s", Name()).ToString(), std::u16string(u"s."));
}

}  // namespace
}  // namespace brisk::text
