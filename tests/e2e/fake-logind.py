# A stand-in for systemd-logind on a private bus, for xss-lock: it answers the calls xss-lock
# makes and writes what it is told, one line each, to standard output.
import os

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

SESSION = "/org/freedesktop/login1/session/c1"


class Manager(dbus.service.Object):
    @dbus.service.method("org.freedesktop.login1.Manager", in_signature="u", out_signature="o")
    def GetSessionByPID(self, pid):
        print("session", flush=True)
        return dbus.ObjectPath(SESSION)

    # As `loginctl lock-session` asks logind: the session's Lock signal goes to its watchers.
    @dbus.service.method("org.freedesktop.login1.Manager", in_signature="s")
    def LockSession(self, session_id):
        session.Lock()


class Session(dbus.service.Object):
    @dbus.service.method("org.freedesktop.login1.Session", in_signature="b")
    def SetLockedHint(self, locked):
        print("locked hint: " + ("yes" if locked else "no"), flush=True)

    @dbus.service.method("org.freedesktop.login1.Session", in_signature="b")
    def SetIdleHint(self, idle):
        pass

    @dbus.service.signal("org.freedesktop.login1.Session")
    def Lock(self):
        pass


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
name = dbus.service.BusName("org.freedesktop.login1", bus)
manager = Manager(bus, "/org/freedesktop/login1")
session = Session(bus, SESSION)
GLib.MainLoop().run()
