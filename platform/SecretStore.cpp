#include "platform/SecretStore.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>

namespace {

const QString kService = QStringLiteral("HUZ");

struct TJobResult {
  QKeychain::Error Error = QKeychain::NoError;
  QString Text;
  QByteArray Data;
};

// Runs Job to its end in a local event loop on the worker thread. The job is QtKeychain's to
// delete: its job queue still refers to it after it has finished.
TJobResult RunJob(QKeychain::Job* Job) {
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

}  // namespace

TSecretStore::TSecretStore() : Context(new QObject) {
  Worker.setObjectName(QStringLiteral("huz-secret-store"));
  Context->moveToThread(&Worker);
  QObject::connect(&Worker, &QThread::finished, Context, &QObject::deleteLater);
  Worker.start();
}

TSecretStore::~TSecretStore() {
  Worker.quit();
  Worker.wait();
}

TCredentialStore::TReadResult TSecretStore::Read(const QString& Key) {
  TReadResult Result;
  QMetaObject::invokeMethod(
      Context,
      [&] {
        auto* Job = new QKeychain::ReadPasswordJob(kService);
        Job->setKey(Key);
        const TJobResult Done = RunJob(Job);
        if (Done.Error == QKeychain::EntryNotFound) return;
        if (Done.Error != QKeychain::NoError) {
          Result.Error = Done.Text;
          return;
        }
        Result.Found = true;
        Result.Password = Done.Data;
      },
      Qt::BlockingQueuedConnection);
  return Result;
}

QString TSecretStore::Write(const QString& Key, const QByteArray& Password) {
  QString Error;
  QMetaObject::invokeMethod(
      Context,
      [&] {
        auto* Job = new QKeychain::WritePasswordJob(kService);
        Job->setKey(Key);
        Job->setBinaryData(Password);
        const TJobResult Done = RunJob(Job);
        if (Done.Error != QKeychain::NoError) Error = Done.Text;
      },
      Qt::BlockingQueuedConnection);
  return Error;
}

QString TSecretStore::Remove(const QString& Key) {
  QString Error;
  QMetaObject::invokeMethod(
      Context,
      [&] {
        auto* Job = new QKeychain::DeletePasswordJob(kService);
        Job->setKey(Key);
        const TJobResult Done = RunJob(Job);
        if (Done.Error != QKeychain::NoError && Done.Error != QKeychain::EntryNotFound)
          Error = Done.Text;
      },
      Qt::BlockingQueuedConnection);
  return Error;
}
