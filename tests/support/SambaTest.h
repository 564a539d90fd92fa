#pragma once
// A test against the Samba test host of tests/support/with-samba.sh: its set-up fails the test
// when it runs outside that host or cannot read the user's password.

#include <gtest/gtest.h>

#include "tests/support/SambaHost.h"

class TSambaTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TSambaHost::Inside())
        << "run inside tests/support/with-samba.sh and with-session.sh, as its ctest entry does";
    Host = TSambaHost::FromEnvironment();
    ASSERT_FALSE(Host.Password.isEmpty());
  }

  TSambaHost Host;
};
