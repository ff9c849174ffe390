// The end-to-end suite: `orvel_e2e --target=x11|wine --program=PATH [--wine-prefix=PATH]`.
#include <gtest/gtest.h>

#include "harness/Process.h"
#include "harness/Target.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  e2e::ConfigureTarget(argc, argv);
  e2e::InstallTeardownSignalHandlers();
  return RUN_ALL_TESTS();
}
