// The JNI backend against a real JVM: classes and methods by name, strings both ways, Java
// exceptions as JavaError, and native callbacks run from Java on Java and native threads.
#include "engine/jni/jni_java_interop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "engine/java_interop.h"
#include "jvm_test_environment.h"

namespace {

using engine::JavaError;
using engine::JavaRunnable;

// Looks the Java class Probe up in the shared JVM before each test. Under ThreadSanitizer the
// macro returns from SetUp before interop() would start the JVM, and GoogleTest then leaves out
// the test body, so no test meets the null probe.
class JniJavaInteropTest : public ::testing::Test {
protected:
    void SetUp() override {
        GI_REQUIRE_JVM();
        probe = jvm_test::interop()->findClass("com.mossbellworks.test.Probe");
    }

    // The count comes from Java as text; value() throws if Java gave null.
    std::string threadCount() { return probe->callStaticString("threadCount", {}).value(); }

    std::shared_ptr<engine::IJavaClass> probe;
};

// Gives the text of the JavaError that the call throws. Without an error it gives "no error",
// which contains none of the texts searched for, so a missing exception fails the same check as a
// wrong message. Other exception types pass through and fail the test.
std::string messageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const JavaError& e) {
        return e.what();
    }
    return "no error";
}

TEST_F(JniJavaInteropTest, AMissingClassOrMethodIsAJavaError) {
    auto interop = jvm_test::interop();
    EXPECT_NE(messageOf([&] {
                  interop->findClass("com.mossbellworks.test.Missing");
              }).find("ClassNotFoundException: com.mossbellworks.test.Missing"),
              std::string::npos);
    EXPECT_NE(messageOf([&] { probe->callStaticBool("missing", {}); }).find("NoSuchMethodError"),
              std::string::npos);
    // echo exists, but takes a string and gives one.
    EXPECT_NE(messageOf([&] {
                  // callStaticBool asks for a Z result, so the lookup is for
                  // "(Ljava/lang/String;)Z" and the matching name is not enough.
                  probe->callStaticBool("echo", {std::string("x")});
              }).find("NoSuchMethodError"),
              std::string::npos);
}

TEST_F(JniJavaInteropTest, StringsSurviveTheRoundTrip) {
    // The emoji and the embedded NUL are where JNI's modified UTF-8 differs from standard UTF-8:
    // it writes the first as two surrogates and the second as two bytes. The length 10 is needed
    // (3 + 1 + 6), since std::string would otherwise stop at the NUL.
    const std::vector<std::string> texts{"", "plain",
                                         "Gr\xC3\xBC\xC3\x9F"
                                         "e",
                                         "emoji \xF0\x9F\x98\x80 outside the BMP",
                                         std::string("nul\0inside", 10)};
    for (const auto& text : texts) {
        EXPECT_EQ(probe->callStaticString("echo", {text}), text);
    }
    EXPECT_EQ(probe->callStaticString("concat", {std::string("ab"), std::string("cd")}), "abcd");
    // Null arrives as an empty optional, distinct from the empty string, which came back as a
    // string in the loop above.
    EXPECT_EQ(probe->callStaticString("nothing", {}), std::nullopt);
    EXPECT_TRUE(probe->callStaticBool("isTrue", {std::string("true")}));
    EXPECT_FALSE(probe->callStaticBool("isTrue", {std::string("no")}));
}

TEST_F(JniJavaInteropTest, AJavaExceptionIsAJavaErrorWithItsClassAndMessage) {
    const auto message = messageOf([&] { probe->callStaticBool("fail", {std::string("bad")}); });
    EXPECT_NE(message.find("com.mossbellworks.test.Probe.fail(Ljava/lang/String;)Z"),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("java.lang.IllegalStateException: bad"), std::string::npos) << message;
    // The thread goes on working after the exception.
    EXPECT_EQ(probe->callStaticString("echo", {std::string("after")}), "after");
}

TEST_F(JniJavaInteropTest, ARunnableRunsTheNativeCallbackOnTheCallingThread) {
    std::thread::id ranOn;
    auto runnable = std::make_shared<JavaRunnable>([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_TRUE(probe->callStaticBool("runHere", {runnable}));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    // An empty pointer still has the runnable's type, so the same method is found and Java
    // receives null.
    EXPECT_TRUE(probe->callStaticBool("isNull", {std::shared_ptr<JavaRunnable>()}));
    EXPECT_FALSE(probe->callStaticBool("isNull", {runnable}));
}

TEST_F(JniJavaInteropTest, ACallbackErrorReachesJavaAsAnException) {
    auto failing =
        std::make_shared<JavaRunnable>([] { throw std::runtime_error("native trouble"); });
    // The error crosses the boundary twice: the C++ exception becomes a Java RuntimeException, and
    // that one, leaving runHere, comes back as a JavaError.
    const auto message = messageOf([&] { probe->callStaticBool("runHere", {failing}); });
    EXPECT_NE(message.find("java.lang.RuntimeException"), std::string::npos) << message;
    EXPECT_NE(message.find("native trouble"), std::string::npos) << message;
    // An exception on another thread cannot unwind into this call, so the Java method hands its
    // text back as the result; the next test gets null when nothing went wrong.
    const auto onThread = probe->callStaticString("runOnJavaThread", {failing});
    ASSERT_TRUE(onThread.has_value());
    EXPECT_NE(onThread->find("native trouble"), std::string::npos) << *onThread;
}

TEST_F(JniJavaInteropTest, AJavaThreadRunsTheCallbackAndCallsBackIntoJava) {
    std::atomic<bool> otherThread{false};
    std::optional<std::string> nested;
    const auto caller = std::this_thread::get_id();
    auto runnable = std::make_shared<JavaRunnable>([&] {
        otherThread = std::this_thread::get_id() != caller;
        // The probe was looked up on the test's thread and is used here on a Java one, so the
        // class it holds must not be a JNI local reference, which is valid just in the thread that
        // got it.
        nested = probe->callStaticString("echo", {std::string("from the Java thread")});
    });
    EXPECT_EQ(probe->callStaticString("runOnJavaThread", {runnable}), std::nullopt);
    EXPECT_TRUE(otherThread.load());
    EXPECT_EQ(nested, "from the Java thread");
}

TEST_F(JniJavaInteropTest, ANativeThreadIsAttachedForItsCallsAndDetachedAtItsEnd) {
    const auto before = threadCount();
    std::string during;
    std::optional<std::string> echoed;
    std::thread native([&] {
        auto own = jvm_test::interop()->findClass("com.mossbellworks.test.Probe");
        echoed = own->callStaticString("echo", {std::string("native")});
        during = own->callStaticString("threadCount", {}).value();
    });
    // The count is compared after the join because the thread is detached at its end. While it
    // lived it added one to the count, however many calls it made.
    native.join();
    EXPECT_EQ(echoed, "native");
    EXPECT_EQ(std::stoi(during), std::stoi(before) + 1);
    EXPECT_EQ(threadCount(), before);
}

TEST_F(JniJavaInteropTest, CallbacksAreReleasedOnceJavaDropsThem) {
    // Weak pointers watch the callbacks without keeping them alive. The move below gives up the
    // test's own reference, so what is still alive after the call is held from the other side.
    std::vector<std::weak_ptr<JavaRunnable>> handedOver;
    for (int i = 0; i < 10; ++i) {
        auto runnable = std::make_shared<JavaRunnable>([] {});
        handedOver.push_back(runnable);
        probe->callStaticBool("isNull", {std::move(runnable)});
    }
    const auto alive = [&] {
        return std::count_if(handedOver.begin(), handedOver.end(),
                             [](const auto& weak) { return !weak.expired(); });
    };
    // Java holds them now, and only Java's garbage collector lets them go.
    EXPECT_GT(alive(), 0);
    // One call to collect need not release them all, so it is repeated until none is left. The
    // limit of 500 turns a callback that is never released into a failed check instead of an
    // endless loop.
    for (int attempt = 0; attempt < 500 && alive() > 0; ++attempt) {
        probe->callStaticBool("collect", {});
    }
    EXPECT_EQ(alive(), 0);
}

}  // namespace
