#include "platform/UncName.h"

#include <gtest/gtest.h>

// The URI of a remote name: every character that a URI reads as a separator (a user, a port, a
// query, a fragment, an escape) stays part of its name.
TEST(UncName, SmbUriKeepsEachPartWhole) {
  struct Case {
    QByteArray RemoteName;
    QByteArray Uri;
  };
  const Case Cases[] = {
      {"\\\\fs\\share", "smb://fs/share"},
      {"//fs/share/dir/", "smb://fs/share/dir"},
      {"\\\\fs\\share\\a\\b\\", "smb://fs/share/a/b"},
      {"\\\\user@host:445\\sh are\\a?b#c%2e;d",
       "smb://user%40host%3A445/sh%20are/a%3Fb%23c%252e%3Bd"},
      // An IPv6 literal server in brackets, as GIO takes it; brackets around anything else are
      // part of the name.
      {"\\\\[::1]\\s", "smb://[::1]/s"},
      {"\\\\[2001:DB8::5]\\s", "smb://[2001:DB8::5]/s"},
      {"\\\\2001:db8::5\\s", "smb://[2001:db8::5]/s"},
      {"\\\\[fe80::1%lo]\\s", "smb://[fe80::1%25lo]/s"},
      {"\\\\2001-db8--5.ipv6-literal.net\\s", "smb://2001-db8--5.ipv6-literal.net/s"},
      {"\\\\[fs]\\s", "smb://%5Bfs%5D/s"},
      {"\\\\[2001:db8::5]x\\s", "smb://%5B2001%3Adb8%3A%3A5%5Dx/s"},
      {"\\\\[[::1]]\\s", "smb://%5B%5B%3A%3A1%5D%5D/s"},
      {"\\\\[fe80::1%nosuch0]\\s", "smb://%5Bfe80%3A%3A1%25nosuch0%5D/s"},
      {"\\\\[2001-db8--5.ipv6-literal.net]\\s", "smb://%5B2001-db8--5.ipv6-literal.net%5D/s"},
      {"\\\\caf\xE9\\\x80\x81", "smb://caf%C3%A9/%E2%82%AC%C2%81"},
      {"\\\\fs\\...\\.x", "smb://fs/.../.x"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.RemoteName.constData());
    const std::optional<TUncName> Name = ParseUnc(C.RemoteName);
    ASSERT_TRUE(Name);
    EXPECT_EQ(SmbUri(*Name), C.Uri);
  }
}

// Names that lead nowhere or out of the share are no UNC names.
TEST(UncName, RejectsNamesWithoutServerAndShareOrWithDotParts) {
  const QByteArray Rejected[] = {
      "",
      "\\fs\\share",
      "\\\\fs",
      "\\\\fs\\",
      "\\\\\\share",
      "\\\\fs\\share\\\\dir",
      "\\\\fs\\..",
      "\\\\fs\\.\\dir",
      "\\\\fs\\share\\..",
      "\\\\fs\\share\\dir\\..\\..\\etc",
      "//fs/share/./dir",
      "\\\\..\\share",
      QByteArray("\\\\fs\\sh\0are", 12),
  };
  for (const QByteArray& RemoteName : Rejected)
    EXPECT_FALSE(ParseUnc(RemoteName)) << RemoteName.constData();
}
