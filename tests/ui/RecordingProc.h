#pragma once
// A message procedure installed over a form's current one: it records every message and passes
// it on, unless it is told to answer hit tests itself.

#include <QCoreApplication>

#include <memory>
#include <optional>
#include <vector>

#include "ui/Form.h"

class TRecordingProc : public TWindowProc {
 public:
  struct TEntry {
    unsigned Msg;
    WPARAM WParam;
    LPARAM LParam;
  };

  static std::shared_ptr<TRecordingProc> Install(TForm& Form) {
    auto Proc = std::make_shared<TRecordingProc>();
    Proc->Old = Form.SetWindowProc(Proc);
    return Proc;
  }

  LRESULT Call(TForm& Window, unsigned Msg, WPARAM WParam, LPARAM LParam) override {
    Messages.push_back({Msg, WParam, LParam});
    if (Msg == WM_NCHITTEST && HitTestAnswer) return *HitTestAnswer;
    return Window.CallWindowProc(Old, Msg, WParam, LParam);
  }

  int Count(unsigned Msg) const {
    int N = 0;
    for (const TEntry& Entry : Messages) N += Entry.Msg == Msg;
    return N;
  }
  std::vector<TEntry> Others(unsigned Msg) const {
    std::vector<TEntry> Rest;
    for (const TEntry& Entry : Messages) {
      if (Entry.Msg != Msg) Rest.push_back(Entry);
    }
    return Rest;
  }

  TWndProc Old;
  std::vector<TEntry> Messages;
  std::optional<LRESULT> HitTestAnswer;
};
