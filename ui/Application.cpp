/*
 * Sets the icon and relays minimising to an optional handler.
 */
#include "ui/Application.h"

TApplication::TApplication() : Icon(":/HUZ.xpm") {}

void TApplication::Minimized(QObject* Sender) {
  // Calling an empty std::function would throw std::bad_function_call.
  if (OnMinimize) OnMinimize(Sender);
}
