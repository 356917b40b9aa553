/*
 * Maps D-Bus error names to errno values and, when built with D-Bus, carries out power actions
 * through logind on the system bus. LogindPower::run opens a private connection for each action,
 * either to the system bus or to the address in address_, and closes it when run returns. For Lock
 * and SignOut it first asks the manager for the session's object path and then calls Lock or
 * Terminate on that session; for the other actions it calls PowerOff, Suspend or Hibernate on the
 * manager with interactive authorization off. Every failure comes back as a PowerError at stage
 * Refused, with logind's error name turned into a code by code_of_bus_error. A build without D-Bus
 * refuses every action with ENOSYS.
 */
#include "quelk_x11/x11_power.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#ifdef QUELK_HAVE_DBUS
#include <dbus/dbus.h>
#endif

namespace quelk::x11 {

// A linear search over a fixed table of exact names:
// "org.freedesktop.login1.BlockedByInhibitorLock" gives EBUSY, and any name not in the table, the
// empty name included, gives EIO.
std::uint32_t code_of_bus_error(std::string_view name) {
  struct Entry {
    std::string_view name;
    int code;
  };
  static constexpr Entry kCodes[] = {
      {"org.freedesktop.DBus.Error.AccessDenied", EACCES},
      {"org.freedesktop.DBus.Error.AuthFailed", EACCES},
      {"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired", EACCES},
      {"org.freedesktop.login1.OperationInProgress", EBUSY},
      {"org.freedesktop.login1.BlockedByInhibitorLock", EBUSY},
      {"org.freedesktop.DBus.Error.NoReply", ETIMEDOUT},
      {"org.freedesktop.DBus.Error.Timeout", ETIMEDOUT},
      {"org.freedesktop.DBus.Error.TimedOut", ETIMEDOUT},
      {"org.freedesktop.DBus.Error.ServiceUnknown", ENOENT},
      {"org.freedesktop.DBus.Error.NameHasNoOwner", ENOENT},
      {"org.freedesktop.DBus.Error.UnknownMethod", EOPNOTSUPP},
      {"org.freedesktop.DBus.Error.UnknownObject", ENOENT},
      {"org.freedesktop.DBus.Error.NotSupported", EOPNOTSUPP},
      {"org.freedesktop.login1.NoSuchSession", ESRCH},
      {"org.freedesktop.login1.NoSessionForPID", ESRCH},
      {"org.freedesktop.DBus.Error.NoServer", ECONNREFUSED},
      {"org.freedesktop.DBus.Error.FileNotFound", ECONNREFUSED},
      {"org.freedesktop.DBus.Error.BadAddress", ECONNREFUSED},
      {"org.freedesktop.DBus.Error.Disconnected", ECONNRESET},
      {"org.freedesktop.DBus.Error.NoMemory", ENOMEM},
  };
  for (const Entry& e : kCodes) {
    if (e.name == name) return static_cast<std::uint32_t>(e.code);
  }
  return static_cast<std::uint32_t>(EIO);
}

#ifdef QUELK_HAVE_DBUS

namespace {

constexpr const char* kService = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kSession = "org.freedesktop.login1.Session";
// Bounds each blocking call, so a logind that never answers costs the caller at most 5 seconds.
constexpr int kCallTimeoutMs = 5000;

// The connections here are private, so they are closed before their last reference is dropped; the
// closer does both in that order.
struct ConnectionCloser {
  void operator()(DBusConnection* c) const {
    dbus_connection_close(c);
    dbus_connection_unref(c);
  }
};
using Bus = std::unique_ptr<DBusConnection, ConnectionCloser>;
struct MessageUnref {
  void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// A libdbus error that frees itself.
struct BusError {
  DBusError e;
  BusError() { dbus_error_init(&e); }
  ~BusError() { dbus_error_free(&e); }
  bool set() const { return dbus_error_is_set(&e); }
  // The human-readable message is preferred, then the error name, then an empty text; the code
  // always comes from the name alone.
  PowerError to_power_error() const {
    std::string words = e.message && *e.message ? e.message : (e.name ? e.name : "");
    return PowerError{code_of_bus_error(e.name ? e.name : ""), PowerStage::Refused, words};
  }
};

// An empty address means the system bus; any other address is opened directly and then registered
// with the bus, and a failed registration closes the connection here because it is not yet owned
// by a Bus.
Result<Bus, PowerError> connect(const std::string& address) {
  BusError error;
  DBusConnection* c = nullptr;
  if (address.empty()) {
    c = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error.e);
  } else {
    c = dbus_connection_open_private(address.c_str(), &error.e);
    if (c && !dbus_bus_register(c, &error.e)) {
      dbus_connection_close(c);
      dbus_connection_unref(c);
      c = nullptr;
    }
  }
  if (!c) {
    if (error.set()) return err(error.to_power_error());
    // A null connection with no libdbus error set is still reported, as ECONNREFUSED.
    return err(PowerError{static_cast<std::uint32_t>(ECONNREFUSED), PowerStage::Refused, "the system bus could not be reached"});
  }
  // libdbus would end the whole process when the bus goes away.
  dbus_connection_set_exit_on_disconnect(c, FALSE);
  return Bus(c);
}

// Calls a method with at most one argument; the reply, or logind's refusal.
Result<Message, PowerError> call(DBusConnection* bus, const char* path, const char* iface, const char* method,
                                 int arg_type = DBUS_TYPE_INVALID, const void* arg = nullptr) {
  // A failure to build the message or append the argument can only be a lack of memory, so both
  // are reported as ENOMEM.
  Message m(dbus_message_new_method_call(kService, path, iface, method));
  if (!m) return err(PowerError{static_cast<std::uint32_t>(ENOMEM), PowerStage::Refused});
  // libdbus reads the argument through a pointer to its value, which is why callers pass &id (a
  // pointer to the char*) or &pid.
  if (arg_type != DBUS_TYPE_INVALID && !dbus_message_append_args(m.get(), arg_type, arg, DBUS_TYPE_INVALID)) {
    return err(PowerError{static_cast<std::uint32_t>(ENOMEM), PowerStage::Refused});
  }
  BusError error;
  // logind answers once it has queued the job; the wait is bounded because Lock, SignOut and ShutDown
  // run on the UI thread, which must not hang for the bus's default 25 seconds.
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, m.get(), kCallTimeoutMs, &error.e);
  if (!reply) return err(error.to_power_error());
  return Message(reply);
}

// The object path of this program's login session: the one XDG_SESSION_ID names, else the session
// of this process.
Result<std::string, PowerError> session_path(DBusConnection* bus) {
  const char* id = std::getenv("XDG_SESSION_ID");
  // A placeholder; both branches below overwrite it.
  Result<Message, PowerError> reply = err(PowerError{});
  if (id && *id) {
    reply = call(bus, kManagerPath, kManager, "GetSession", DBUS_TYPE_STRING, &id);
  } else {
    dbus_uint32_t pid = static_cast<dbus_uint32_t>(getpid());
    reply = call(bus, kManagerPath, kManager, "GetSessionByPID", DBUS_TYPE_UINT32, &pid);
  }
  if (!reply) return err(reply.error());
  BusError error;
  const char* path = nullptr;
  // path points into the reply's memory, so it is copied into a std::string before the reply is
  // freed at the end of the function.
  if (!dbus_message_get_args(reply->get(), &error.e, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID) || !path) {
    return err(PowerError{static_cast<std::uint32_t>(EPROTO), PowerStage::Refused, "logind named no session"});
  }
  return std::string(path);
}

}  // namespace

// A fresh connection is made and closed on every call, so no bus state lives between actions.
Status<PowerError> LogindPower::run(PowerAction action) {
  auto bus = connect(address_);
  if (!bus) return err(bus.error());
  Result<Message, PowerError> reply = err(PowerError{});
  if (action == PowerAction::Lock || action == PowerAction::SignOut) {
    auto path = session_path(bus->get());
    if (!path) return err(path.error());
    reply = call(bus->get(), path->c_str(), kSession, action == PowerAction::Lock ? "Lock" : "Terminate");
  } else {
    // Not interactive: the action follows a countdown that nobody may be watching, so it must not
    // wait for a password prompt.
    dbus_bool_t interactive = FALSE;
    // Every action other than Lock, SignOut, ShutDown and Sleep calls Hibernate.
    const char* method = action == PowerAction::ShutDown ? "PowerOff"
                         : action == PowerAction::Sleep  ? "Suspend"
                                                         : "Hibernate";
    reply = call(bus->get(), kManagerPath, kManager, method, DBUS_TYPE_BOOLEAN, &interactive);
  }
  if (!reply) return err(reply.error());
  // Success only means logind accepted the call; the action itself may happen later.
  return ok_unit();
}

#else

Status<PowerError> LogindPower::run(PowerAction) {
  return err(PowerError{static_cast<std::uint32_t>(ENOSYS), PowerStage::Refused, "this build has no D-Bus support"});
}

#endif

}  // namespace quelk::x11
