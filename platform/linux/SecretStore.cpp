#include "platform/linux/SecretStore.h"

#include "platform/LocalWait.h"
#include "platform/ProgramPart.h"
#include "platform/linux/KeychainPart.h"

#include <dlfcn.h>
#include <gio/gio.h>
#include <libsecret/secret.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>

#include <deque>
#include <mutex>
#include <string>

namespace {

const QString kService = QStringLiteral("HUZ");
const char kLibSecret[] = "libsecret-1.so.0";

// The Secret Service's unique name on the session bus; empty when it has none or there is no bus.
std::string SecretServiceOwner() {
  GDBusConnection* Bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!Bus) return {};
  std::string Owner;
  GVariant* Reply = g_dbus_connection_call_sync(
      Bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
      g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(s)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr);
  if (Reply) {
    const gchar* Name = nullptr;
    g_variant_get(Reply, "(&s)", &Name);
    Owner = Name;
    g_variant_unref(Reply);
  }
  g_object_unref(Bus);
  return Owner;
}

// libsecret keeps one connection to the Secret Service per process, with the session its secrets
// travel in. A restarted service knows no such session, and libsecret never notices: dropping its
// connection makes the next job open a new one.
void ForgetSecretServiceConnection() {
  void* Library = dlopen(kLibSecret, RTLD_LAZY | RTLD_NOLOAD);
  if (!Library) return;  // not loaded yet: nothing to forget
  if (auto* Disconnect = reinterpret_cast<void (*)()>(dlsym(Library, "secret_service_disconnect")))
    Disconnect();
  dlclose(Library);
}

// The session in which QtKeychain 0.13 keeps passwords in KWallet (when kwalletd answers): a KDE 4
// or Plasma 5 desktop, as it recognises one from the environment.
bool KdeSession() {
  const QByteArray Version = qgetenv("KDE_SESSION_VERSION");
  const bool Kde = Version == "4" || Version == "5";
  const QByteArray Current = qgetenv("XDG_CURRENT_DESKTOP");
  if (Current == "GNOME" || Current == "Unity" || Current == "XFCE") return false;
  if (Current == "KDE") return Kde;
  const QByteArray Session = qgetenv("DESKTOP_SESSION");
  if (Session == "gnome") return false;
  if (Session == "kde") return Kde;
  if (Session == "kde4") return true;
  if (Session.contains("xfce") || Session == "xubuntu") return false;
  if (!qgetenv("GNOME_DESKTOP_SESSION_ID").isEmpty()) return false;
  return !qgetenv("KDE_FULL_SESSION").isEmpty() && Kde;
}

// The items' schema, as QtKeychain defines it; lookups match the attributes only.
const SecretSchema* ItemSchema() {
  static const SecretSchema Schema = [] {
    SecretSchema S{};
    S.name = "org.qt.keychain";
    S.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    S.attributes[0] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
    S.attributes[1] = {"server", SECRET_SCHEMA_ATTRIBUTE_STRING};
    S.attributes[2] = {"type", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return S;
  }();
  return &Schema;
}

// The calls of libsecret that the store makes, loaded with it at the first job: libsecret is
// optional (the package only recommends it).
struct TLibSecret {
  gchar* (*Lookup)(const SecretSchema*, GCancellable*, GError**, ...) = nullptr;
  gboolean (*Store)(const SecretSchema*, const gchar* Collection, const gchar* Label,
                    const gchar* Password, GCancellable*, GError**, ...) = nullptr;
  gboolean (*Clear)(const SecretSchema*, GCancellable*, GError**, ...) = nullptr;
  void (*Free)(gchar*) = nullptr;
  GQuark (*ErrorDomain)() = nullptr;

  bool Load() {
    void* Library = dlopen(kLibSecret, RTLD_NOW | RTLD_LOCAL);
    if (!Library) return false;
    Find(Library, Lookup, "secret_password_lookup_sync");
    Find(Library, Store, "secret_password_store_sync");
    Find(Library, Clear, "secret_password_clear_sync");
    Find(Library, Free, "secret_password_free");
    Find(Library, ErrorDomain, "secret_error_get_quark");
    return Lookup && Store && Clear && Free && ErrorDomain;
  }
  template <typename F>
  static void Find(void* Library, F& Function, const char* Name) {
    Function = reinterpret_cast<F>(dlsym(Library, Name));
  }

  // koNotFound for libsecret's "no such item", koFailed with its message otherwise.
  int Failed(GError* Error, QString& Text) const {
    const bool Missing =
        Error->domain == ErrorDomain() && Error->code == SECRET_ERROR_NO_SUCH_OBJECT;
    Text = QString::fromUtf8(Error->message);
    g_error_free(Error);
    return Missing ? koNotFound : koFailed;
  }
};

}  // namespace

struct TSecretStore::TShared {
  // A job for the worker and its result, shared with the caller, which may give its wait up
  // before the job ends.
  struct TCall {
    int Job = kjRead;
    QString Key;
    QByteArray Data;
    // Under Lock:
    TLocalWait* Waiter = nullptr;  // set while the caller waits
    bool Done = false;
    TJobResult Result;
  };

  ~TShared() {
    close(Wake);
    g_object_unref(Ending);
  }
  void Serve();
  void TakeCalls();
  void FollowServiceRestart();
  TJobResult RunJob(const TCall& Call);
  TJobResult RunLibSecret(const TCall& Call);

  const int Wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);  // written for each call and at the end
  // Cancelled at the end, which ends a libsecret call under way (one waiting for an unlock, say).
  GCancellable* const Ending = g_cancellable_new();
  std::mutex Lock;
  std::deque<std::shared_ptr<TCall>> Calls;  // under Lock
  bool Ended = false;                        // under Lock
  // The worker's:
  std::string ServiceOwner;  // the service that the last job met
  bool Chosen = false;       // the way to the store below is chosen, at the first job
  TLibSecret LibSecret;      // loaded when the store asks libsecret itself
  TKeychainRun Keychain = nullptr;
  QString KeychainError;  // why QtKeychain's library could not be loaded
};

// Before each job: a service that has another owner than the last job met has been restarted.
void TSecretStore::TShared::FollowServiceRestart() {
  std::string Owner = SecretServiceOwner();
  if (Owner == ServiceOwner) return;
  ForgetSecretServiceConnection();
  ServiceOwner = std::move(Owner);
}

// The worker: an event loop for QtKeychain's D-Bus calls, woken for each call handed over.
void TSecretStore::TShared::Serve() {
  pthread_setname_np(pthread_self(), "huz-secrets");
  QEventLoop Loop;
  QSocketNotifier Notifier(Wake, QSocketNotifier::Read);
  QObject::connect(&Notifier, &QSocketNotifier::activated, [this] { TakeCalls(); });
  Loop.exec();
}

// Runs the calls handed over, one after the other. At the end every event loop of this thread
// ends, a QtKeychain job's own included; a result that comes then is no one's.
void TSecretStore::TShared::TakeCalls() {
  eventfd_t Count;
  eventfd_read(Wake, &Count);
  for (;;) {
    std::shared_ptr<TCall> Call;
    {
      const std::lock_guard Held(Lock);
      if (Ended) {
        QThread::currentThread()->quit();
        return;
      }
      if (Calls.empty()) return;
      Call = std::move(Calls.front());
      Calls.pop_front();
    }
    FollowServiceRestart();
    TJobResult Result = RunJob(*Call);
    const std::lock_guard Held(Lock);
    if (Ended) continue;
    Call->Result = std::move(Result);
    Call->Done = true;
    if (Call->Waiter) Call->Waiter->Finish();
  }
}

TSecretStore::TJobResult TSecretStore::TShared::RunJob(const TCall& Call) {
  if (!Chosen) {
    Chosen = true;
    if (KdeSession() || !LibSecret.Load()) {
      LibSecret = {};
      QByteArray Error;
      Keychain =
          reinterpret_cast<TKeychainRun>(LoadProgramPart(kKeychainPart, kKeychainRun, Error));
      KeychainError = QString::fromLocal8Bit(Error);
    }
  }
  if (LibSecret.Lookup) return RunLibSecret(Call);
  TJobResult Result;
  if (!Keychain) {
    Result.Outcome = koFailed;
    Result.Text = QStringLiteral("cannot load the password store: %1").arg(KeychainError);
    return Result;
  }
  Result.Data = Call.Data;
  Result.Outcome = Keychain(Call.Job, kService, Call.Key, Result.Data, Result.Text);
  return Result;
}

// As QtKeychain reads an item: a plain-text password first, then a base64-encoded one; a
// removal takes the items of either type.
TSecretStore::TJobResult TSecretStore::TShared::RunLibSecret(const TCall& Call) {
  const QByteArray User = Call.Key.toUtf8();
  const QByteArray Server = kService.toUtf8();
  TJobResult Result;
  GError* Error = nullptr;
  if (Call.Job == kjRead) {
    Result.Outcome = koNotFound;
    for (const char* Type : {"plaintext", "base64"}) {
      gchar* Password = LibSecret.Lookup(ItemSchema(), Ending, &Error, "user", User.constData(),
                                         "server", Server.constData(), "type", Type, nullptr);
      if (Error) {
        Result.Outcome = LibSecret.Failed(Error, Result.Text);
        break;
      }
      if (!Password) continue;
      const QByteArray Stored(Password);
      LibSecret.Free(Password);
      Result.Outcome = koDone;
      Result.Data = qstrcmp(Type, "base64") == 0 ? QByteArray::fromBase64(Stored) : Stored;
      break;
    }
  } else if (Call.Job == kjWrite) {
    // The label is the service's name, as QtKeychain 0.13 gives it.
    LibSecret.Store(ItemSchema(), SECRET_COLLECTION_DEFAULT, Server.constData(),
                    Call.Data.toBase64().constData(), Ending, &Error, "user", User.constData(),
                    "server", Server.constData(), "type", "base64", nullptr);
    Result.Outcome = Error ? LibSecret.Failed(Error, Result.Text) : koDone;
  } else {
    LibSecret.Clear(ItemSchema(), Ending, &Error, "user", User.constData(), "server",
                    Server.constData(), nullptr);
    Result.Outcome = Error ? LibSecret.Failed(Error, Result.Text) : koDone;
  }
  return Result;
}

TSecretStore::TSecretStore(int DeadlineMs)
    : DeadlineMs(DeadlineMs),
      Shared(std::make_unique<TShared>()),
      Worker([State = Shared.get()] { State->Serve(); }) {}

TSecretStore::~TSecretStore() {
  {
    const std::lock_guard Held(Shared->Lock);
    Shared->Ended = true;
  }
  g_cancellable_cancel(Shared->Ending);
  eventfd_write(Shared->Wake, 1);
  Worker.join();
}

TSecretStore::TJobOutcome TSecretStore::Run(int Job, const QString& Key, const QByteArray& Data) {
  const auto Call = std::make_shared<TShared::TCall>();
  Call->Job = Job;
  Call->Key = Key;
  Call->Data = Data;
  TLocalWait Wait;
  {
    const std::lock_guard Held(Shared->Lock);
    Call->Waiter = &Wait;
    Shared->Calls.push_back(Call);
  }
  eventfd_write(Shared->Wake, 1);
  const TLocalWait::TOutcome Outcome = Wait.Run(DeadlineMs);
  const std::lock_guard Held(Shared->Lock);
  Call->Waiter = nullptr;
  if (Call->Done) return {Call->Result, {}};
  return {
      {},
      Outcome == TLocalWait::wtTimedOut
          ? QStringLiteral("the password store did not answer within %1 s").arg(DeadlineMs / 1000)
          : QStringLiteral("the program is ending")};
}

TCredentialStore::TReadResult TSecretStore::Read(const QString& Key) {
  const TJobOutcome Done = Run(kjRead, Key);
  TReadResult Result;
  if (!Done.Unanswered.isEmpty()) {
    Result.Error = Done.Unanswered;
  } else if (Done.Job.Outcome == koDone) {
    Result.Found = true;
    Result.Password = Done.Job.Data;
  } else if (Done.Job.Outcome != koNotFound) {
    Result.Error = Done.Job.Text;
  }
  return Result;
}

QString TSecretStore::Write(const QString& Key, const QByteArray& Password) {
  const TJobOutcome Done = Run(kjWrite, Key, Password);
  if (!Done.Unanswered.isEmpty()) return Done.Unanswered;
  return Done.Job.Outcome == koDone ? QString() : Done.Job.Text;
}

QString TSecretStore::Remove(const QString& Key) {
  const TJobOutcome Done = Run(kjRemove, Key);
  if (!Done.Unanswered.isEmpty()) return Done.Unanswered;
  return Done.Job.Outcome == koFailed ? Done.Job.Text : QString();
}
