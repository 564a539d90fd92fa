#pragma once
// The test hosts that tests/support/with-test-hosts sets up around a test executable, and the
// helpers tests need inside them.

#include <QByteArray>

#include <functional>

class TestHosts {
 public:
  static constexpr const char* Client = "198.18.1.2";
  static constexpr const char* Router = "198.18.1.1";
  static constexpr const char* Answer = "198.18.2.2";       // answers echo requests
  static constexpr const char* Silent = "198.18.3.2";       // never answers
  static constexpr const char* Unreachable = "198.18.4.2";  // the router says host unreachable
  static constexpr const char* NoRoute = "198.18.5.2";      // the router says net unreachable
  static constexpr const char* Client6 = "2001:db8:1::2";
  static constexpr const char* Router6 = "2001:db8:1::1";
  static constexpr const char* Answer6 = "2001:db8:2::2";
  static constexpr const char* Silent6 = "2001:db8:3::2";
  static constexpr const char* Prohibited6 = "2001:db8:4::2";  // the router says prohibited
  static constexpr const char* NoRoute6 = "2001:db8:5::2";     // the router says no route
  static constexpr const char* AnswerName = "answer.huz.test";
  static constexpr const char* Answer6Name = "answer6.huz.test";        // Answer6 only
  static constexpr const char* BothName = "both.huz.test";              // Answer and Answer6
  static constexpr const char* UnknownName = "nosuch.huz.test";         // NXDOMAIN at once
  static constexpr const char* SlowName = "slow.huz.test";              // NXDOMAIN after 0.5 s
  static constexpr const char* SlowAnswerName = "slowanswer.huz.test";  // Answer after 0.5 s

  // True inside with-test-hosts; the fixtures refuse to run anywhere else, since they rewrite the
  // namespace's hosts file and ping_group_range.
  static bool Inside();
  // Opens net.ipv4.ping_group_range of this namespace to every group, or closes it ("1 0").
  static void SetPingGroupRange(bool Open);
  // Adds or replaces the line for Name in this namespace's hosts file.
  static void SetHostsEntry(const QByteArray& Name, const QByteArray& Address);
  // Runs Work in a child process as the user and group nobody, with no capabilities and no
  // supplementary groups, and returns what it returned (or a description of how the child died).
  static QByteArray RunAsNobody(const std::function<QByteArray()>& Work);
};
