#include "platform/GvfsConnection.h"

#include <dirent.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "platform/CodePage.h"

namespace {

constexpr qint32 kNoError = 0;
constexpr qint32 kAccessDenied = 5;
constexpr qint32 kBadNetPath = 53;
constexpr qint32 kBadNetName = 67;
constexpr qint32 kAlreadyAssigned = 85;
constexpr qint32 kBadDevice = 1200;
constexpr qint32 kExtendedError = 1208;
constexpr qint32 kNoNetwork = 1222;
constexpr qint32 kLogonFailure = 1326;
constexpr qint32 kNotConnected = 2250;
constexpr qint32 kOpenFiles = 2401;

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

// While it lives, GIO delivers the calling thread's callbacks, D-Bus replies and signals to a
// context of our own, so that waiting on it runs none of the program's own events.
class TPrivateContext {
 public:
  TPrivateContext() : Context(g_main_context_new()) { g_main_context_push_thread_default(Context); }
  ~TPrivateContext() {
    g_main_context_pop_thread_default(Context);
    g_main_context_unref(Context);
  }
  TPrivateContext(const TPrivateContext&) = delete;
  TPrivateContext& operator=(const TPrivateContext&) = delete;

  void RunUntil(const bool& Done) {
    while (!Done) g_main_context_iteration(Context, TRUE);
  }

 private:
  GMainContext* Context;
};

// \\server\share[\folder...], as the entry holds it.
struct TUncName {
  QString Server;
  QString Share;
  QStringList Folders;
};

std::optional<TUncName> ParseUnc(const QByteArray& RemoteName) {
  const QString Text = FromCp1252(RemoteName);
  if (!Text.startsWith(QStringLiteral("\\\\")) || Text.contains(QChar(0))) return std::nullopt;
  QStringList Parts = Text.mid(2).split(QChar('\\'));
  if (Parts.size() > 2 && Parts.last().isEmpty()) Parts.removeLast();  // "\\server\share\"
  if (Parts.size() < 2) return std::nullopt;
  for (const QString& Part : Parts)
    if (Part.isEmpty()) return std::nullopt;
  return TUncName{Parts[0], Parts[1], Parts.mid(2)};
}

QByteArray Escaped(const QString& Part) {
  TGString Text(g_uri_escape_string(Part.toUtf8().constData(), nullptr, FALSE));
  return QByteArray(Text.get());
}

QByteArray SmbUri(const TUncName& Name) {
  QByteArray Uri = "smb://" + Escaped(Name.Server) + '/' + Escaped(Name.Share);
  for (const QString& Folder : Name.Folders) Uri += '/' + Escaped(Folder);
  return Uri;
}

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

enum class TSlot { Free, Replace, Taken };

// Links outlive a logon session while GVfs mounts don't: a link of ours into the GVfs folder, or
// a dangling one, gives way; anything else at the name keeps it.
TSlot SlotOf(const QString& LinkPath) {
  struct stat Status;
  const QByteArray Name = QFile::encodeName(LinkPath);
  if (lstat(Name.constData(), &Status) != 0) return errno == ENOENT ? TSlot::Free : TSlot::Taken;
  if (!S_ISLNK(Status.st_mode)) return TSlot::Taken;
  const std::optional<QString> Target = LinkTarget(LinkPath);
  if (Target && IsUnder(*Target, FuseRoot())) return TSlot::Replace;
  if (stat(Name.constData(), &Status) != 0 && errno == ENOENT) return TSlot::Replace;
  return TSlot::Taken;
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
    case G_IO_ERROR_NOT_SUPPORTED:  // smb:// is not handled: no GVfs in this session
      return kNoNetwork;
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

struct TMountRequest {
  QByteArray User;
  QByteArray Domain;  // null: GVfs's default
  QByteArray Password;
  int Asks = 0;
  bool Done = false;
  GError* Error = nullptr;
};

void OnAskPassword(GMountOperation* Operation, gchar*, gchar*, gchar*, GAskPasswordFlags,
                   gpointer Data) {
  auto* Request = static_cast<TMountRequest*>(Data);
  // GIO's default handler would answer "unhandled" after us.
  g_signal_stop_emission_by_name(Operation, "ask-password");
  // GVfs asks again after a refused password, for ever: the second ask is a logon failure.
  if (++Request->Asks > 1) {
    g_mount_operation_reply(Operation, G_MOUNT_OPERATION_ABORTED);
    return;
  }
  g_mount_operation_set_anonymous(Operation, FALSE);
  g_mount_operation_set_username(Operation, Request->User.constData());
  if (!Request->Domain.isNull())
    g_mount_operation_set_domain(Operation, Request->Domain.constData());
  g_mount_operation_set_password(Operation, Request->Password.constData());
  g_mount_operation_set_password_save(Operation, G_PASSWORD_SAVE_NEVER);
  g_mount_operation_reply(Operation, G_MOUNT_OPERATION_HANDLED);
}

void OnMounted(GObject* File, GAsyncResult* Result, gpointer Data) {
  auto* Request = static_cast<TMountRequest*>(Data);
  g_file_mount_enclosing_volume_finish(G_FILE(File), Result, &Request->Error);
  Request->Done = true;
}

TError MountShare(GFile* File, TPrivateContext& Context, TMountRequest& Request) {
  TRef<GMountOperation> Operation(g_mount_operation_new());
  g_signal_connect(Operation.get(), "ask-password", G_CALLBACK(OnAskPassword), &Request);
  Request.Asks = 0;
  Request.Done = false;
  Request.Error = nullptr;
  g_file_mount_enclosing_volume(File, G_MOUNT_MOUNT_NONE, Operation.get(), nullptr, OnMounted,
                                &Request);
  Context.RunUntil(Request.Done);
  g_signal_handlers_disconnect_by_data(Operation.get(), &Request);
  return TError(Request.Error);
}

// A mounted share of the session, as GIO's mount list shows it.
struct TShareMount {
  TRef<GMount> Mount;
  QString Server;
  QString Share;
  QString Path;  // its folder under the FUSE bridge
};

std::vector<TShareMount> ShareMounts() {
  std::vector<TShareMount> Found;
  // A monitor of our own each time: one kept alive would learn of changes only through signals
  // on a context that nobody iterates while we wait.
  TRef<GVolumeMonitor> Monitor(g_volume_monitor_get());
  GList* Mounts = g_volume_monitor_get_mounts(Monitor.get());
  for (GList* Item = Mounts; Item; Item = Item->next) {
    TRef<GMount> Mount(G_MOUNT(Item->data));
    TRef<GFile> Root(g_mount_get_root(Mount.get()));
    if (!g_file_has_uri_scheme(Root.get(), "smb")) continue;
    TGString Uri(g_file_get_uri(Root.get()));
    TGString Path(g_file_get_path(Root.get()));
    gchar* Host = nullptr;
    gchar* UriPath = nullptr;
    if (!Path || !g_uri_split(Uri.get(), G_URI_FLAGS_NONE, nullptr, nullptr, &Host, nullptr,
                              &UriPath, nullptr, nullptr, nullptr)) {
      continue;
    }
    TGString HostOwner(Host), PathOwner(UriPath);
    const QStringList Parts = QString::fromUtf8(UriPath).split(QChar('/'), Qt::SkipEmptyParts);
    if (Parts.isEmpty()) continue;  // a server's share list, not a share
    Found.push_back(
        {std::move(Mount), QString::fromUtf8(Host), Parts[0], QFile::decodeName(Path.get())});
  }
  g_list_free(Mounts);
  return Found;
}

const TShareMount* MountOf(const std::vector<TShareMount>& Mounts, const TUncName& Name) {
  for (const TShareMount& Mount : Mounts)
    if (Mount.Server.compare(Name.Server, Qt::CaseInsensitive) == 0 &&
        Mount.Share.compare(Name.Share, Qt::CaseInsensitive) == 0)
      return &Mount;
  return nullptr;
}

bool RefersUnder(const QByteArray& ProcLink, const QString& Folder) {
  const std::optional<QString> Target = LinkTarget(QFile::decodeName(ProcLink));
  return Target && IsUnder(*Target, Folder);
}

// Whether any process of this user has a file or its working directory under Folder. Reads only
// /proc's links: the folder itself may hang while its server is away.
bool FilesOpenUnder(const QString& Folder) {
  DIR* Proc = opendir("/proc");
  if (!Proc) return false;
  const uid_t User = getuid();
  bool Open = false;
  while (dirent* Entry = readdir(Proc)) {
    if (Open) break;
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

struct TUnmount {
  bool Done = false;
  bool Busy = false;
};

void OnUnmounted(GObject* Mount, GAsyncResult* Result, gpointer Data) {
  auto* Unmount = static_cast<TUnmount*>(Data);
  GError* Error = nullptr;
  g_mount_unmount_with_operation_finish(G_MOUNT(Mount), Result, &Error);
  Unmount->Busy = g_error_matches(Error, G_IO_ERROR, G_IO_ERROR_BUSY);
  if (Error) g_error_free(Error);  // the caller has moved on and ignores the outcome
  Unmount->Done = true;
}

// An unmount waits for the server, about 20 s when it is gone: it runs on a thread of its own
// that holds nothing but the mount. The FUSE bridge lets go of a file a moment after its last
// reader closed it and GVfs refuses the unmount as busy meanwhile: try again for a few seconds.
void UnmountInBackground(GMount* Mount) {
  std::thread([Mount] {
    TPrivateContext Context;
    for (int Attempt = 0; Attempt < 10; ++Attempt) {
      if (Attempt > 0) g_usleep(500 * 1000);
      TUnmount Unmount;
      g_mount_unmount_with_operation(Mount, G_MOUNT_UNMOUNT_NONE, nullptr, nullptr, OnUnmounted,
                                     &Unmount);
      Context.RunUntil(Unmount.Done);
      if (!Unmount.Busy) break;
    }
    g_object_unref(Mount);
  }).detach();
}

void RemoveLink(const QString& Path) {
  unlink(QFile::encodeName(Path).constData());
}

}  // namespace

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
  const TSlot Slot = LinkPath->isEmpty() ? TSlot::Free : SlotOf(*LinkPath);
  if (Slot == TSlot::Taken) return Failure(kAlreadyAssigned);

  TMountRequest Request;
  const QString User = FromCp1252(UserName);
  const qsizetype Backslash = User.indexOf(QChar('\\'));
  Request.User = (Backslash < 0 ? User : User.mid(Backslash + 1)).toUtf8();
  if (Backslash >= 0) Request.Domain = User.left(Backslash).toUtf8();
  Request.Password = FromCp1252(Password).toUtf8();

  TRef<GFile> File(g_file_new_for_uri(SmbUri(*Name).constData()));
  // A mount of the same share counts once it is listed; one still being taken down reports
  // "already mounted" and then goes away, so mount again.
  QString MountPath;
  for (int Attempt = 0; MountPath.isEmpty(); ++Attempt) {
    TPrivateContext Context;
    TError Error = MountShare(File.get(), Context, Request);
    if (Error && !g_error_matches(Error.get(), G_IO_ERROR, G_IO_ERROR_ALREADY_MOUNTED)) {
      Request.Password.fill(0);
      return FailureOf(Error.get());
    }
    const std::vector<TShareMount> Mounts = ShareMounts();
    if (const TShareMount* Mount = MountOf(Mounts, *Name)) MountPath = Mount->Path;
    if (MountPath.isEmpty() && Attempt == 2) {
      Request.Password.fill(0);
      return Failure(kExtendedError, "the mount did not appear");
    }
  }
  Request.Password.fill(0);

  if (!Name->Folders.isEmpty()) {
    // GVfs's client keeps the mounts it has used in a cache that an eject elsewhere can leave
    // stale; a call that meets such an entry fails with a D-Bus error, which tells nothing about
    // the folder: only "not found" counts.
    GError* QueryError = nullptr;
    TRef<GFileInfo> Info(g_file_query_info(File.get(), G_FILE_ATTRIBUTE_STANDARD_TYPE,
                                           G_FILE_QUERY_INFO_NONE, nullptr, &QueryError));
    TError Query(QueryError);
    if (g_error_matches(Query.get(), G_IO_ERROR, G_IO_ERROR_NOT_FOUND) ||
        g_error_matches(Query.get(), G_IO_ERROR, G_IO_ERROR_NOT_DIRECTORY)) {
      return FailureOf(Query.get());
    }
  }
  if (LinkPath->isEmpty()) return {kNoError, MessageText(kNoError)};

  // The link points at the UNC name's folder inside the share's FUSE folder.
  const QString Target =
      MountPath +
      (Name->Folders.isEmpty() ? QString() : QChar('/') + Name->Folders.join(QChar('/')));
  const QByteArray Link = QFile::encodeName(*LinkPath);
  QDir().mkpath(QFileInfo(*LinkPath).absolutePath());
  if (Slot == TSlot::Replace) unlink(Link.constData());
  if (symlink(QFile::encodeName(Target).constData(), Link.constData()) != 0) {
    const int Errno = errno;
    return Failure(Errno == EEXIST ? kAlreadyAssigned : kBadDevice,
                   ToCp1252(QString::fromLocal8Bit(g_strerror(Errno))));
  }
  return {kNoError, MessageText(kNoError)};
}

qint32 TGvfsConnection::CancelConnection(const QByteArray& Name, const std::vector<QByteArray>&) {
  TPrivateContext Context;
  const std::vector<TShareMount> Mounts = ShareMounts();
  const TShareMount* Mount = nullptr;
  QString Link;
  if (const std::optional<TUncName> Unc = ParseUnc(Name)) {
    Mount = MountOf(Mounts, *Unc);
  } else {
    const std::optional<QString> LinkPath = LinkPathOf(Name);
    if (!LinkPath || LinkPath->isEmpty()) return kNotConnected;
    const std::optional<QString> Target = LinkTarget(*LinkPath);
    if (!Target) return kNotConnected;
    for (const TShareMount& Each : Mounts)
      if (IsUnder(*Target, Each.Path)) Mount = &Each;
    if (!Mount) {
      // A link of ours left from a mount that is gone points at nothing any more.
      if (IsUnder(*Target, FuseRoot())) RemoveLink(*LinkPath);
      return kNotConnected;
    }
    Link = *LinkPath;
  }
  if (!Mount) return kNotConnected;
  if (FilesOpenUnder(Mount->Path)) return kOpenFiles;
  if (!Link.isEmpty()) RemoveLink(Link);
  UnmountInBackground(G_MOUNT(g_object_ref(Mount->Mount.get())));
  return kNoError;
}

bool TGvfsConnection::ConnectionExists(const QByteArray& LocalName, const QByteArray& RemoteName) {
  const std::optional<TUncName> Name = ParseUnc(RemoteName);
  if (!Name) return false;
  TPrivateContext Context;
  const std::vector<TShareMount> Mounts = ShareMounts();
  const TShareMount* Mount = MountOf(Mounts, *Name);
  if (!Mount) return false;
  if (IsBlankOnly(FromCp1252(LocalName))) return true;  // deviceless
  const std::optional<QString> LinkPath = LinkPathOf(LocalName);
  if (!LinkPath) return false;
  const std::optional<QString> Target = LinkTarget(*LinkPath);
  return Target && IsUnder(*Target, Mount->Path);
}
