/*
 * Plays the chime from the Qt resource through one QSoundEffect, made at the first play that finds
 * an audio output and reused afterwards.
 */
#include "platform/ServeSound.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

TServeSound::TServeSound(QObject* Parent) : QObject(Parent) {}

void TServeSound::Play() {
  if (QMediaDevices::audioOutputs().isEmpty()) return;
  if (!Effect) {
    Effect = new QSoundEffect(this);
    Effect->setSource(QUrl(QStringLiteral("qrc:/MUZIEK")));
  }
  // QSoundEffect::play() restarts a playing sound from its beginning.
  Effect->stop();
  Effect->play();
}
