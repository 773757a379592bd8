// FileUtils on the JNI backend: the shared suite against the Java stand-in in a real JVM.
#include "bridge_script.h"

namespace file_utils_test {

std::unique_ptr<BridgeScript> makeJniScript();

INSTANTIATE_TEST_SUITE_P(Jni, FileUtilsOnBridge, ::testing::Values(Backend{"Jni", makeJniScript}),
                         backendName);

}  // namespace file_utils_test
