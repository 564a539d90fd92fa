/*
 * Keeps passwords in the desktop's password store by turning QtKeychain's asynchronous jobs into
 * calls that wait. Read, Write and Remove each hand Run a function that makes a job; Run posts it
 * to the worker thread, where RunJob drives it to its end. The caller meanwhile sits in a
 * TLocalWait, so its event loop goes on. Result and wait meet in a block under one lock, which
 * outlives whichever side leaves first.
 */
#include "platform/SecretStore.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>

#include <mutex>

namespace {

const QString kService = QStringLiteral("HUZ");

}  // namespace

// The job is QtKeychain's to delete: its job queue still refers to it after it has finished.
TSecretStore::TJobResult TSecretStore::RunJob(QKeychain::Job* Job) {
  TJobResult Result;
  Job->setAutoDelete(true);
  Job->setInsecureFallback(false);
  QEventLoop Loop;
  // Loop is the context object, so the connection ends with it and a late signal can't write to a
  // Result that is gone.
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

TSecretStore::TSecretStore(int DeadlineMs) : DeadlineMs(DeadlineMs), Context(new QObject) {
  Worker.setObjectName(QStringLiteral("huz-secret-store"));
  Context->moveToThread(&Worker);
  QObject::connect(&Worker, &QThread::finished, Context, &QObject::deleteLater);
  Worker.start();
}

TSecretStore::~TSecretStore() {
  Worker.quit();
  Worker.wait();
}

TSecretStore::TJobOutcome TSecretStore::Run(const std::function<QKeychain::Job*()>& MakeJob) {
  // Shared with the job, which may end after this wait was given up.
  struct TShared {
    std::mutex Lock;
    // Null once Run has stopped waiting; Wait is on Run's stack.
    TLocalWait* Waiter = nullptr;
    bool Done = false;
    TJobResult Result;
  };
  const auto Shared = std::make_shared<TShared>();
  TLocalWait Wait;
  Shared->Waiter = &Wait;
  // MakeJob is copied, as the call may start after Run has returned, and the job is created on the
  // worker.
  QMetaObject::invokeMethod(Context, [Shared, MakeJob] {
    TJobResult Result = RunJob(MakeJob());
    std::lock_guard<std::mutex> Guard(Shared->Lock);
    Shared->Result = std::move(Result);
    Shared->Done = true;
    // Under Lock, so Run can't return and destroy Wait during Finish.
    if (Shared->Waiter) Shared->Waiter->Finish();
  });
  const TLocalWait::TOutcome Outcome = Wait.Run(DeadlineMs);
  std::lock_guard<std::mutex> Guard(Shared->Lock);
  Shared->Waiter = nullptr;
  // A result that came just as the deadline passed still counts.
  if (Shared->Done) return {Shared->Result, {}};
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
  // Removing an entry that isn't there succeeds, so a repeated Remove does no harm.
  return Done.Job.Error == QKeychain::NoError || Done.Job.Error == QKeychain::EntryNotFound
             ? QString()
             : Done.Job.Text;
}
