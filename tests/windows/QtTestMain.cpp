// gtest's main with a QCoreApplication, for the tests that need Qt's event loop.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  QCoreApplication App(argc, argv);
  return RUN_ALL_TESTS();
}
