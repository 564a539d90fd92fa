#include "platform/linux/SecretStore.h"

#include "platform/LocalWait.h"

#include <dlfcn.h>
#include <gio/gio.h>
#include <pthread.h>
#include <qt6keychain/keychain.h>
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

// QtKeychain loads libsecret, which keeps one connection to the Secret Service per process, with
// the session its secrets travel in. A restarted service knows no such session, and libsecret
// never notices: dropping its connection makes the next job open a new one.
void ForgetSecretServiceConnection() {
  void* Library = dlopen("libsecret-1.so.0", RTLD_LAZY | RTLD_NOLOAD);
  if (!Library) return;  // not loaded yet: nothing to forget
  if (auto* Disconnect = reinterpret_cast<void (*)()>(dlsym(Library, "secret_service_disconnect")))
    Disconnect();
  dlclose(Library);
}

}  // namespace

struct TSecretStore::TShared {
  // A job for the worker and its result, shared with the caller, which may give its wait up
  // before the job ends.
  struct TCall {
    std::function<QKeychain::Job*()> MakeJob;
    // Under Lock:
    TLocalWait* Waiter = nullptr;  // set while the caller waits
    bool Done = false;
    TJobResult Result;
  };

  ~TShared() { close(Wake); }
  void Serve();
  void TakeCalls();
  void FollowServiceRestart();

  const int Wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);  // written for each call and at the end
  std::mutex Lock;
  std::deque<std::shared_ptr<TCall>> Calls;  // under Lock
  bool Ending = false;                       // under Lock
  std::string ServiceOwner;                  // the worker's: the service that the last job met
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
// ends, a job's own included; a result that comes then is no one's.
void TSecretStore::TShared::TakeCalls() {
  eventfd_t Count;
  eventfd_read(Wake, &Count);
  for (;;) {
    std::shared_ptr<TCall> Call;
    {
      const std::lock_guard Held(Lock);
      if (Ending) {
        QThread::currentThread()->quit();
        return;
      }
      if (Calls.empty()) return;
      Call = std::move(Calls.front());
      Calls.pop_front();
    }
    FollowServiceRestart();
    TJobResult Result = RunJob(Call->MakeJob());
    const std::lock_guard Held(Lock);
    if (Ending) continue;
    Call->Result = std::move(Result);
    Call->Done = true;
    if (Call->Waiter) Call->Waiter->Finish();
  }
}

// The job is QtKeychain's to delete: its job queue still refers to it after it has finished.
TSecretStore::TJobResult TSecretStore::RunJob(QKeychain::Job* Job) {
  TJobResult Result;
  Job->setAutoDelete(true);
  Job->setInsecureFallback(false);
  QEventLoop Loop;
  QObject::connect(Job, &QKeychain::Job::finished, &Loop, [&](QKeychain::Job* Done) {
    Result.Error = Done->error();
    Result.Text = Done->errorString();
    if (auto* Read = qobject_cast<QKeychain::ReadPasswordJob*>(Done))
      Result.Data = Read->binaryData();
    Loop.quit();
  });
  Job->start();
  Loop.exec();
  return Result;
}

TSecretStore::TSecretStore(int DeadlineMs)
    : DeadlineMs(DeadlineMs),
      Shared(std::make_unique<TShared>()),
      Worker([State = Shared.get()] { State->Serve(); }) {}

TSecretStore::~TSecretStore() {
  {
    const std::lock_guard Held(Shared->Lock);
    Shared->Ending = true;
  }
  eventfd_write(Shared->Wake, 1);
  Worker.join();
}

TSecretStore::TJobOutcome TSecretStore::Run(const std::function<QKeychain::Job*()>& MakeJob) {
  const auto Call = std::make_shared<TShared::TCall>();
  Call->MakeJob = MakeJob;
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
  const TJobOutcome Done = Run([Key] {
    auto* Job = new QKeychain::ReadPasswordJob(kService);
    Job->setKey(Key);
    return Job;
  });
  TReadResult Result;
  if (!Done.Unanswered.isEmpty()) {
    Result.Error = Done.Unanswered;
  } else if (Done.Job.Error == QKeychain::NoError) {
    Result.Found = true;
    Result.Password = Done.Job.Data;
  } else if (Done.Job.Error != QKeychain::EntryNotFound) {
    Result.Error = Done.Job.Text;
  }
  return Result;
}

QString TSecretStore::Write(const QString& Key, const QByteArray& Password) {
  const TJobOutcome Done = Run([Key, Password] {
    auto* Job = new QKeychain::WritePasswordJob(kService);
    Job->setKey(Key);
    Job->setBinaryData(Password);
    return Job;
  });
  if (!Done.Unanswered.isEmpty()) return Done.Unanswered;
  return Done.Job.Error == QKeychain::NoError ? QString() : Done.Job.Text;
}

QString TSecretStore::Remove(const QString& Key) {
  const TJobOutcome Done = Run([Key] {
    auto* Job = new QKeychain::DeletePasswordJob(kService);
    Job->setKey(Key);
    return Job;
  });
  if (!Done.Unanswered.isEmpty()) return Done.Unanswered;
  return Done.Job.Error == QKeychain::NoError || Done.Job.Error == QKeychain::EntryNotFound
             ? QString()
             : Done.Job.Text;
}
