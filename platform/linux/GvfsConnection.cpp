#include "platform/linux/GvfsConnection.h"

#include <dirent.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <optional>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include "platform/CodePage.h"
#include "platform/LocalWait.h"
#include "platform/UncName.h"

namespace {

constexpr qint32 kNoError = 0;
constexpr qint32 kAccessDenied = 5;
constexpr qint32 kBadNetPath = 53;
constexpr qint32 kBadNetName = 67;
constexpr qint32 kAlreadyAssigned = 85;
constexpr qint32 kBadDevice = 1200;
constexpr qint32 kExtendedError = 1208;
constexpr qint32 kNoNetwork = 1222;
constexpr qint32 kCancelled = 1223;
constexpr qint32 kLogonFailure = 1326;
constexpr qint32 kNotConnected = 2250;
constexpr qint32 kOpenFiles = 2401;

// Why an entry with no user name and no password was refused, and what to do.
constexpr const char* kNoTicketAccepted =
    "no Kerberos ticket was accepted: run kinit, or give a user name and password";

struct TUnref {
  void operator()(gpointer Object) const { g_object_unref(Object); }
};
template <typename T>
using TRef = std::unique_ptr<T, TUnref>;

struct TGFree {
  void operator()(gpointer Memory) const { g_free(Memory); }
};
using TGString = std::unique_ptr<char, TGFree>;

struct TErrorFree {
  void operator()(GError* Error) const { g_error_free(Error); }
};
using TError = std::unique_ptr<GError, TErrorFree>;

// Blanks and control characters, which a local name may not begin or end with.
bool IsBlank(QChar Char) {
  return Char.unicode() <= 0x20 || Char.unicode() == 0x7F;
}

bool IsBlankOnly(const QString& Text) {
  for (QChar Char : Text)
    if (!IsBlank(Char)) return false;
  return true;
}

// The link that stands for a local name: "" for none, nullopt for a name that can't be one.
std::optional<QString> LinkPathOf(const QByteArray& LocalName) {
  if (LocalName.isEmpty()) return QString();
  const QString Text = FromCp1252(LocalName);
  if (IsBlank(Text.front()) || IsBlank(Text.back()) || Text.contains(QChar(0))) return std::nullopt;
  const QChar Letter = Text[0].toUpper();
  if (Text.size() == 2 && Text[1] == QChar(':') && Letter >= QChar('A') && Letter <= QChar('Z'))
    return QDir::homePath() + QStringLiteral("/Drives/") + Letter;
  if (Text.startsWith(QChar('/'))) return Text;
  return QDir::homePath() + QChar('/') + Text;
}

bool IsUnder(const QString& Path, const QString& Folder) {
  return Path == Folder || Path.startsWith(Folder + QChar('/'));
}

// Where gvfsd-fuse shows the session's mounts; our links point in there.
QString FuseRoot() {
  return QFile::decodeName(g_get_user_runtime_dir()) + QStringLiteral("/gvfs");
}

// The target of a symbolic link, never following it (it may point into a hung FUSE mount).
std::optional<QString> LinkTarget(const QString& Path) {
  const QByteArray Name = QFile::encodeName(Path);
  char Buffer[4096];
  const ssize_t Size = readlink(Name.constData(), Buffer, sizeof Buffer);
  if (Size < 0 || Size == ssize_t(sizeof Buffer)) return std::nullopt;
  return QFile::decodeName(QByteArray(Buffer, Size));
}

void Unlink(const QString& Path) {
  unlink(QFile::encodeName(Path).constData());
}

int RemainingMs(const QDeadlineTimer& Deadline) {
  return int(std::clamp<qint64>(Deadline.remainingTime(), 0, INT_MAX));
}

QByteArray WithReason(qint32 Code, const QByteArray& Reason) {
  QByteArray Message = TGvfsConnection::MessageText(Code);
  if (!Reason.isEmpty()) Message += " (" + Reason + ')';
  return Message;
}

TDriveConnection::TConnectResult Failure(qint32 Code, const QByteArray& Reason = {}) {
  return {Code, WithReason(Code, Reason)};
}

// GVfs reports a client errno as a generic failure whose message ends in the system's text for
// it, translated like ours: compare with g_strerror, never with English text.
bool EndsWithErrno(const char* Message, int Errno) {
  const QByteArray Text(Message);
  return Text.endsWith(QByteArray(": ") + g_strerror(Errno));
}

// GVfs answers "not supported" for smb:// both when it is missing from the session and for
// requests that the SMB backend can't serve.
bool SmbSupported() {
  const gchar* const* Schemes = g_vfs_get_supported_uri_schemes(g_vfs_get_default());
  for (; Schemes && *Schemes; ++Schemes)
    if (qstrcmp(*Schemes, "smb") == 0) return true;
  return false;
}

qint32 CodeOf(const GError* Error) {
  if (Error->domain == G_DBUS_ERROR) return kNoNetwork;  // no session bus or no gvfsd on it
  if (Error->domain != G_IO_ERROR) return kExtendedError;
  switch (Error->code) {
    case G_IO_ERROR_FAILED_HANDLED:  // we answered the second password ask with "aborted"
      return kLogonFailure;
    case G_IO_ERROR_PERMISSION_DENIED:
      return kAccessDenied;
    case G_IO_ERROR_NOT_FOUND:
      return kBadNetName;
    case G_IO_ERROR_HOST_NOT_FOUND:
    case G_IO_ERROR_HOST_UNREACHABLE:
    case G_IO_ERROR_NETWORK_UNREACHABLE:
    case G_IO_ERROR_CONNECTION_REFUSED:
    case G_IO_ERROR_TIMED_OUT:
      return kBadNetPath;
    case G_IO_ERROR_NOT_SUPPORTED:
      return SmbSupported() ? kBadNetName : kNoNetwork;
    case G_IO_ERROR_FAILED:
      if (EndsWithErrno(Error->message, ENOENT)) return kBadNetName;
      for (int Errno : {EHOSTUNREACH, ENETUNREACH, ETIMEDOUT, ECONNREFUSED})
        if (EndsWithErrno(Error->message, Errno)) return kBadNetPath;
      return kExtendedError;
    default:
      return kExtendedError;
  }
}

TDriveConnection::TConnectResult FailureOf(const GError* Error) {
  const qint32 Code = CodeOf(Error);
  // The aborted ask's own text ("Password dialog cancelled") would only mislead.
  if (Code == kLogonFailure) return Failure(Code);
  return Failure(Code, ToCp1252(QString::fromUtf8(Error->message)));
}

// A GIO call's end, shared with its callback: the callback may come after the caller gave up.
struct TCompletion {
  TLocalWait* Wait = nullptr;  // set while the caller waits
  TError Error;
  bool Done = false;

  void Complete(GError* Outcome) {
    Error.reset(Outcome);
    Done = true;
    if (Wait) Wait->Finish();
  }
};

// Callback data that keeps a shared state alive until the callback runs.
template <typename T>
gpointer Hold(const std::shared_ptr<T>& State) {
  return new std::shared_ptr<T>(State);
}

template <typename T>
std::shared_ptr<T> Release(gpointer Data) {
  std::unique_ptr<std::shared_ptr<T>> Held(static_cast<std::shared_ptr<T>*>(Data));
  return *Held;
}

TLocalWait::TOutcome Await(TCompletion& Call, const QDeadlineTimer& Deadline) {
  if (Call.Done) return TLocalWait::wtFinished;
  TLocalWait Wait;
  Call.Wait = &Wait;
  const TLocalWait::TOutcome Outcome = Wait.Run(RemainingMs(Deadline));
  Call.Wait = nullptr;
  return Outcome;
}

// The answer to GVfs's password question for one AddConnection.
struct TLogon {
  QByteArray User;
  QByteArray Domain;  // null: GVfs's default
  QByteArray Password;
  int Asks = 0;
  bool Ended = false;  // the call has returned: whatever still asks gets no password

  // No user name and no password: single sign-on with the session's Kerberos ticket. A URI
  // without a user makes GVfs try the ticket (Kerberos only, then the ticket cache with NTLM
  // allowed) before it asks; an answer with no user would log on as libsmbclient's default user
  // ("guest" where USER is unset), so the ask is refused.
  bool SingleSignOn() const { return User.isEmpty() && Password.isEmpty(); }
};

void OnAskPassword(GMountOperation* Operation, gchar*, gchar*, gchar*, GAskPasswordFlags,
                   gpointer Data) {
  TLogon& Logon = **static_cast<std::shared_ptr<TLogon>*>(Data);
  // GIO's default handler would answer "unhandled" after us.
  g_signal_stop_emission_by_name(Operation, "ask-password");
  // GVfs asks again after a refused password, for ever: the second ask is a logon failure.
  if (Logon.Ended || ++Logon.Asks > 1 || Logon.SingleSignOn()) {
    g_mount_operation_reply(Operation, G_MOUNT_OPERATION_ABORTED);
    return;
  }
  g_mount_operation_set_anonymous(Operation, FALSE);
  g_mount_operation_set_username(Operation, Logon.User.constData());
  if (!Logon.Domain.isNull()) g_mount_operation_set_domain(Operation, Logon.Domain.constData());
  g_mount_operation_set_password(Operation, Logon.Password.constData());
  g_mount_operation_set_password_save(Operation, G_PASSWORD_SAVE_NEVER);
  g_mount_operation_reply(Operation, G_MOUNT_OPERATION_HANDLED);
}

// A failed mount's outcome, with what the logon tells about it.
TDriveConnection::TConnectResult MountFailure(const TLogon& Logon, const GError* Error) {
  if (Logon.SingleSignOn() && CodeOf(Error) == kLogonFailure)
    return Failure(kLogonFailure, kNoTicketAccepted);
  // libsmbclient refuses an answer it cannot use, a user name with no password, as an invalid
  // argument.
  if (Logon.Asks > 0 && g_error_matches(Error, G_IO_ERROR, G_IO_ERROR_FAILED) &&
      EndsWithErrno(Error->message, EINVAL))
    return Failure(kLogonFailure);
  return FailureOf(Error);
}

TLocalWait::TOutcome MountEnclosing(GFile* File, const std::shared_ptr<TLogon>& Logon,
                                    GCancellable* Cancellable, const QDeadlineTimer& Deadline,
                                    TError& Error) {
  TRef<GMountOperation> Operation(g_mount_operation_new());
  g_signal_connect_data(
      Operation.get(), "ask-password", G_CALLBACK(OnAskPassword), Hold(Logon),
      [](gpointer Data, GClosure*) { Release<TLogon>(Data); }, GConnectFlags(0));
  auto Call = std::make_shared<TCompletion>();
  g_file_mount_enclosing_volume(
      File, G_MOUNT_MOUNT_NONE, Operation.get(), Cancellable,
      [](GObject* Source, GAsyncResult* Result, gpointer Data) {
        GError* Outcome = nullptr;
        g_file_mount_enclosing_volume_finish(G_FILE(Source), Result, &Outcome);
        Release<TCompletion>(Data)->Complete(Outcome);
      },
      Hold(Call));
  const TLocalWait::TOutcome Outcome = Await(*Call, Deadline);
  Error = std::move(Call->Error);
  return Outcome;
}

TLocalWait::TOutcome QueryType(GFile* File, GCancellable* Cancellable,
                               const QDeadlineTimer& Deadline, TError& Error) {
  auto Call = std::make_shared<TCompletion>();
  g_file_query_info_async(
      File, G_FILE_ATTRIBUTE_STANDARD_TYPE, G_FILE_QUERY_INFO_NONE, G_PRIORITY_DEFAULT, Cancellable,
      [](GObject* Source, GAsyncResult* Result, gpointer Data) {
        GError* Outcome = nullptr;
        TRef<GFileInfo> Info(g_file_query_info_finish(G_FILE(Source), Result, &Outcome));
        Release<TCompletion>(Data)->Complete(Outcome);
      },
      Hold(Call));
  const TLocalWait::TOutcome Outcome = Await(*Call, Deadline);
  Error = std::move(Call->Error);
  return Outcome;
}

// A mount of the session with a folder under the FUSE bridge. Server and Share are empty for a
// mount that is not an SMB share.
struct TMountEntry {
  std::shared_ptr<GMount> Mount;
  QString Server;
  QString Share;
  QString Path;

  bool Is(const TUncName& Name) const {
    // GIO gives an IPv6 literal host without its brackets.
    return Server.compare(ServerHost(Name.Server), Qt::CaseInsensitive) == 0 &&
           Share.compare(Name.Share, Qt::CaseInsensitive) == 0;
  }
};

// The session's mounts as the FUSE bridge shows them; other mounts (the bridge's own, disks) are
// never ours.
std::optional<TMountEntry> EntryOf(GMount* Mount) {
  TRef<GFile> Root(g_mount_get_root(Mount));
  TGString Path(g_file_get_path(Root.get()));
  if (!Path) return std::nullopt;
  const QString Folder = QFile::decodeName(Path.get());
  const QString Fuse = FuseRoot();
  if (Folder == Fuse || !IsUnder(Folder, Fuse)) return std::nullopt;
  TMountEntry Entry{
      std::shared_ptr<GMount>(G_MOUNT(g_object_ref(Mount)), g_object_unref), {}, {}, Folder};
  if (!g_file_has_uri_scheme(Root.get(), "smb")) return Entry;
  TGString Uri(g_file_get_uri(Root.get()));
  gchar* Host = nullptr;
  gchar* UriPath = nullptr;
  if (g_uri_split(Uri.get(), G_URI_FLAGS_NONE, nullptr, nullptr, &Host, nullptr, &UriPath, nullptr,
                  nullptr, nullptr)) {
    TGString HostOwner(Host), PathOwner(UriPath);
    const QStringList Parts = QString::fromUtf8(UriPath).split(QChar('/'), Qt::SkipEmptyParts);
    // Without a share it is a server's share list.
    if (!Parts.isEmpty()) {
      Entry.Server = QString::fromUtf8(Host);
      Entry.Share = Parts[0];
    }
  }
  return Entry;
}

bool RefersUnder(const QByteArray& ProcLink, const QString& Folder) {
  const std::optional<QString> Target = LinkTarget(QFile::decodeName(ProcLink));
  return Target && IsUnder(*Target, Folder);
}

// Whether any process of this user has a file or its working directory under Folder. Reads only
// /proc's links: the folder itself may hang while its server is away. Gives up when Stop is set.
bool FilesOpenUnder(const QString& Folder, const std::atomic<bool>& Stop) {
  DIR* Proc = opendir("/proc");
  if (!Proc) return false;
  const uid_t User = getuid();
  bool Open = false;
  while (dirent* Entry = readdir(Proc)) {
    if (Open || Stop) break;
    const QByteArray Pid(Entry->d_name);
    bool Numeric = false;
    Pid.toInt(&Numeric);
    if (!Numeric) continue;
    const QByteArray Base = "/proc/" + Pid;
    struct stat Status;
    if (stat(Base.constData(), &Status) != 0 || Status.st_uid != User) continue;
    if (RefersUnder(Base + "/cwd", Folder)) Open = true;
    DIR* Fds = opendir((Base + "/fd").constData());
    if (!Fds) continue;
    while (dirent* Fd = readdir(Fds)) {
      if (Fd->d_name[0] == '.') continue;
      if (RefersUnder(Base + "/fd/" + Fd->d_name, Folder)) {
        Open = true;
        break;
      }
    }
    closedir(Fds);
  }
  closedir(Proc);
  return Open;
}

enum class TSlot { Free, Replace, Taken };

}  // namespace

// GIO's view of the session's mounts and the unmounts still being tried. Lives on the
// connection's thread; GIO's signals and callbacks reach it through that thread's event loop.
struct TGvfsConnection::TState {
  // An unmount that goes on after CancelConnection returned, shared with GIO's callback.
  struct TUnmount {
    TMountEntry Mount;
    TRef<GCancellable> Cancellable{g_cancellable_new()};
    TState* Owner = nullptr;  // null once given up
    bool InFlight = false;
    TLocalWait* Waiter = nullptr;  // a connect of the same share waiting for the try to end
    quint64 LinksMadeBefore = 0;   // links made later that lead into the mount keep it
  };

  explicit TState(const TGvfsDeadlines& Deadlines);
  ~TState();

  const TMountEntry* Find(const TUncName& Name) const;
  const TMountEntry* MountHolding(const QString& Path) const;
  TSlot SlotOf(const QString& LinkPath, const TUncName& Name) const;
  void AddLink(const QString& Path);
  bool LinkMadeInto(const QString& MountPath, quint64 Since) const;
  void RemoveLink(const QString& Path);

  TConnectResult MountShare(const TUncName& Name, const QByteArray& UserName,
                            const QByteArray& Password, TMountEntry& Mounted);
  TConnectResult CheckFolder(GFile* File, GCancellable* Cancellable,
                             const QDeadlineTimer& Deadline) const;
  TConnectResult MakeLink(const QString& LinkPath, const TUncName& Name, const TMountEntry& Mount);
  TConnectResult GivenUp(TLocalWait::TOutcome Outcome) const;
  TLocalWait::TOutcome WaitListed(const TUncName& Name, const QDeadlineTimer& Deadline,
                                  TMountEntry& Found);
  TLocalWait::TOutcome EndUnmountsOf(const TUncName& Name, const QDeadlineTimer& Deadline);

  void Unmount(const TMountEntry& Mount);
  void Try(const std::shared_ptr<TUnmount>& Job);
  void Tried(const std::shared_ptr<TUnmount>& Job, bool Busy);
  void Forget(TUnmount* Job);

  const TGvfsDeadlines Deadlines;
  // One monitor from the first call to the end: its signals keep Mounts current, so that questions
  // about the session's mounts need no D-Bus round trip.
  TRef<GVolumeMonitor> Monitor;
  std::vector<TMountEntry> Mounts;
  TLocalWait* ListWaiter = nullptr;  // a connect waiting for its mount to be listed
  // The links made here and not removed since, each with its place in the order they were made.
  std::vector<std::pair<QString, quint64>> Links;
  quint64 LinksMade = 0;
  std::vector<std::shared_ptr<TUnmount>> Unmounts;
  QObject Timers;  // the retries' timers end with it
};

TGvfsConnection::TState::TState(const TGvfsDeadlines& Deadlines)
    : Deadlines(Deadlines), Monitor(g_volume_monitor_get()) {
  GList* Listed = g_volume_monitor_get_mounts(Monitor.get());
  for (GList* Item = Listed; Item; Item = Item->next)
    if (std::optional<TMountEntry> Entry = EntryOf(G_MOUNT(Item->data)))
      Mounts.push_back(std::move(*Entry));
  g_list_free_full(Listed, g_object_unref);

  g_signal_connect(Monitor.get(), "mount-added",
                   G_CALLBACK(+[](GVolumeMonitor*, GMount* Mount, gpointer Data) {
                     auto* State = static_cast<TState*>(Data);
                     std::optional<TMountEntry> Entry = EntryOf(Mount);
                     if (!Entry) return;
                     State->Mounts.push_back(std::move(*Entry));
                     if (State->ListWaiter) State->ListWaiter->Finish();
                   }),
                   this);
  g_signal_connect(Monitor.get(), "mount-removed",
                   G_CALLBACK(+[](GVolumeMonitor*, GMount* Mount, gpointer Data) {
                     std::erase_if(
                         static_cast<TState*>(Data)->Mounts,
                         [&](const TMountEntry& Entry) { return Entry.Mount.get() == Mount; });
                   }),
                   this);
}

TGvfsConnection::TState::~TState() {
  g_signal_handlers_disconnect_by_data(Monitor.get(), this);
  // Exit never waits for an unmount: a try under way is cancelled (GVfs may then leave the share
  // mounted, as a program that ends leaves its connections), and the retries' timers go with
  // Timers.
  for (const std::shared_ptr<TUnmount>& Job : Unmounts) {
    Job->Owner = nullptr;
    g_cancellable_cancel(Job->Cancellable.get());
  }
}

const TMountEntry* TGvfsConnection::TState::Find(const TUncName& Name) const {
  for (const TMountEntry& Entry : Mounts)
    if (Entry.Is(Name)) return &Entry;
  return nullptr;
}

const TMountEntry* TGvfsConnection::TState::MountHolding(const QString& Path) const {
  for (const TMountEntry& Entry : Mounts)
    if (IsUnder(Path, Entry.Path)) return &Entry;
  return nullptr;
}

// Links outlive a logon session while GVfs mounts don't: a dangling link, or a link of ours into a
// mount that is gone or into the share itself, gives way; anything else at the name keeps it.
TSlot TGvfsConnection::TState::SlotOf(const QString& LinkPath, const TUncName& Name) const {
  struct stat Status;
  const QByteArray Path = QFile::encodeName(LinkPath);
  if (lstat(Path.constData(), &Status) != 0) return errno == ENOENT ? TSlot::Free : TSlot::Taken;
  if (!S_ISLNK(Status.st_mode)) return TSlot::Taken;
  const std::optional<QString> Target = LinkTarget(LinkPath);
  // Decided without following the link: a FUSE path may hang while its server is away.
  if (Target && IsUnder(*Target, FuseRoot())) {
    const TMountEntry* Mount = MountHolding(*Target);
    return !Mount || Mount->Is(Name) ? TSlot::Replace : TSlot::Taken;
  }
  if (stat(Path.constData(), &Status) != 0 && errno == ENOENT) return TSlot::Replace;
  return TSlot::Taken;
}

void TGvfsConnection::TState::AddLink(const QString& Path) {
  std::erase_if(Links, [&](const auto& Link) { return Link.first == Path; });
  Links.emplace_back(Path, ++LinksMade);
}

bool TGvfsConnection::TState::LinkMadeInto(const QString& MountPath, quint64 Since) const {
  for (const auto& [Path, Made] : Links) {
    if (Made <= Since) continue;
    const std::optional<QString> Target = LinkTarget(Path);
    if (Target && IsUnder(*Target, MountPath)) return true;
  }
  return false;
}

void TGvfsConnection::TState::RemoveLink(const QString& Path) {
  Unlink(Path);
  std::erase_if(Links, [&](const auto& Link) { return Link.first == Path; });
}

TDriveConnection::TConnectResult TGvfsConnection::TState::GivenUp(
    TLocalWait::TOutcome Outcome) const {
  if (Outcome == TLocalWait::wtAbandoned) return Failure(kCancelled);
  return Failure(kBadNetPath,
                 "no answer within " + QByteArray::number(Deadlines.Mount / 1000.0) + " s");
}

// The logon GVfs asks for: "DOMAIN\\user" splits at the backslash. The password is the only copy
// in UTF-8; the Unicode copy made on the way is wiped.
std::shared_ptr<TLogon> LogonOf(const QByteArray& UserName, const QByteArray& Password) {
  auto Logon = std::make_shared<TLogon>();
  const QString User = FromCp1252(UserName);
  const qsizetype Backslash = User.indexOf(QChar('\\'));
  Logon->User = (Backslash < 0 ? User : User.mid(Backslash + 1)).toUtf8();
  if (Backslash >= 0) Logon->Domain = User.left(Backslash).toUtf8();
  QString Text = FromCp1252(Password);
  Logon->Password = Text.toUtf8();
  Text.fill(QChar(0));
  return Logon;
}

// Mounts the share (a mount of it that exists already counts) and waits until the monitor lists
// it and the UNC name's folder is known to exist, all within the mount's deadline.
TDriveConnection::TConnectResult TGvfsConnection::TState::MountShare(const TUncName& Name,
                                                                     const QByteArray& UserName,
                                                                     const QByteArray& Password,
                                                                     TMountEntry& Mounted) {
  const QDeadlineTimer Deadline(Deadlines.Mount);
  const std::shared_ptr<TLogon> Logon = LogonOf(UserName, Password);
  TRef<GCancellable> Cancellable(g_cancellable_new());
  // However this call returns, whatever of it is still under way is given up and the password
  // is wiped: a late ask gets none.
  struct TEnd {
    TLogon& Logon;
    GCancellable* Cancellable;
    ~TEnd() {
      g_cancellable_cancel(Cancellable);
      Logon.Ended = true;
      Logon.Password.fill(0);
    }
  } End{*Logon, Cancellable.get()};

  TLocalWait::TOutcome Outcome = EndUnmountsOf(Name, Deadline);
  if (Outcome != TLocalWait::wtFinished) return GivenUp(Outcome);
  TRef<GFile> File(g_file_new_for_uri(SmbUri(Name).constData()));
  TError Error;
  Outcome = MountEnclosing(File.get(), Logon, Cancellable.get(), Deadline, Error);
  if (Outcome != TLocalWait::wtFinished) return GivenUp(Outcome);
  if (Error && !g_error_matches(Error.get(), G_IO_ERROR, G_IO_ERROR_ALREADY_MOUNTED))
    return MountFailure(*Logon, Error.get());
  Outcome = WaitListed(Name, Deadline, Mounted);
  if (Outcome != TLocalWait::wtFinished) return GivenUp(Outcome);
  if (Name.Folders.isEmpty()) return {kNoError, {}};
  return CheckFolder(File.get(), Cancellable.get(), Deadline);
}

// The UNC name's folders below the share exist and end in a folder.
TDriveConnection::TConnectResult TGvfsConnection::TState::CheckFolder(
    GFile* File, GCancellable* Cancellable, const QDeadlineTimer& Deadline) const {
  TError Error;
  const TLocalWait::TOutcome Outcome = QueryType(File, Cancellable, Deadline, Error);
  if (Outcome != TLocalWait::wtFinished) return GivenUp(Outcome);
  // GVfs's client keeps the mounts it has used in a cache that an eject elsewhere can leave
  // stale; a call that meets such an entry fails with a D-Bus error, which tells nothing about
  // the folder: only "not found" counts.
  if (g_error_matches(Error.get(), G_IO_ERROR, G_IO_ERROR_NOT_FOUND) ||
      g_error_matches(Error.get(), G_IO_ERROR, G_IO_ERROR_NOT_DIRECTORY)) {
    return FailureOf(Error.get());
  }
  return {kNoError, {}};
}

// Links LinkPath to the UNC name's folder inside the share's FUSE folder.
TDriveConnection::TConnectResult TGvfsConnection::TState::MakeLink(const QString& LinkPath,
                                                                   const TUncName& Name,
                                                                   const TMountEntry& Mount) {
  // The event loop ran while the mount was waited for: the name may have been taken meanwhile.
  const TSlot Slot = SlotOf(LinkPath, Name);
  if (Slot == TSlot::Taken) return Failure(kAlreadyAssigned);
  const QString Target =
      Mount.Path +
      (Name.Folders.isEmpty() ? QString() : QChar('/') + Name.Folders.join(QChar('/')));
  const QByteArray Link = QFile::encodeName(LinkPath);
  QDir().mkpath(QFileInfo(LinkPath).absolutePath());
  if (Slot == TSlot::Replace) Unlink(LinkPath);
  if (symlink(QFile::encodeName(Target).constData(), Link.constData()) != 0) {
    const int Errno = errno;
    return Failure(Errno == EEXIST ? kAlreadyAssigned : kBadDevice,
                   ToCp1252(QString::fromLocal8Bit(g_strerror(Errno))));
  }
  AddLink(LinkPath);
  return {kNoError, MessageText(kNoError)};
}

// A mount is listed once the monitor has heard of it, which may come after the mount's reply.
TLocalWait::TOutcome TGvfsConnection::TState::WaitListed(const TUncName& Name,
                                                         const QDeadlineTimer& Deadline,
                                                         TMountEntry& Found) {
  for (;;) {
    if (const TMountEntry* Entry = Find(Name)) {
      Found = *Entry;
      return TLocalWait::wtFinished;
    }
    TLocalWait Wait;
    ListWaiter = &Wait;
    const TLocalWait::TOutcome Outcome = Wait.Run(RemainingMs(Deadline));
    ListWaiter = nullptr;
    if (Outcome != TLocalWait::wtFinished) return Outcome;
  }
}

// A share connected anew is no longer to be unmounted: its pending unmounts are given up, and a
// try already sent is waited for, so that the connect does not meet a mount about to go.
TLocalWait::TOutcome TGvfsConnection::TState::EndUnmountsOf(const TUncName& Name,
                                                            const QDeadlineTimer& Deadline) {
  std::vector<std::shared_ptr<TUnmount>> Ending;
  std::erase_if(Unmounts, [&](const std::shared_ptr<TUnmount>& Job) {
    if (!Job->Mount.Is(Name)) return false;
    Job->Owner = nullptr;
    Ending.push_back(Job);
    return true;
  });
  for (const std::shared_ptr<TUnmount>& Job : Ending) {
    if (!Job->InFlight) continue;
    TLocalWait Wait;
    Job->Waiter = &Wait;
    const TLocalWait::TOutcome Outcome = Wait.Run(RemainingMs(Deadline));
    Job->Waiter = nullptr;
    if (Outcome != TLocalWait::wtFinished) return Outcome;
  }
  return TLocalWait::wtFinished;
}

void TGvfsConnection::TState::Unmount(const TMountEntry& Mount) {
  for (const std::shared_ptr<TUnmount>& Job : Unmounts)
    if (Job->Mount.Mount == Mount.Mount) return;  // being tried already
  auto Job = std::make_shared<TUnmount>();
  Job->Mount = Mount;
  Job->Owner = this;
  Job->LinksMadeBefore = LinksMade;
  Unmounts.push_back(Job);
  Try(Job);
}

// An unmount waits for the server, about 20 s when it is gone: it runs in the background, and
// only its end comes back here.
void TGvfsConnection::TState::Try(const std::shared_ptr<TUnmount>& Job) {
  Job->InFlight = true;
  g_mount_unmount_with_operation(
      Job->Mount.Mount.get(), G_MOUNT_UNMOUNT_NONE, nullptr, Job->Cancellable.get(),
      [](GObject* Source, GAsyncResult* Result, gpointer Data) {
        const std::shared_ptr<TUnmount> Job = Release<TUnmount>(Data);
        GError* Error = nullptr;
        g_mount_unmount_with_operation_finish(G_MOUNT(Source), Result, &Error);
        const bool Busy = g_error_matches(Error, G_IO_ERROR, G_IO_ERROR_BUSY);
        if (Error) g_error_free(Error);  // the caller has moved on and ignores the outcome
        Job->InFlight = false;
        if (Job->Waiter) Job->Waiter->Finish();
        if (Job->Owner) Job->Owner->Tried(Job, Busy);
      },
      Hold(Job));
}

// GVfs refuses an unmount as busy while a request through the mount is under way, which a read
// stuck on a dead server keeps so for about a minute: try again until the mount is gone, unless a
// link made here since leads into it (connected anew).
void TGvfsConnection::TState::Tried(const std::shared_ptr<TUnmount>& Job, bool Busy) {
  if (!Busy) {
    Forget(Job.get());
    return;
  }
  QTimer::singleShot(Deadlines.UnmountRetry, &Timers, [this, Job] {
    if (!Job->Owner) return;
    const bool Listed = std::any_of(Mounts.begin(), Mounts.end(), [&](const TMountEntry& Entry) {
      return Entry.Mount == Job->Mount.Mount;
    });
    if (Listed && !LinkMadeInto(Job->Mount.Path, Job->LinksMadeBefore))
      Try(Job);
    else
      Forget(Job.get());
  });
}

void TGvfsConnection::TState::Forget(TUnmount* Job) {
  Job->Owner = nullptr;
  std::erase_if(Unmounts, [&](const std::shared_ptr<TUnmount>& Each) { return Each.get() == Job; });
}

TGvfsConnection::TGvfsConnection(const TGvfsDeadlines& Deadlines) : Deadlines(Deadlines) {}

TGvfsConnection::TState& TGvfsConnection::Ready() {
  if (!State) State = std::make_unique<TState>(Deadlines);
  return *State;
}

TGvfsConnection::~TGvfsConnection() = default;

QByteArray TGvfsConnection::MessageText(qint32 Code) {
  switch (Code) {
    case kNoError:
      return "The operation completed successfully.";
    case kAccessDenied:
      return "Access is denied.";
    case kBadNetPath:
      return "The network path was not found.";
    case kBadNetName:
      return "The network name cannot be found.";
    case kAlreadyAssigned:
      return "The local device name is already in use.";
    case kBadDevice:
      return "The specified device name is invalid.";
    case kExtendedError:
      return "An extended error has occurred.";
    case kNoNetwork:
      return "The network is not present or not started.";
    case kCancelled:
      return "The operation was canceled by the user.";
    case kLogonFailure:
      return "The user name or password is incorrect.";
    case kNotConnected:
      return "This network connection does not exist.";
    case kOpenFiles:
      return "This network connection has files open or requests pending.";
    default:
      return {};
  }
}

TDriveConnection::TConnectResult TGvfsConnection::AddConnection(const QByteArray& LocalName,
                                                                const QByteArray& RemoteName,
                                                                const QByteArray& UserName,
                                                                const QByteArray& Password) {
  const std::optional<QString> LinkPath = LinkPathOf(LocalName);
  if (!LinkPath) return Failure(kBadDevice);
  const std::optional<TUncName> Name = ParseUnc(RemoteName);
  if (!Name) return Failure(kBadNetName);
  TState& Session = Ready();
  if (!LinkPath->isEmpty() && Session.SlotOf(*LinkPath, *Name) == TSlot::Taken)
    return Failure(kAlreadyAssigned);

  TMountEntry Mount;
  const TConnectResult Mounted = Session.MountShare(*Name, UserName, Password, Mount);
  if (Mounted.Code != kNoError) return Mounted;
  if (LinkPath->isEmpty()) return {kNoError, MessageText(kNoError)};
  return Session.MakeLink(*LinkPath, *Name, Mount);
}

qint32 TGvfsConnection::CancelConnection(const QByteArray& Name,
                                         const std::vector<QByteArray>& OtherLocalNames) {
  TState& Session = Ready();
  std::optional<TMountEntry> Mount;
  QString Link;
  if (const std::optional<TUncName> Unc = ParseUnc(Name)) {
    if (const TMountEntry* Entry = Session.Find(*Unc)) Mount = *Entry;
  } else {
    const std::optional<QString> LinkPath = LinkPathOf(Name);
    if (!LinkPath || LinkPath->isEmpty()) return kNotConnected;
    const std::optional<QString> Target = LinkTarget(*LinkPath);
    if (!Target) return kNotConnected;
    const TMountEntry* Entry = Session.MountHolding(*Target);
    if (!Entry) {
      // A link of ours left from a mount that is gone points at nothing any more.
      if (IsUnder(*Target, FuseRoot())) Session.RemoveLink(*LinkPath);
      return kNotConnected;
    }
    Mount = *Entry;
    Link = *LinkPath;
  }
  if (!Mount || Mount->Share.isEmpty()) return kNotConnected;

  // Another entry's link still leads into the share: only this name lets go of it.
  for (const QByteArray& Other : OtherLocalNames) {
    const std::optional<QString> OtherPath = LinkPathOf(Other);
    if (!OtherPath || OtherPath->isEmpty() || *OtherPath == Link) continue;
    const std::optional<QString> Target = LinkTarget(*OtherPath);
    if (Target && IsUnder(*Target, Mount->Path)) {
      if (!Link.isEmpty()) Session.RemoveLink(Link);
      return kNoError;
    }
  }

  // GVfs alone does not refuse an idle open file. The look runs aside, so that a slow /proc
  // keeps neither the event loop nor the cancel waiting past its deadline.
  std::atomic<bool> Stop = false;
  bool Open = true;
  const TLocalWait::TOutcome Looked = RunAside([&] { Open = FilesOpenUnder(Mount->Path, Stop); },
                                               [&] { Stop = true; }, Deadlines.BusyCheck);
  if (Looked != TLocalWait::wtFinished || Open) return kOpenFiles;

  if (!Link.isEmpty()) Session.RemoveLink(Link);
  Session.Unmount(*Mount);
  return kNoError;
}

bool TGvfsConnection::ConnectionExists(const QByteArray& LocalName, const QByteArray& RemoteName) {
  const std::optional<TUncName> Name = ParseUnc(RemoteName);
  if (!Name) return false;
  const TMountEntry* Mount = Ready().Find(*Name);
  if (!Mount) return false;
  if (IsBlankOnly(FromCp1252(LocalName))) return true;  // deviceless
  const std::optional<QString> LinkPath = LinkPathOf(LocalName);
  if (!LinkPath) return false;
  const std::optional<QString> Target = LinkTarget(*LinkPath);
  return Target && IsUnder(*Target, Mount->Path);
}
