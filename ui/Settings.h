#pragma once
// The entry dialog: one entry's six strings and its hold switch, with the three global settings.
// It shows the cycle's Config and hands its changes to the cycle's commands, which write them
// into Config in place, never a copy, since the cycle may run from the tray while the dialog is
// open: OK gives only the entry's six strings and the three settings, and the Hold box the
// entry's status at once. Saving is the opener's, through the engine.

#include <QDialog>
#include <QLineEdit>

class QCheckBox;
class QFrame;
class QLabel;
class QToolButton;
class TMain;

// An edit whose length limit holds for typing and pasting only, as the VCL's MaxLength does: a
// paste keeps the part that fits, and a longer text that the program shows stays whole (and may
// then be edited up to its length).
class TEdit : public QLineEdit {
 public:
  TEdit(int MaxLength, QWidget* Parent);
  void SetText(const QString& Text);

 private:
  const int MaxLength;
};

// The modal results the dialog ends with.
enum TModalResult { mrOk = 1, mrCancel = 2, mrYes = 6 };

class TFrmSettings : public QDialog {
 public:
  static constexpr int ClientWidth = 577;
  static constexpr int ClientHeight = 284;

  explicit TFrmSettings(QWidget* Parent = nullptr);

  // Shows the dialog until OK (mrOk), OK/Save (mrYes), Cancel or the close box (mrCancel). When
  // the program ends meanwhile (QCoreApplication::exit quits the dialog's loop too) the result
  // is mrCancel and nothing has been stored.
  int ShowModal();

  // Set by the opener before ShowModal: the cycle whose Config the dialog edits, and the list
  // row; from the show on, EntryNo is the entry number (row + 1).
  TMain* FrmMain = nullptr;
  qint32 EntryNo = 0;

  QToolButton* btnOK;
  QToolButton* bntOKandSAVE;
  QToolButton* btnCancel;
  QLabel* pnl;
  QLabel* invNo;
  QFrame* Panel2;
  QLabel* Panel8;
  QLabel* invStatus;
  QLabel* Panel7;
  TEdit* invName;
  QLabel* Panel6;
  TEdit* invAddress;
  QLabel* Panel4;
  TEdit* invLocalName;
  QLabel* Panel9;
  TEdit* invRemoteName;
  QLabel* Panel3;
  TEdit* invUserName;
  QLabel* Panel10;
  TEdit* invPassword;
  QLabel* Panel11;
  QLabel* invLastPing;
  QLabel* Panel5;
  QLabel* invDescription;
  QCheckBox* chkHold;
  QLabel* Panel12;
  TEdit* invTimer;
  QCheckBox* chkSound;
  QCheckBox* chkAutoRun;

  // The handlers.
  void FormShow();
  void chkHoldClick() { ApplyHold(); }
  void btnOKClick();
  void bntOKandSAVEClick();
  void btnCancelClick();

 protected:
  void showEvent(QShowEvent* Event) override;
  // The close box.
  void reject() override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  void BuildEntryRows();
  void ShowEntry();
  void StoreEntry();
  void ApplyHold();

  bool Shown = false;
  QString ShownPassword;  // the password as shown: only a changed one counts as known
};
