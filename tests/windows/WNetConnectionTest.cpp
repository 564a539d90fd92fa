// Drive connections over mpr's own calls, run under Wine. Wine has no network provider: its one
// path is the failure 1222, which must come back as a failure with Windows' text, never as a
// connection. (The cycle's own paths are tested against a fake at the seam.)
#include "platform/windows/WNetConnection.h"

#include <gtest/gtest.h>

namespace {

TEST(WinWNetConnection, NoNetworkIsAFailure) {
  TWNetConnection Connection;
  struct TCase {
    const char* Name;
    QByteArray Local;
  };
  for (const TCase& c : {TCase{"drive letter", "H:"}, TCase{"deviceless", ""}}) {
    SCOPED_TRACE(c.Name);
    const auto Result =
        Connection.AddConnection(c.Local, "\\\\files.huz.test\\share", "user", "p\xe4ss");
    EXPECT_EQ(Result.Code, 1222);
    EXPECT_FALSE(Result.Message.isEmpty());
    EXPECT_FALSE(Result.Message.startsWith("error ")) << "Windows' own text";
    EXPECT_FALSE(Connection.ConnectionExists(c.Local, "\\\\files.huz.test\\share"));
  }
  EXPECT_NE(Connection.CancelConnection("H:", {}), 0);
}

}  // namespace
