#!/usr/bin/python3
"""A stand-in for logind on a private bus (run with the system python, which has python3-dbus and python3-gi): answers the calls the power actions make, writes each
call as a line to a log file, and refuses the methods named on the command line."""

import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

SESSION_PATH = "/org/freedesktop/login1/session/_31"


class AccessDenied(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.DBus.Error.AccessDenied"


def main():
    address, log_path = sys.argv[1], sys.argv[2]
    refused = set(sys.argv[3].split(",")) if len(sys.argv) > 3 and sys.argv[3] else set()
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(address)
    log = open(log_path, "a", buffering=1)

    def answer(call, *args):
        log.write(" ".join([call] + [str(a) for a in args]) + "\n")
        if call in refused:
            raise AccessDenied("Permission denied")

    class Manager(dbus.service.Object):
        @dbus.service.method("org.freedesktop.login1.Manager", in_signature="s", out_signature="o")
        def GetSession(self, session_id):
            answer("GetSession", session_id)
            return dbus.ObjectPath(SESSION_PATH)

        @dbus.service.method("org.freedesktop.login1.Manager", in_signature="u", out_signature="o")
        def GetSessionByPID(self, pid):
            answer("GetSessionByPID", "pid" if pid > 0 else "none")
            return dbus.ObjectPath(SESSION_PATH)

        @dbus.service.method("org.freedesktop.login1.Manager", in_signature="b")
        def PowerOff(self, interactive):
            answer("PowerOff", bool(interactive))

        @dbus.service.method("org.freedesktop.login1.Manager", in_signature="b")
        def Suspend(self, interactive):
            answer("Suspend", bool(interactive))

        @dbus.service.method("org.freedesktop.login1.Manager", in_signature="b")
        def Hibernate(self, interactive):
            answer("Hibernate", bool(interactive))

    class Session(dbus.service.Object):
        @dbus.service.method("org.freedesktop.login1.Session")
        def Lock(self):
            answer("Lock")

        @dbus.service.method("org.freedesktop.login1.Session")
        def Terminate(self):
            answer("Terminate")

    name = dbus.service.BusName("org.freedesktop.login1", bus)
    manager = Manager(bus, "/org/freedesktop/login1")
    session = Session(bus, SESSION_PATH)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name, manager, session


if __name__ == "__main__":
    main()
