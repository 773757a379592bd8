/*
 * Pins down how the list helpers in Util build lists and windows onto them. tenElements supplies a
 * list whose values equal their indexes, so expected values can be read as positions, and
 * expectWindow looks inside a view to see which list it rests on and where. range, segment and
 * slice clamp their bounds and put a view of a view straight onto the list underneath, while
 * sliceUnchecked takes its numbers as given and stacks. expectOutOfRange checks reads that the
 * list underneath must refuse.
 */
#include "brisk/text/list_views.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "brisk/text/errors.h"
#include "brisk/text/ref.h"
#include "brisk/text/util.h"

namespace brisk::text {
namespace {

// An error of another type is not caught here, so it leaves the helper and fails the test.
void expectOutOfRange(const std::function<void()>& access) {
    try {
        access();
        FAIL() << "no error";
    } catch (const ArgumentOutOfRangeError& error) {
        EXPECT_EQ(error.message(), "Index was out of range.");
        EXPECT_EQ(error.paramName(), "index");
    }
}

std::shared_ptr<const VectorList<int>> tenElements() {
    std::vector<int> items(10);
    std::iota(items.begin(), items.end(), 0);
    return Util::seq(std::move(items));
}

// The window a view shows onto the list underneath.
void expectWindow(const ListPtr<int>& view, const ListPtr<int>& under, int32_t start,
                  int32_t length) {
    const auto* window = dynamic_cast<const SliceList<int>*>(view.get());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->buffer(), under);
    EXPECT_EQ(window->start(), start);
    EXPECT_EQ(window->length(), length);
    EXPECT_EQ(view->Count(), length);
}

TEST(ListViews, EmptyAndSingle) {
    const auto empty = Util::empty<int>();
    EXPECT_EQ(empty->Count(), 0);
    EXPECT_NE(Util::empty<int>(), empty);  // a new list on every call
    expectOutOfRange([&] { static_cast<void>((*empty)[0]); });
    const auto single = Util::single(std::u16string(u"x"));
    EXPECT_EQ(single->Count(), 1);
    EXPECT_EQ((*single)[0], u"x");
    expectOutOfRange([&] { static_cast<void>((*single)[1]); });
    expectOutOfRange([&] { static_cast<void>((*single)[-1]); });
    std::vector<std::u16string> walked(single->begin(), single->end());
    EXPECT_EQ(walked, std::vector<std::u16string>{u"x"});
    EXPECT_EQ(empty->begin(), empty->end());
}

TEST(ListViews, SeqTakesTheVectorOverOrBorrowsIt) {
    std::vector<int> items{1, 2, 3};
    const int* data = items.data();
    const auto list = Util::seq(std::move(items));
    // The same data address shows that the buffer was moved into the list, not copied.
    EXPECT_EQ(list->items().data(), data);
    EXPECT_EQ(list->Count(), 3);
    expectOutOfRange([&] { static_cast<void>((*list)[3]); });
    // An lvalue is borrowed: the list is the vector itself and sees its later changes.
    std::vector<int> kept{4, 5};
    // The list refers to kept, so kept has to outlive it.
    const auto borrowed = Util::seq(kept);
    EXPECT_EQ(&borrowed->items(), &kept);
    kept.push_back(6);
    EXPECT_EQ(borrowed->Count(), 3);
}

TEST(ListViews, RangeNeverStacksViews) {
    const ListPtr<int> list = tenElements();
    const ListPtr<int> view = Util::range(list, 2, 5);
    expectWindow(view, list, 2, 3);
    EXPECT_EQ((*view)[0], 2);
    // A negative end counts back from the view's length: 3 - 1 = 2 elements, still from index 2 of
    // the list.
    expectWindow(Util::range(view, 0, -1), list, 2, 2);
    EXPECT_EQ(Util::range(view, 0, 3), view);
    expectWindow(Util::range(list, 0, 10), list, 0, 10);  // a plain list always gets a window
    // The start -1 means 3 - 1 = 2 within the view, thus 2 + 2 = 4 in the list, and the end 99 is
    // cut to 3, which leaves one element.
    expectWindow(Util::range(view, -1, 99), list, 4, 1);
}

TEST(ListViews, SegmentAndSlice) {
    const ListPtr<int> list = tenElements();
    // A segment that covers the whole list gives back the list itself, unlike range above.
    EXPECT_EQ(Util::segment(list, 10), list);
    EXPECT_EQ(Util::segment(list, 99), list);
    expectWindow(Util::segment(list, 4), list, 0, 4);
    EXPECT_EQ(Util::slice(list, 0), list);
    expectWindow(Util::slice(list, -2), list, 8, 2);
    // A start past the end is clamped to 10, giving an empty window instead of an error.
    expectWindow(Util::slice(list, 12), list, 10, 0);
    const ListPtr<int> v = Util::sliceUnchecked(list, 2, 5);
    EXPECT_EQ(Util::slice(v, 0, 99), v);
    expectWindow(Util::slice(v, 1, 2), list, 3, 2);
    expectWindow(Util::segment(v, 2), list, 2, 2);
    expectWindow(Util::slice(v, 3), list, 5, 2);
    expectWindow(Util::slice(list, 0, 3), list, 0, 3);
    EXPECT_EQ(Util::slice(Util::empty<int>(), 1, 1)->Count(), 0);
    const ListPtr<int> empty = Util::empty<int>();
    EXPECT_EQ(Util::slice(empty, 3), empty);
}

TEST(ListViews, SliceListReadsThroughTheListUnderneath) {
    const ListPtr<int> list = tenElements();
    const ListPtr<int> v = Util::sliceUnchecked(list, 2, 5);
    std::vector<int> walked(v->begin(), v->end());
    EXPECT_EQ(walked, (std::vector<int>{2, 3, 4, 5, 6}));
    EXPECT_EQ((*v)[6], 8);  // not checked against the view's length
    // Index 8 of the view is 2 + 8 = 10 in the list, the first index past its end, so the read
    // fails there.
    expectOutOfRange([&] { static_cast<void>((*v)[8]); });
    // A view of a view made unchecked keeps whatever it was given.
    const ListPtr<int> nested = Util::sliceUnchecked(v, 1, 2);
    expectWindow(nested, v, 1, 2);
    EXPECT_EQ((*nested)[0], 3);
    auto walk = v->GetEnumerator();
    ASSERT_TRUE(walk.moveNext());
    EXPECT_EQ(walk.current(), 2);
    EXPECT_THROW(walk.reset(), NotSupportedError);
    EXPECT_THROW(Util::slice(ListPtr<int>(), 1), NullReferenceError);
}

TEST(ListViews, SliceListIndexBeyondThe32BitRangeFails) {
    const ListPtr<int> list = tenElements();
    // Start plus index goes above INT32_MAX here and below INT32_MIN in the next line; both must
    // be reported, not wrapped round to some other index.
    expectOutOfRange([&] { static_cast<void>((*Util::sliceUnchecked(list, INT32_MAX, 1))[1]); });
    expectOutOfRange([&] { static_cast<void>((*Util::sliceUnchecked(list, INT32_MIN, 1))[-1]); });
}

TEST(Ref, SharesOneValue) {
    auto shared = std::make_shared<Ref<int>>(3);
    const std::shared_ptr<Ref<int>> other = shared;
    other->value = 7;
    EXPECT_EQ(static_cast<int>(*shared), 7);
    EXPECT_EQ(Ref<std::u16string>().value, u"");
}

}  // namespace
}  // namespace brisk::text
