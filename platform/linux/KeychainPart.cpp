#include "platform/linux/KeychainPart.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>

namespace {

QKeychain::Job* MakeJob(int Job, const QString& Service, const QString& Key,
                        const QByteArray& Data) {
  switch (Job) {
    case kjRead: {
      auto* Read = new QKeychain::ReadPasswordJob(Service);
      Read->setKey(Key);
      return Read;
    }
    case kjWrite: {
      auto* Write = new QKeychain::WritePasswordJob(Service);
      Write->setKey(Key);
      Write->setBinaryData(Data);
      return Write;
    }
    default: {
      auto* Remove = new QKeychain::DeletePasswordJob(Service);
      Remove->setKey(Key);
      return Remove;
    }
  }
}

}  // namespace

// The job is QtKeychain's to delete: its job queue still refers to it after it has finished. A
// loop ended from outside (the store's end) leaves the job unfinished and the result failed.
extern "C" __attribute__((visibility("default"))) int HuzKeychainRun(
    int Job, const QString& Service, const QString& Key, QByteArray& Data, QString& Text) {
  QKeychain::Job* Running = MakeJob(Job, Service, Key, Data);
  Running->setAutoDelete(true);
  Running->setInsecureFallback(false);
  int Outcome = koFailed;
  QEventLoop Loop;
  QObject::connect(Running, &QKeychain::Job::finished, &Loop, [&](QKeychain::Job* Done) {
    Text = Done->errorString();
    if (Done->error() == QKeychain::NoError)
      Outcome = koDone;
    else if (Done->error() == QKeychain::EntryNotFound)
      Outcome = koNotFound;
    if (auto* Read = qobject_cast<QKeychain::ReadPasswordJob*>(Done)) Data = Read->binaryData();
    Loop.quit();
  });
  Running->start();
  Loop.exec();
  return Outcome;
}

static_assert(std::is_same_v<decltype(&HuzKeychainRun), TKeychainRun>);
