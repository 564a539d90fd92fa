#include "ui/Settings.h"

#include "engine/MainForm.h"
#include "platform/CodePage.h"
#include "platform/SysUtils.h"
#include "ui/ValuePanel.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QToolButton>

#include <array>

// QLineEdit's own length limit cuts what is typed or pasted to the room left, as an edit with a
// text limit does, but also cuts a text set by the program: the limit grows to a longer text
// shown, so that it stays whole (and undo never brings back more than the limit then allowed).
TEdit::TEdit(int MaxLength, QWidget* Parent) : QLineEdit(Parent), MaxLength(MaxLength) {
  setMaxLength(MaxLength);
}

void TEdit::SetText(const QString& Text) {
  setMaxLength(qMax(MaxLength, int(Text.size())));
  setText(Text);
}

namespace {

constexpr int kEntryEditLength = 250;
constexpr int kTimerEditLength = 6;

QToolButton* SpeedButton(QWidget* Parent, const QString& Caption, int Top) {
  auto* Button = new QToolButton(Parent);
  Button->setText(Caption);
  Button->setAutoRaise(true);  // flat
  // Reached with Tab and pressed with Space, so that the keyboard alone can end the dialog; a
  // click leaves the focus where it was.
  Button->setFocusPolicy(Qt::TabFocus);
  Button->setGeometry(490, Top, 84, 22);
  return Button;
}

// A panel used as a label: raised, its caption centred.
QLabel* Caption(QWidget* Parent, const QString& Text, const QRect& Place) {
  auto* Label = new QLabel(Text, Parent);
  Label->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Label->setAlignment(Qt::AlignCenter);
  Label->setGeometry(Place);
  return Label;
}

// A read-only value: a lowered panel, named to screen readers by the caption beside it.
QLabel* Value(QWidget* Parent, const QLabel* Caption, const QRect& Place) {
  auto* Label = new TValuePanel(Caption->text(), Parent);
  Label->setAlignment(Qt::AlignCenter);
  Label->setGeometry(Place);
  return Label;
}

// An edit of the entry with its label, which names it to screen readers.
TEdit* EntryEdit(QWidget* Parent, QLabel* Label, int Top) {
  auto* Edit = new TEdit(kEntryEditLength, Parent);
  Edit->setGeometry(103, Top, 221, 21);
  Label->setBuddy(Edit);
  return Edit;
}

QByteArray StoredText(const QLineEdit* Edit) {
  return ToCp1252(Edit->text());
}

}  // namespace

TFrmSettings::TFrmSettings(QWidget* Parent) : QDialog(Parent) {
  // "MS Sans Serif" 8 points at 96 pixels per inch, as the main window has it.
  QFont Font = font();
  Font.setPixelSize(11);
  setFont(Font);
  setWindowTitle(QStringLiteral("Settings"));
  setFixedSize(ClientWidth, ClientHeight);
  // Modal to the main window only: an application-modal dialog would block Qt's XEmbed tray icon,
  // a window of its own, and its menu (Start Pinging, Sound, Exit) with it.
  setWindowModality(Qt::WindowModal);

  pnl = Caption(this, QStringLiteral("No"), {6, 6, 68, 19});
  invNo = Value(this, pnl, {79, 7, 76, 19});

  Panel2 = new QFrame(this);
  Panel2->setFrameStyle(QFrame::Box | QFrame::Sunken);
  Panel2->setGeometry(6, 40, 477, 211);
  BuildEntryRows();
  // On the frame's upper edge like a group's title, hiding the line behind it.
  chkHold = new QCheckBox(QStringLiteral("Hold"), this);
  chkHold->setAutoFillBackground(true);
  chkHold->setGeometry(16, 31, 54, 22);

  Panel12 = Caption(this, QStringLiteral("Timer"), {14, 259, 86, 19});
  invTimer = new TEdit(kTimerEditLength, this);
  invTimer->setGeometry(107, 259, 86, 21);
  Panel12->setBuddy(invTimer);
  chkSound = new QCheckBox(QStringLiteral("Sound"), this);
  chkSound->setGeometry(215, 259, 90, 23);
  chkAutoRun = new QCheckBox(QStringLiteral("AutoRun"), this);
  chkAutoRun->setGeometry(307, 262, 93, 17);
  // Made last: the focus chain starts at the window, so the dialog opens with the focus on the
  // first edit, and Tab reaches the buttons after every other control.
  btnOK = SpeedButton(this, QStringLiteral("OK"), 3);
  bntOKandSAVE = SpeedButton(this, QStringLiteral("OK/Save"), 28);
  btnCancel = SpeedButton(this, QStringLiteral("Cancel"), 53);

  QWidget* const Order[] = {invName,     invAddress,   invLocalName, invRemoteName, invUserName,
                            invPassword, chkHold,      invTimer,     chkSound,      chkAutoRun,
                            btnOK,       bntOKandSAVE, btnCancel};
  for (std::size_t i = 1; i < std::size(Order); ++i) setTabOrder(Order[i - 1], Order[i]);

  // A program change of the box is a click too, as the VCL raises it.
  connect(chkHold, &QCheckBox::toggled, this, [this] { chkHoldClick(); });
  connect(btnOK, &QToolButton::clicked, this, [this] { btnOKClick(); });
  connect(bntOKandSAVE, &QToolButton::clicked, this, [this] { bntOKandSAVEClick(); });
  connect(btnCancel, &QToolButton::clicked, this, [this] { btnCancelClick(); });

  // Centred on the desktop.
  if (const QScreen* Screen = QGuiApplication::primaryScreen())
    move(Screen->virtualGeometry().center() - rect().center());
}

void TFrmSettings::BuildEntryRows() {
  Panel8 = Caption(Panel2, QStringLiteral("Status"), {9, 16, 86, 19});
  invStatus = Value(Panel2, Panel8, {103, 16, 76, 19});
  Panel7 = Caption(Panel2, QStringLiteral("Name"), {9, 37, 86, 19});
  invName = EntryEdit(Panel2, Panel7, 37);
  Panel6 = Caption(Panel2, QStringLiteral("Address"), {9, 59, 86, 19});
  invAddress = EntryEdit(Panel2, Panel6, 58);
  Panel4 = Caption(Panel2, QStringLiteral("Local Name"), {9, 80, 86, 19});
  invLocalName = EntryEdit(Panel2, Panel4, 79);
  Panel9 = Caption(Panel2, QStringLiteral("Remote Name"), {9, 101, 86, 19});
  invRemoteName = EntryEdit(Panel2, Panel9, 101);
  Panel3 = Caption(Panel2, QStringLiteral("User Name"), {9, 122, 86, 19});
  invUserName = EntryEdit(Panel2, Panel3, 122);
  invUserName->setToolTip(
      QStringLiteral("DOMAIN\\user, or empty with an empty Password: single sign-on with the "
                     "session's Kerberos ticket (kinit)"));
  Panel10 = Caption(Panel2, QStringLiteral("Password"), {9, 144, 86, 19});
  invPassword = EntryEdit(Panel2, Panel10, 143);
  invPassword->setEchoMode(QLineEdit::Password);
  Panel11 = Caption(Panel2, QStringLiteral("Last Ping"), {9, 165, 86, 19});
  invLastPing = Value(Panel2, Panel11, {103, 164, 221, 19});
  Panel5 = Caption(Panel2, QStringLiteral("Description"), {9, 186, 86, 19});
  invDescription = Value(Panel2, Panel5, {103, 185, 369, 19});
}

int TFrmSettings::ShowModal() {
  // A loop that the program's end quits leaves the result at 0.
  const int Result = exec();
  return Result == mrOk || Result == mrYes ? Result : mrCancel;
}

void TFrmSettings::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (Shown) return;  // shown once; a restore after minimising is no new show
  Shown = true;
  FormShow();
}

void TFrmSettings::FormShow() {
  ShowEntry();
}

void TFrmSettings::ShowEntry() {
  ++EntryNo;
  invNo->setText(QString::number(EntryNo));
  const TSettingsBlock& Config = FrmMain->Config();
  const TConnectionEntry& Entry = Config.Entry(EntryNo);
  // Raises chkHoldClick when the box changes, so only for an entry on hold.
  chkHold->setChecked(Entry.Status == esHold);
  invStatus->setText(FromCp1252(StatusName(Entry.Status)));
  invName->SetText(FromCp1252(Entry.Name));
  invAddress->SetText(FromCp1252(Entry.Address));
  invLocalName->SetText(FromCp1252(Entry.LocalName));
  invRemoteName->SetText(FromCp1252(Entry.RemoteName));
  invUserName->SetText(FromCp1252(Entry.UserName));
  invPassword->SetText(FromCp1252(Entry.Password));
  ShownPassword = invPassword->text();
  invLastPing->setText(DateTimeToStr(Entry.LastPing));
  invDescription->setText(FromCp1252(FrmMain->StatusText()[size_t(EntryNo - 1)]));
  invTimer->SetText(QString::number(Config.TimerInterval));
  chkSound->setChecked(Config.SoundEnabled != 0);
  chkAutoRun->setChecked(Config.AutoRunEnabled != 0);
}

// The status goes into the cycle's entry now (after a wait of the cycle under way, as every
// command does), not at OK; Cancel keeps it.
void TFrmSettings::ApplyHold() {
  const bool Hold = chkHold->isChecked();
  FrmMain->SetEntryHold(EntryNo, Hold);
  invStatus->setText(FromCp1252(StatusName(Hold ? esHold : esActive)));
  for (QLineEdit* Edit :
       {invName, invAddress, invLocalName, invRemoteName, invUserName, invPassword, invTimer})
    Edit->setEnabled(!Hold);
}

// The six strings and the three settings, as they are now, for the cycle to store after a wait
// of its own under way.
void TFrmSettings::StoreEntry() {
  TEntryEdit Edit;
  Edit.Name = StoredText(invName);
  Edit.Address = StoredText(invAddress);
  Edit.LocalName = StoredText(invLocalName);
  Edit.RemoteName = StoredText(invRemoteName);
  Edit.UserName = StoredText(invUserName);
  Edit.Password = StoredText(invPassword);
  Edit.PasswordTyped = invPassword->text() != ShownPassword;
  Edit.TimerInterval = StrToIntDef(invTimer->text(), 5000);
  Edit.SoundEnabled = chkSound->isChecked();
  Edit.AutoRunEnabled = chkAutoRun->isChecked();
  FrmMain->ApplyEntry(EntryNo, Edit);
}

void TFrmSettings::btnOKClick() {
  StoreEntry();
  done(mrOk);
}

void TFrmSettings::bntOKandSAVEClick() {
  StoreEntry();
  done(mrYes);
}

void TFrmSettings::btnCancelClick() {
  done(mrCancel);
}

void TFrmSettings::reject() {
  done(mrCancel);
}

// No key is bound to OK or Cancel: Escape would drop what was typed. Return does nothing either,
// as the dialog has no default button.
void TFrmSettings::keyPressEvent(QKeyEvent* Event) {
  if (Event->matches(QKeySequence::Cancel)) return;
  QDialog::keyPressEvent(Event);
}
