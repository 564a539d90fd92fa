// gtest's main with a QCoreApplication, which the Qt event loop, D-Bus and timers need.
#include "tests/support/PrivateConfig.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const TPrivateConfig Config;
  QCoreApplication App(argc, argv);
  return RUN_ALL_TESTS();
}
