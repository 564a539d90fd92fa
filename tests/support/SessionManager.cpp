/*
 * Plays the manager's half of the session protocol inside the test's own process. The constructor
 * registers NewClient with libSM and opens the listening sockets; Pump then accepts connections
 * and lets libICE process their messages, which runs the callbacks that NewClient filled in. Those
 * callbacks write into the one TState, and the accessors read it back. Requests go to the client
 * that registered last and do nothing without one. Their answers show only after later calls of
 * Pump, since nothing here runs in the background.
 */
#include "tests/support/SessionManager.h"

#include <QByteArrayList>

#include <X11/SM/SMlib.h>

#include <poll.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

// libICE's transport layer (Xtrans), exported by libICE: with "tcp" refused before listening, the
// manager listens on its local socket only.
extern "C" int _IceTransNoListen(const char* Protocol);

// libSM keeps this object's address as the callbacks' data, so it must stay in place for as long
// as connections are processed.
struct TSessionManager::TState {
  QByteArray Error;
  // The local ones among ListenObjects, which owns them; they are freed there, not through this
  // list.
  std::vector<IceListenObj> Listeners;
  IceListenObj* ListenObjects = nullptr;
  int ListenCount = 0;
  std::vector<IceConn> Connections;
  SmsConn Client = nullptr;
  // Counts the client's finished saves; -1 from registration until the first answer.
  int Done = 0;
  bool LastSucceeded = false;
  int InteractRequests = 0;
  bool CancelledShutdown = false;
  bool Closed = false;

  // Another connection's end is ignored, so that it does not mark the current client as closed.
  void Forget(SmsConn Conn) {
    if (Conn != Client) return;
    Closed = true;
    Client = nullptr;
  }
};

namespace {

using TState = TSessionManager::TState;

// A connection that fails is closed where its messages are processed (Pump); libICE's own handler
// would exit the process.
void IgnoreIOError(IceConn) {}

// Anyone on this machine may connect: the socket is local and lives only for the test.
Bool AnyHost(char*) {
  return True;
}

// A previous ID that the client offers is ignored: each registration gets a fresh one. A later
// client takes the place of the earlier one in Client.
Status RegisterClient(SmsConn Conn, SmPointer Data, char*) {
  char* Id = SmsGenerateClientID(Conn);
  const int Registered = SmsRegisterClientReply(Conn, Id);
  std::free(Id);
  auto* State = static_cast<TState*>(Data);
  State->Client = Conn;
  // A new client saves its state at once, as the protocol asks of a manager.
  SmsSaveYourself(Conn, SmSaveLocal, False, SmInteractStyleNone, False);
  State->Done = -1;  // that first answer is not counted
  return Registered;
}

void InteractRequest(SmsConn Conn, SmPointer Data, int) {
  ++static_cast<TState*>(Data)->InteractRequests;
  SmsInteract(Conn);
}

void InteractDone(SmsConn, SmPointer Data, Bool CancelShutdown) {
  if (CancelShutdown) static_cast<TState*>(Data)->CancelledShutdown = true;
}

// Left unanswered: saves start only at registration or from SaveYourself().
void SaveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}

// Granted at once, as there are no other clients whose first phase must end before.
void Phase2Request(SmsConn Conn, SmPointer) {
  SmsSaveYourselfPhase2(Conn);
}

// The save made at registration ends here too: it takes Done from -1 to 0 and sets LastSucceeded.
void SaveYourselfDone(SmsConn, SmPointer Data, Bool Success) {
  auto* State = static_cast<TState*>(Data);
  ++State->Done;
  State->LastSucceeded = Success;
}

// The ICE connection is fetched before SmsCleanUp frees Conn. Without shutdown negotiation it
// closes at once instead of waiting for the peer's consent. Its entry in Connections stays until
// Pump sees the closed status.
void CloseConnection(SmsConn Conn, SmPointer Data, int Count, char** Reasons) {
  static_cast<TState*>(Data)->Forget(Conn);
  SmFreeReasons(Count, Reasons);
  IceConn Ice = SmsGetIceConnection(Conn);
  SmsCleanUp(Conn);
  IceSetShutdownNegotiation(Ice, False);
  IceCloseConnection(Ice);
}

// The callback owns the properties and their array. Nothing is kept, which is why GetProperties
// returns an empty list.
void SetProperties(SmsConn, SmPointer, int Count, SmProp** Properties) {
  for (int I = 0; I < Count; ++I) SmFreeProperty(Properties[I]);
  std::free(Properties);
}

void DeleteProperties(SmsConn, SmPointer, int Count, char** Names) {
  for (int I = 0; I < Count; ++I) std::free(Names[I]);
  std::free(Names);
}

void GetProperties(SmsConn Conn, SmPointer) {
  SmsReturnProperties(Conn, 0, nullptr);
}

Status NewClient(SmsConn, SmPointer Data, unsigned long* Mask, SmsCallbacks* Callbacks, char**) {
  *Mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
          SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask |
          SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask |
          SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
  Callbacks->register_client = {RegisterClient, Data};
  Callbacks->interact_request = {InteractRequest, Data};
  Callbacks->interact_done = {InteractDone, Data};
  Callbacks->save_yourself_request = {SaveYourselfRequest, Data};
  Callbacks->save_yourself_phase2_request = {Phase2Request, Data};
  Callbacks->save_yourself_done = {SaveYourselfDone, Data};
  Callbacks->close_connection = {CloseConnection, Data};
  Callbacks->set_properties = {SetProperties, Data};
  Callbacks->delete_properties = {DeleteProperties, Data};
  Callbacks->get_properties = {GetProperties, Data};
  // Nonzero accepts the client.
  return 1;
}

}  // namespace

// A failure leaves Error set, Listeners empty and SESSION_MANAGER untouched; Pump then finds
// nothing to poll.
TSessionManager::TSessionManager() : State(std::make_unique<TState>()) {
  // A message to a client that has gone must fail, not end the test with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  IceSetIOErrorHandler(IgnoreIOError);
  char Text[256] = "";
  if (!SmsInitialize("huz-test", "1", NewClient, State.get(), AnyHost, sizeof Text, Text)) {
    State->Error = QByteArray("SmsInitialize: ") + Text;
    return;
  }
  _IceTransNoListen("tcp");
  if (!IceListenForConnections(&State->ListenCount, &State->ListenObjects, sizeof Text, Text)) {
    State->Error = QByteArray("IceListenForConnections: ") + Text;
    return;
  }
  QByteArrayList Addresses;
  for (int I = 0; I < State->ListenCount; ++I) {
    IceSetHostBasedAuthProc(State->ListenObjects[I], AnyHost);
    char* Address = IceGetListenConnectionString(State->ListenObjects[I]);
    // Sockets under another prefix are neither named to clients nor polled, but stay open until
    // the destructor.
    if (std::strncmp(Address, "local/", 6) == 0) {
      Addresses << Address;
      State->Listeners.push_back(State->ListenObjects[I]);
    }
    std::free(Address);
  }
  if (Addresses.isEmpty()) {
    State->Error = "no local ICE socket";
    return;
  }
  qputenv("SESSION_MANAGER", Addresses.join(','));
}

TSessionManager::~TSessionManager() {
  for (const IceConn Conn : State->Connections) {
    IceSetShutdownNegotiation(Conn, False);
    IceCloseConnection(Conn);
  }
  if (State->ListenObjects) IceFreeListenObjs(State->ListenCount, State->ListenObjects);
  qunsetenv("SESSION_MANAGER");
  std::signal(SIGPIPE, SIG_DFL);
}

QByteArray TSessionManager::Error() const {
  return State->Error;
}

// Fds holds the listeners first, then the connections: with one listener and two connections, the
// second connection is Fds[2].
void TSessionManager::Pump() {
  std::vector<pollfd> Fds;
  for (const IceListenObj Listener : State->Listeners)
    Fds.push_back({IceGetListenConnectionNumber(Listener), POLLIN, 0});
  for (const IceConn Conn : State->Connections)
    Fds.push_back({IceConnectionNumber(Conn), POLLIN, 0});
  if (::poll(Fds.data(), Fds.size(), 0) <= 0) return;
  const size_t ListenerCount = State->Listeners.size();
  for (size_t I = 0; I < ListenerCount; ++I) {
    if (!(Fds[I].revents & POLLIN)) continue;
    IceAcceptStatus Accepted;
    if (const IceConn Conn = IceAcceptConnection(State->Listeners[I], &Accepted))
      State->Connections.push_back(Conn);
  }
  // The connections polled, in their order; new ones wait for the next round.
  const std::vector<IceConn> Polled(State->Connections.begin(),
                                    State->Connections.begin() + (Fds.size() - ListenerCount));
  // Walks the copy, since erasing from Connections would shift the indices against Fds.
  for (size_t I = 0; I < Polled.size(); ++I) {
    if (!(Fds[ListenerCount + I].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    const IceConn Conn = Polled[I];
    const IceProcessMessagesStatus Processed = IceProcessMessages(Conn, nullptr, nullptr);
    if (Processed == IceProcessMessagesSuccess) continue;
    // Gone without a word, or closed by CloseConnection above.
    if (State->Client && SmsGetIceConnection(State->Client) == Conn) {
      SmsCleanUp(State->Client);
      State->Forget(State->Client);
    }
    // After a closed status libICE has already freed the connection; closing it here as well would
    // free it twice.
    if (Processed == IceProcessMessagesIOError) {
      IceSetShutdownNegotiation(Conn, False);
      IceCloseConnection(Conn);
    }
    std::erase(State->Connections, Conn);
  }
}

// True only once the save made at registration is answered, so a test's own first save takes Done
// from 0 to 1.
bool TSessionManager::Connected() const {
  return State->Client && State->Done >= 0;
}

void TSessionManager::SaveYourself(bool Shutdown) {
  if (State->Client)
    SmsSaveYourself(State->Client, SmSaveBoth, Shutdown, SmInteractStyleAny, False);
}

void TSessionManager::CancelShutdown() {
  if (State->Client) SmsShutdownCancelled(State->Client);
}

void TSessionManager::Die() {
  if (State->Client) SmsDie(State->Client);
}

int TSessionManager::Done() const {
  return State->Done;
}
bool TSessionManager::LastSucceeded() const {
  return State->LastSucceeded;
}
int TSessionManager::InteractRequests() const {
  return State->InteractRequests;
}
bool TSessionManager::CancelledShutdown() const {
  return State->CancelledShutdown;
}
bool TSessionManager::Closed() const {
  return State->Closed;
}
