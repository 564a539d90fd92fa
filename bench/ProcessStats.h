#pragma once
// What another process costs: its resident memory, its CPU time and its context switches, each
// over all its threads, ended ones included.

#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <linux/taskstats.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

// Resident memory in kB (VmRSS of /proc/PID/status).
inline std::optional<double> RssKb(int Pid) {
  std::ifstream Status("/proc/" + std::to_string(Pid) + "/status");
  for (std::string Line; std::getline(Status, Line);)
    if (Line.starts_with("VmRSS:")) return std::stod(Line.substr(6));
  return std::nullopt;
}

// User and system CPU time in ms (utime + stime of /proc/PID/stat, which count ended threads).
inline std::optional<double> CpuMs(int Pid) {
  std::ifstream Stat("/proc/" + std::to_string(Pid) + "/stat");
  std::string Text((std::istreambuf_iterator<char>(Stat)), std::istreambuf_iterator<char>());
  const size_t NameEnd = Text.rfind(')');
  if (NameEnd == std::string::npos) return std::nullopt;
  // After the name: state, then fields 4 to 13, then utime (14) and stime (15).
  std::istringstream Fields(Text.substr(NameEnd + 2));
  std::string Skipped;
  for (int Field = 3; Field <= 13; ++Field) Fields >> Skipped;
  double User = 0, System = 0;
  if (!(Fields >> User >> System)) return std::nullopt;
  return (User + System) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Context switches, voluntary and not, of every thread the process has had. /proc's per-thread
// counts lose a thread's switches when it ends, as HUZ's open-files check does: the kernel's
// per-process taskstats keep them (a generic netlink query, root only).
class TContextSwitches {
 public:
  TContextSwitches() : Socket(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_GENERIC)) {
    const std::string Reply = Ask(GENL_ID_CTRL, CTRL_CMD_GETFAMILY, CTRL_ATTR_FAMILY_NAME,
                                  TASKSTATS_GENL_NAME, sizeof TASKSTATS_GENL_NAME);
    if (const auto Id = Find(Reply, CTRL_ATTR_FAMILY_ID); Id && Id->size() >= sizeof(__u16))
      std::memcpy(&Family, Id->data(), sizeof Family);
  }
  ~TContextSwitches() { close(Socket); }
  TContextSwitches(const TContextSwitches&) = delete;
  TContextSwitches& operator=(const TContextSwitches&) = delete;

  std::optional<double> Of(int Pid) {
    if (Family == 0) return std::nullopt;
    const __u32 Group = __u32(Pid);
    const std::string Reply =
        Ask(Family, TASKSTATS_CMD_GET, TASKSTATS_CMD_ATTR_TGID, &Group, sizeof Group);
    const auto Aggregate = Find(Reply, TASKSTATS_TYPE_AGGR_TGID);
    const auto Stats = Aggregate ? Find(*Aggregate, TASKSTATS_TYPE_STATS) : std::nullopt;
    if (!Stats || Stats->size() < offsetof(taskstats, nivcsw) + sizeof(__u64)) return std::nullopt;
    taskstats Counts;
    std::memcpy(&Counts, Stats->data(), std::min(Stats->size(), sizeof Counts));
    return double(Counts.nvcsw + Counts.nivcsw);
  }

 private:
  // One request carrying one attribute; the reply's attributes, empty when it failed.
  std::string Ask(__u16 Type, __u8 Command, __u16 AttributeType, const void* Data, size_t Size) {
    std::string Message(NLMSG_HDRLEN + GENL_HDRLEN + NLA_HDRLEN + NLA_ALIGN(Size), '\0');
    auto* Header = reinterpret_cast<nlmsghdr*>(Message.data());
    Header->nlmsg_len = __u32(Message.size());
    Header->nlmsg_type = Type;
    Header->nlmsg_flags = NLM_F_REQUEST;
    auto* Generic = reinterpret_cast<genlmsghdr*>(Message.data() + NLMSG_HDRLEN);
    Generic->cmd = Command;
    Generic->version = 1;
    auto* Attribute = reinterpret_cast<nlattr*>(Message.data() + NLMSG_HDRLEN + GENL_HDRLEN);
    Attribute->nla_len = __u16(NLA_HDRLEN + Size);
    Attribute->nla_type = AttributeType;
    std::memcpy(reinterpret_cast<char*>(Attribute) + NLA_HDRLEN, Data, Size);
    if (send(Socket, Message.data(), Message.size(), 0) < 0) return {};
    std::string Reply(16384, '\0');
    const ssize_t Length = recv(Socket, Reply.data(), Reply.size(), 0);
    if (Length < ssize_t(NLMSG_HDRLEN + GENL_HDRLEN)) return {};
    if (reinterpret_cast<const nlmsghdr*>(Reply.data())->nlmsg_type == NLMSG_ERROR) return {};
    return Reply.substr(NLMSG_HDRLEN + GENL_HDRLEN, size_t(Length) - NLMSG_HDRLEN - GENL_HDRLEN);
  }

  // The payload of the first attribute of Type among Attributes (nested ones not searched).
  static std::optional<std::string_view> Find(std::string_view Attributes, __u16 Type) {
    while (Attributes.size() >= NLA_HDRLEN) {
      nlattr Attribute;
      std::memcpy(&Attribute, Attributes.data(), NLA_HDRLEN);
      if (Attribute.nla_len < NLA_HDRLEN || Attribute.nla_len > Attributes.size()) break;
      if ((Attribute.nla_type & NLA_TYPE_MASK) == Type)
        return Attributes.substr(NLA_HDRLEN, Attribute.nla_len - NLA_HDRLEN);
      Attributes.remove_prefix(std::min<size_t>(NLA_ALIGN(Attribute.nla_len), Attributes.size()));
    }
    return std::nullopt;
  }

  int Socket;
  __u16 Family = 0;
};
