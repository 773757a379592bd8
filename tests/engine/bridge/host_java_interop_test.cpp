// The host backend of the Java interop: classes by name, methods by name and descriptor, and
// failures that arrive as JavaError as they would from a JVM.
#include "engine/host_java_interop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using engine::HostJavaClass;
using engine::HostJavaInterop;
using engine::JavaArgument;
using engine::JavaError;
using engine::JavaResult;
using engine::JavaRunnable;

// A runnable for the descriptor cases, where the type of the argument is what counts; its body is
// empty because nothing there looks at what it does.
std::shared_ptr<JavaRunnable> noop() {
    return std::make_shared<JavaRunnable>([] {});
}

// Expected texts are in the JVM's own notation: the argument types in order and without separators
// inside the parentheses, then the result type. A runnable and a string giving a string become
// "(Ljava/lang/Runnable;Ljava/lang/String;)Ljava/lang/String;", and a boolean result is the single
// letter Z.
TEST(JavaDescriptor, FollowsTheArgumentsAndTheResult) {
    struct Case {
        std::vector<JavaArgument> arguments;
        JavaResult result;
        std::string expected;
    };
    const std::vector<Case> cases{
        {{}, JavaResult::String, "()Ljava/lang/String;"},
        {{}, JavaResult::Boolean, "()Z"},
        {{std::string("x")}, JavaResult::Boolean, "(Ljava/lang/String;)Z"},
        {{noop()}, JavaResult::Boolean, "(Ljava/lang/Runnable;)Z"},
        {{noop(), std::string("x")},
         JavaResult::String,
         "(Ljava/lang/Runnable;Ljava/lang/String;)Ljava/lang/String;"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(engine::javaDescriptor(c.arguments, c.result), c.expected);
    }
}

TEST(HostJavaInterop, FindsOnlyRegisteredClasses) {
    HostJavaInterop interop;
    // FAIL() returns from the test, so the handler below is reached just when findClass throws.
    // The message has to carry the class name that was asked for.
    try {
        interop.findClass("com.example.Missing");
        FAIL() << "a missing class was found";
    } catch (const JavaError& e) {
        EXPECT_NE(std::string(e.what()).find("com.example.Missing"), std::string::npos);
    }
    // Two objects under one name, so that comparing pointers tells which registration is in force:
    // the second replaces the first with no unregistering between them, and after unregisterClass
    // the first does not come back.
    auto first = std::make_shared<HostJavaClass>("com.example.Bridge");
    auto second = std::make_shared<HostJavaClass>("com.example.Bridge");
    interop.registerClass("com.example.Bridge", first);
    EXPECT_EQ(interop.findClass("com.example.Bridge"), first);
    interop.registerClass("com.example.Bridge", second);
    EXPECT_EQ(interop.findClass("com.example.Bridge"), second);
    interop.unregisterClass("com.example.Bridge");
    EXPECT_THROW(interop.findClass("com.example.Bridge"), JavaError);
}

// GoogleTest builds a new fixture for each test, so each starts with its own bridge and the same
// five methods. A method is registered under its name and JVM descriptor, and its handler reads
// the arguments with std::get by type. The descriptor and the types a handler reads must therefore
// agree when a method is added here, or std::get throws inside the call.
class HostJavaClassTest : public ::testing::Test {
protected:
    HostJavaClassTest() {
        bridge.defineString(
            "concat", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;",
            [](auto& arguments) {
                return std::optional<std::string>(std::get<std::string>(arguments[0]) +
                                                  std::get<std::string>(arguments[1]));
            });
        // The empty optional plays the part of a Java method returning null.
        bridge.defineString("nothing", "()Ljava/lang/String;",
                            [](auto&) { return std::optional<std::string>(); });
        bridge.defineBool("run", "(Ljava/lang/Runnable;)Z", [](auto& arguments) {
            std::get<std::shared_ptr<JavaRunnable>>(arguments[0])->run();
            return true;
        });
        // The written `-> bool` is needed: a lambda whose body just throws would be deduced to
        // return void and could not serve as a handler giving a bool.
        bridge.defineBool("fail", "()Z",
                          [](auto&) -> bool { throw std::runtime_error("went wrong"); });
        bridge.defineBool("failAsJava", "()Z",
                          [](auto&) -> bool { throw JavaError("java.io.IOException: disk"); });
    }

    // Declared below the constructor but built before its body runs, so the methods can be defined
    // on it there.
    HostJavaClass bridge{"com.example.Bridge"};
};

TEST_F(HostJavaClassTest, PassesArgumentsInOrderAndGivesTheResult) {
    EXPECT_EQ(bridge.callStaticString("concat", {std::string("ab"), std::string("cd")}), "abcd");
    EXPECT_EQ(bridge.callStaticString("nothing", {}), std::nullopt);
    // Captured by reference, which holds because "run" calls the runnable before it returns.
    bool ran = false;
    EXPECT_TRUE(
        bridge.callStaticBool("run", {std::make_shared<JavaRunnable>([&] { ran = true; })}));
    EXPECT_TRUE(ran);
}

TEST_F(HostJavaClassTest, AMethodIsFoundOnlyWithItsDescriptor) {
    struct Case {
        std::string method;
        std::vector<JavaArgument> arguments;
        bool asString;
    };
    // Each case misses a defined method by one thing: the name, the number of arguments, the
    // result type, the argument type, and the result type again. "concat" with two strings but a
    // boolean result looks for "(Ljava/lang/String;Ljava/lang/String;)Z", which is not defined.
    const std::vector<Case> cases{
        {"missing", {}, false},
        {"concat", {std::string("one")}, true},
        {"concat", {std::string("a"), std::string("b")}, false},
        {"run", {std::string("not a runnable")}, false},
        {"nothing", {}, false},
    };
    for (const auto& c : cases) {
        try {
            if (c.asString) {
                bridge.callStaticString(c.method, c.arguments);
            } else {
                bridge.callStaticBool(c.method, c.arguments);
            }
            ADD_FAILURE() << c.method << " was found with the wrong descriptor";
        } catch (const JavaError& e) {
            // The match ends at the opening parenthesis, so it fixes the class and method names
            // but leaves the descriptor after them open.
            EXPECT_NE(std::string(e.what()).find("NoSuchMethodError: com.example.Bridge." +
                                                 c.method + "("),
                      std::string::npos)
                << e.what();
        }
    }
}

TEST_F(HostJavaClassTest, AFailingMethodReportsAJavaError) {
    try {
        bridge.callStaticBool("fail", {});
        FAIL() << "no error";
    } catch (const JavaError& e) {
        // An ordinary exception has to keep its text somewhere in the JavaError, while a JavaError
        // thrown by the method, below, has to arrive with its text unchanged.
        EXPECT_NE(std::string(e.what()).find("went wrong"), std::string::npos);
    }
    try {
        bridge.callStaticBool("failAsJava", {});
        FAIL() << "no error";
    } catch (const JavaError& e) {
        EXPECT_STREQ(e.what(), "java.io.IOException: disk");
    }
}

TEST(HostJavaClassThreads, CallsAndRunnablesWorkFromOtherThreads) {
    HostJavaClass bridge("com.example.Bridge");
    bridge.defineBool("runOnThread", "(Ljava/lang/Runnable;)Z", [](auto& arguments) {
        // The worker holds its own shared pointer to the runnable. It is joined before the handler
        // returns, so the callback has finished when callStaticBool does.
        std::thread worker([runnable = std::get<std::shared_ptr<JavaRunnable>>(arguments[0])] {
            runnable->run();
        });
        worker.join();
        return true;
    });
    // Atomic because the four callers each start a worker, and those workers may be inside the one
    // shared callback together.
    std::atomic<int> runs{0};
    std::atomic<bool> otherThread{false};
    const auto caller = std::this_thread::get_id();
    auto runnable = std::make_shared<JavaRunnable>([&] {
        otherThread = std::this_thread::get_id() != caller;
        ++runs;
    });
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i) {
        callers.emplace_back([&] { bridge.callStaticBool("runOnThread", {runnable}); });
    }
    // Joined before the counters are read, and before the locals that the threads hold by
    // reference go away.
    for (auto& t : callers) {
        t.join();
    }
    EXPECT_EQ(runs.load(), 4);
    EXPECT_TRUE(otherThread.load());
}

}  // namespace
