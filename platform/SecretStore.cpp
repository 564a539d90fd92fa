#include "platform/SecretStore.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>

namespace {

const QString kService = QStringLiteral("HUZ");

// Runs Job to its end in a local event loop on the worker thread.
QString RunJob(QKeychain::Job& Job) {
  Job.setAutoDelete(false);
  Job.setInsecureFallback(false);
  QEventLoop Loop;
  QObject::connect(&Job, &QKeychain::Job::finished, &Loop, &QEventLoop::quit);
  Job.start();
  Loop.exec();
  return Job.error() == QKeychain::NoError ? QString() : Job.errorString();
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
        QKeychain::ReadPasswordJob Job(kService);
        Job.setKey(Key);
        const QString Error = RunJob(Job);
        if (Job.error() == QKeychain::EntryNotFound) return;
        if (!Error.isEmpty()) {
          Result.Error = Error;
          return;
        }
        Result.Found = true;
        Result.Password = Job.binaryData();
      },
      Qt::BlockingQueuedConnection);
  return Result;
}

QString TSecretStore::Write(const QString& Key, const QByteArray& Password) {
  QString Error;
  QMetaObject::invokeMethod(
      Context,
      [&] {
        QKeychain::WritePasswordJob Job(kService);
        Job.setKey(Key);
        Job.setBinaryData(Password);
        Error = RunJob(Job);
      },
      Qt::BlockingQueuedConnection);
  return Error;
}

QString TSecretStore::Remove(const QString& Key) {
  QString Error;
  QMetaObject::invokeMethod(
      Context,
      [&] {
        QKeychain::DeletePasswordJob Job(kService);
        Job.setKey(Key);
        if (!RunJob(Job).isEmpty() && Job.error() != QKeychain::EntryNotFound)
          Error = Job.errorString();
      },
      Qt::BlockingQueuedConnection);
  return Error;
}
